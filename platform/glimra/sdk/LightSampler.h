#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "foundation/Vector.h"

namespace GlimraUtils {

class BRDFSampler;
class GlimraContext;

// One sample of a light, as a light sampler reports it to the renderer.
struct LightSample {
    Color shadowed{0, 0, 0};
    Color unshadowed{0, 0, 0};
    float probability = 0.0f;
    // 1 when the record holds a sample, 0 when the light had none.
    int32_t count = 0;
    Vector point{0, 0, 0};
    Vector zero{0, 0, 0};
    Vector direction{0, 0, 0};
    float weightA = 0.0f, weightB = 0.0f;
};

// A light's sampler for one shading point, handed to the renderer by
// LightInterface::newLightSampler and given back through
// deleteLightSampler. The renderer drives it: BeginSampling once, then per
// sample ChooseSample, a shadow trace of the aimed context when asked for,
// and EvalSample.
class LightSampler {
public:
    virtual ~LightSampler() = default;

    // The renderer's own evaluation: the light of getNumSamples samples
    // reflected by brdf at the context's hit, averaged.
    virtual Color eval(GlimraContext& context, BRDFSampler& brdf);
    virtual int32_t getNumSamples() { return 1; }

    // The child context the samples aim, or null when there is nothing to
    // sample. tag gets the sampler's sampling tag; flags are the caller's
    // trace flags, updated in place.
    virtual GlimraContext* BeginSampling(GlimraContext& context, int32_t& tag, int32_t& flags) = 0;
    // Chooses a sample for u in [0, 1) and aims the context at it: 1 when
    // its ray wants a shadow trace, 0 otherwise.
    virtual float ChooseSample(GlimraContext& aim, float u) = 0;
    // The chosen sample's light, seen through the traced context's
    // occlusion.
    virtual void EvalSample(GlimraContext& traced, LightSample& out) = 0;

    // Bit 8 of the trace flags: the caller wants shadow rays traced even
    // when the render's shadows are off.
    static constexpr int32_t kForceShadows = 0x100;
};

}  // namespace GlimraUtils

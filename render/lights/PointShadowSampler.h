#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "platform/glimra/sdk/AdaptiveColorSampler.h"
#include "render/lights/PointSampler.h"

namespace GlimraUtils {
class BRDFSampler;
}

// The light of one shading point through a surface's BRDF, one per render
// thread: either every light at once (the direct pass), or one sampled
// light at a time under the renderer's adaptive sampler. Keeps the raw,
// diffuse and specular light it gathered for the render channels.
class KindralEmLights::PointShadowSampler final : public GlimraUtils::AdaptiveColorSampler, public PointSampler {
public:
    // Starts a shading point: the context's hit, lit through brdf. The
    // adaptive mode collects the candidates here.
    void Begin(GlimraUtils::GlimraContext& context, GlimraUtils::BRDFSampler& surface, KindralEmLights& lights);
    // The direct pass: every light that reaches the point, each with one
    // shadow ray to its centre traced through child.
    GlimraUtils::Color EvalAllLights(GlimraUtils::GlimraContext& context, GlimraUtils::GlimraContext& child);
    // The adaptive mode: samples candidates under the renderer's sampler.
    void RunAdaptive(GlimraUtils::Color& result, GlimraUtils::GlimraContext& context,
                     GlimraUtils::GlimraContext& child, int32_t samples, int32_t tag);

    // One light sample: a candidate chosen by u, seen at a point of the
    // sphere of half its size around its centre.
    void Sample(GlimraUtils::Color& result, GlimraUtils::GlimraContext& context, GlimraUtils::GlimraContext& child,
                float u) override;
    void MultiplyResult(float factor) override;

    GlimraUtils::BRDFSampler* brdf = nullptr;
    GlimraUtils::Color raw{0, 0, 0};
    GlimraUtils::Color diffuse{0, 0, 0};
    GlimraUtils::Color specular{0, 0, 0};
    // The diffuse and specular parts are asked for one by one.
    bool separateParts = false;

private:
    // Reflects one light of colour lit (unshadowed: light) from dir into
    // the accumulators; answers what it adds.
    GlimraUtils::Color Reflect(GlimraUtils::GlimraContext& context, const GlimraUtils::Vector& dir,
                               const GlimraUtils::Color& lit, const GlimraUtils::Color& light);
};

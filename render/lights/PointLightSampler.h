#pragma once

#include <cstdint>

#include "platform/glimra/sdk/LightSampler.h"
#include "render/lights/PointSampler.h"

// A sampler over the lights that reach one shading point, handed to the
// renderer and recycled through the pool of the thread that made it.
class KindralEmLights::PointLightSampler final : public GlimraUtils::LightSampler, public PointSampler {
public:
    // The shadow-ray context the samples aim; null without candidates.
    GlimraUtils::GlimraContext* BeginSampling(GlimraUtils::GlimraContext& context, int32_t& tag,
                                              int32_t& flags) override;
    // Chooses the candidate for u and aims the context at its centre: 1
    // when its shadow ray is to be traced.
    float ChooseSample(GlimraUtils::GlimraContext& aim, float u) override;
    void EvalSample(GlimraUtils::GlimraContext& traced, GlimraUtils::LightSample& out) override;

    int32_t samplingTag = 0;
    const Candidate* chosen = nullptr;
    bool trace = false;
    // The pool element this sampler lives in.
    SamplerPool::Element* element = nullptr;
};

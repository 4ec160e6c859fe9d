#pragma once

#include <cstdint>

#include "foundation/Color.h"

namespace GlimraUtils {

class GlimraContext;

// Something the renderer's adaptive sampler integrates over [0, 1): it
// asks for samples and, at the end, scales what the sampler gathered by
// the factor that turns the sum of its samples into their mean.
class AdaptiveColorSampler {
public:
    virtual ~AdaptiveColorSampler() = default;
    // The sample at u; child is the context its rays are traced with.
    virtual void Sample(Color& result, GlimraContext& context, GlimraContext& child, float u) = 0;
    virtual void MultiplyResult(float factor) = 0;
};

// The render core's adaptive sampler: result = the mean of `samples`
// samples of sampler, stratified over [0, 1) and jittered from the
// context's sampling stream of tag. Fewer than one sample is taken as one.
// This sampler takes every sample it is asked for; it never stops early.
void SampleAdaptive(Color& result, AdaptiveColorSampler& sampler, GlimraContext& context, GlimraContext& child,
                    int32_t samples, int32_t tag);

}  // namespace GlimraUtils

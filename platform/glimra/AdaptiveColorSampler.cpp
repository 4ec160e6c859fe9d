/*
 * Averages an adaptive sampler's colour over n samples, one jittered position in each of n equal
 * slices of [0, 1).
 */
#include "platform/glimra/sdk/AdaptiveColorSampler.h"

#include <algorithm>

#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/GlimraContext.h"

namespace GlimraUtils {

namespace {

// Sampling streams of adaptive samplers start here, one per tag.
constexpr int kAdaptiveDimension = 200;

}  // namespace

void SampleAdaptive(Color& result, AdaptiveColorSampler& sampler, GlimraContext& context, GlimraContext& child,
                    int32_t samples, int32_t tag)
{
    // Zero or negative counts still take one sample, which keeps the divisions by n defined.
    const int32_t n = std::max(samples, 1);
    Color sum(0, 0, 0);
    for (int32_t i = 0; i < n; ++i) {
        const float u = (float(i) + BRDFSampler::getDMCParam(context, kAdaptiveDimension + tag)) / float(n);
        Color value(0, 0, 0);
        // Rounding can lift the last position to 1; the cap is the largest float below it.
        sampler.Sample(value, context, child, std::min(u, 0.99999994f));
        sum += value;
    }
    const float factor = 1.0f / float(n);
    sampler.MultiplyResult(factor);
    result = sum * factor;
}

}  // namespace GlimraUtils

/*
 * Estimates a light's reflected contribution by averaging samples spread evenly over 0 to 1. One
 * context from BeginSampling is reused throughout: ChooseSample prepares it, the shadow trace and
 * EvalSample work on it, and the BRDF weighs what comes out.
 */
#include "platform/glimra/sdk/LightSampler.h"

#include <algorithm>

#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"

namespace GlimraUtils {

namespace {

// Sampling stream of light-sampler numbers, apart from the pixel's own.
constexpr int kLightSampleDimension = 300;
// The request flags of a light sample: both parts of the BRDF.
constexpr int32_t kDiffuseAndSpecular = 3;

}  // namespace

Color LightSampler::eval(GlimraContext& context, BRDFSampler& brdf)
{
    Color total(0, 0, 0);
    int32_t tag = 0, flags = 0;
    GlimraContext* aim = BeginSampling(context, tag, flags);
    if (!aim)
        return total;
    const int32_t n = std::max(getNumSamples(), 1);
    for (int32_t i = 0; i < n; ++i) {
        // Sample i lands in the i-th of n equal strata: n = 4, i = 2 and a parameter of 0.5 give
        // 0.625. The cap keeps u below 1 when float rounding would carry the last stratum up to
        // it.
        const float u = std::min((float(i) + BRDFSampler::getDMCParam(context, kLightSampleDimension + tag)) / float(n),
                                 0.99999994f);
        // Without this reset, a sample that skips the trace would still hold the previous sample's
        // tracedColor.
        aim->tracedColor = Color(0, 0, 0);
        if (ChooseSample(*aim, u) > 0.0f && context.core)
            context.core->traceShadow(*aim);
        LightSample sample;
        EvalSample(*aim, sample);
        Color reflected(0, 0, 0);
        if (sample.count > 0)
            total += brdf.evalLightSample(reflected, context, sample.direction, sample.shadowed, sample.unshadowed,
                                          sample.probability, kDiffuseAndSpecular);
    }
    aim->releaseContext();
    // Samples that added nothing still count in n, otherwise the estimate would come out too
    // bright.
    return total * (1.0f / float(n));
}

}  // namespace GlimraUtils

#include <cmath>

#include "platform/glimra/sdk/MotionBlurParams.h"
#include "render/lights/ContextQueries.h"
#include "render/lights/KindralEmLights.h"
#include "render/lights/PointSampler.h"

using GlimraUtils::Color;
using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;

namespace {

// A ray with this bit wants its emission parameters and normal set.
constexpr int32_t kEmissionParamsWanted = 0x4000000;
// Shutter shapes from here up open the shutter evenly.
constexpr float kEvenShutter = 0.999999f;

// How much a light is chosen to emit: its mean colour over its area.
double EmissionWeight(const VolumeShader::ALight& light)
{
    if (light.size < 0.0f)  // unused record
        return 0.0;
    const double weight = 0.33333334f * light.size * light.size * light.color.Sum();
    return weight > 0.0 ? weight : 0.0;
}

}  // namespace

void KindralEmLights::BuildLightCdf()
{
    const int32_t n = lights.Count();
    selection.SetCount(n);
    double sum = 0.0;
    int32_t lastWeighted = -1;
    for (int32_t i = 0; i < n; ++i) {
        const double weight = EmissionWeight(lights[i]);
        selection[i].probability = float(weight);
        sum += weight;
        if (weight > 0.0)
            lastWeighted = i;
    }
    // Nothing to emit: no probability can be given, and SampleEmission
    // then emits nothing.
    if (!(sum > 0.0) || !std::isfinite(sum)) {
        selection.SetCount(0);
        return;
    }
    const double inverse = 1.0 / sum;
    double running = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        selection[i].probability = float(selection[i].probability * inverse);
        running += selection[i].probability;
        selection[i].cumulative = float(running);
    }
    // Rounding must leave no number in [0, 1) that picks past the last
    // light that can emit.
    for (int32_t i = lastWeighted; i < n; ++i)
        selection[i].cumulative = 1.0f;
}

void KindralEmLights::SampleEmission(GlimraContext& context, float scale)
{
    if (!IsActiveFor(context))
        return;
    const int32_t n = selection.Count();
    if (n == 0 || n != lights.Count())
        return;
    const float power = settings.emissionMultiplier * scale;
    const float u0 = KindralLights::Uniform(context);
    const int32_t i = FirstReaching(n, u0, [this](int32_t k) { return selection[k].cumulative; });
    const float p = selection[i].probability;
    if (!(p > 0.0f))  // only u0 = 0 before the first light of any weight
        return;
    const VolumeShader::ALight& light = lights[i];
    const float u1 = KindralLights::Uniform(context), u2 = KindralLights::Uniform(context);
    const float time = ShutterTime(context);
    const float u4 = KindralLights::Uniform(context), u5 = KindralLights::Uniform(context);
    const Vector onSphere = KindralLights::UnitSpherePoint(u4, u5) * light.size;
    const GlimraUtils::DVector origin = GlimraUtils::DVector(light.position) + GlimraUtils::DVector(onSphere);
    context.setRay(origin, KindralLights::UnitSpherePoint(u1, u2), 0.0, 1e18);
    context.rayTime = time;
    context.light = this;
    context.rayPower = light.color * (light.size * light.size * 2.0f * power / p);
    if (context.rayTypeBits & kEmissionParamsWanted) {
        context.emissionParams[0] = 1.0f;
        context.emissionParams[1] = 0.5f;
        context.shadingNormal = Vector(0, 0, 0);
    }
}

float KindralEmLights::ShutterTime(GlimraContext& context)
{
    if (!context.core || !context.core->getSettings().motionBlur)
        return 0.0f;
    PluginInterface* part = context.core->getInterface(GlimraUtils::InterfaceIds::kMotionBlurParams);
    auto* blur = dynamic_cast<GlimraUtils::MotionBlurParams*>(part);
    const float shape = blur ? blur->getShutterShape() : 1.0f;
    const float u = KindralLights::Uniform(context);
    if (shape >= kEvenShutter)
        return u;
    // The inverse of the tent's distribution: opening, then closing.
    const float tent = u < 0.5f ? std::sqrt(0.5f * u) : 1.0f - std::sqrt(0.5f * (1.0f - u));
    if (shape <= 0.5f)
        return tent;
    return u + (1.0f - shape) * 2.0f * (tent - u);
}

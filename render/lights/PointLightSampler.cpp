/*
 * Offers the renderer one light per sample, picked in proportion to its weight at the shading
 * point. BeginSampling prepares a shadow-ray context and decides whether rays are wanted,
 * ChooseSample picks a candidate and aims the ray, and EvalSample reports that same candidate with
 * the traced shadow. They share chosen and trace, so they have to run in this order.
 */
#include "render/lights/PointLightSampler.h"

#include "render/lights/ContextQueries.h"

using GlimraUtils::Color;
using GlimraUtils::GlimraContext;

namespace {

// The renderer's trace-flag bits a light sampler sets: the samples are
// lights, and they are sampled.
constexpr int32_t kLightSampleFlags = 3;

}  // namespace

GlimraContext* KindralEmLights::PointLightSampler::BeginSampling(GlimraContext& context, int32_t& tag,
                                                                 int32_t& flags)
{
    if (candidates.Count() == 0)
        return nullptr;
    GlimraContext* child = context.newSpawnContext(1, Color(1, 1, 1), GlimraUtils::RayType::kShadow,
                                                   context.shadingNormal);
    if (!child)
        return nullptr;
    child->light = owner;
    const bool shadows = KindralLights::ShadowsOn(context);
    // The caller's force bit counts here, so it must be read before it is cleared below.
    trace = shadows || (flags & kForceShadows) != 0;
    flags |= kLightSampleFlags;
    if (!shadows)
        flags &= ~kForceShadows;
    tag = samplingTag;
    return child;
}

float KindralEmLights::PointLightSampler::ChooseSample(GlimraContext& aim, float u)
{
    chosen = Choose(u);
    // chosen stays set when no ray is wanted, so EvalSample can still report its light.
    if (!chosen || !trace)
        return 0.0f;
    aim.setRay(position, chosen->direction, 0.0, chosen->distance);
    return 1.0f;
}

void KindralEmLights::PointLightSampler::EvalSample(GlimraContext& traced, GlimraUtils::LightSample& out)
{
    if (!chosen)
        return;
    const VolumeShader::ALight& light = *chosen->light;
    // This divides by the choice probability, weight / total: falloff 0.25, weight 0.5 and total 2
    // give k = 1 and probability 0.25.
    const float k = float(double(chosen->falloff) * total / chosen->weight);
    const Color visible = KindralLights::ShadowsOn(traced) ? KindralLights::Visibility(traced) : Color(1, 1, 1);
    out.unshadowed = light.color * k;
    out.shadowed = out.unshadowed * visible;
    out.probability = float(double(chosen->weight) / total);
    out.count = 1;
    out.point = (traced.rayOrigin + GlimraUtils::DVector(traced.rayDir)).ToFloat();
    out.zero = GlimraUtils::Vector(0, 0, 0);
    out.direction = chosen->direction;
    out.weightA = out.weightB = 1.0f;
}

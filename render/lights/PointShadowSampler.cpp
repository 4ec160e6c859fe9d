/*
 * Gathers the light one shading point reflects, either from every light in turn or from randomly
 * chosen ones. Begin resets the sums for a point; then EvalAllLights loops over the lights, or
 * RunAdaptive hands this object to the renderer's adaptive sampler, which works through Sample.
 * Both paths trace shadows with the one child context and end in Reflect, which asks the BRDF and
 * adds to the diffuse and specular sums. The raw sum is kept beside them, before the BRDF.
 */
#include "render/lights/PointShadowSampler.h"

#include <algorithm>

#include "platform/glimra/sdk/BRDFSampler.h"
#include "render/lights/ContextQueries.h"

using GlimraUtils::BRDFSampler;
using GlimraUtils::Color;
using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;

namespace {

// The probability a light sample reports when it is not a sampled choice.
constexpr float kNotSampled = 1e18f;

// How much of a light reaches the point along dir over length, seen
// through child's shadow ray; all of it when the render has no shadows.
Color ShadowedFraction(GlimraContext& context, GlimraContext& child, const GlimraUtils::DVector& from,
                       const Vector& dir, double length)
{
    // This check also guards the traceShadow call below, as shadows count as on only when the
    // context has a core.
    if (!KindralLights::ShadowsOn(context))
        return Color(1, 1, 1);
    // The shadow ray must see moving geometry at the same instant as the ray that hit the point.
    child.rayTime = context.rayTime;
    child.setRay(from, dir, 0.0, length);
    context.core->traceShadow(child);
    return KindralLights::Visibility(child);
}

}  // namespace

void KindralEmLights::PointShadowSampler::Begin(GlimraContext& context, BRDFSampler& surface, KindralEmLights& lights)
{
    position = context.shadingPoint;
    owner = &lights;
    brdf = &surface;
    raw = diffuse = specular = Color(0, 0, 0);
    total = 0.0;
    candidates.SetCount(0);
    // CollectLights reads the position and owner set above. The direct pass tests the lights
    // itself, so its candidate list stays empty.
    if (lights.settings.mode != SamplingMode::kDirect)
        CollectLights(context);
}

Color KindralEmLights::PointShadowSampler::EvalAllLights(GlimraContext& context, GlimraContext& child)
{
    const KindralLights::Receiver receiver = KindralLights::ReceiverOf(context);
    const float cutoff = owner->settings.cutoff, scale = KindralLights::CutoffScale(context);
    for (int32_t i = 0; i < owner->lights.Count(); ++i) {
        const VolumeShader::ALight& light = owner->lights[i];
        Reach reach;
        if (!Reaches(light, receiver, cutoff, scale, reach))
            continue;
        const Color unshadowed = light.color * reach.falloff;
        const Vector dir = reach.toLight / reach.distance;
        // The ray ends at the light's centre, so nothing behind the light can shadow it. The child
        // is aimed anew for each light.
        const Color lit = unshadowed * ShadowedFraction(context, child, position, dir, reach.distance);
        raw += lit * std::max(0.0f, Dot(context.shadingNormal, dir));
        Reflect(context, dir, lit, unshadowed);
    }
    // Without separate parts, diffuse holds the whole reflection and specular stays black, so the
    // sum is right either way.
    return diffuse + specular;
}

void KindralEmLights::PointShadowSampler::RunAdaptive(Color& result, GlimraContext& context, GlimraContext& child,
                                                      int32_t samples, int32_t tag)
{
    GlimraUtils::SampleAdaptive(result, *this, context, child, samples, tag);
}

void KindralEmLights::PointShadowSampler::Sample(Color& result, GlimraContext& context, GlimraContext& child, float u)
{
    const Candidate* chosen = Choose(u);
    if (!chosen) {
        result = Color(0, 0, 0);
        return;
    }
    const VolumeShader::ALight& light = *chosen->light;
    // The candidate stands for all of them: its light over its share of
    // the total weight.
    const float k = float(double(chosen->falloff) * total / chosen->weight);
    const Color unshadowed = light.color * k;
    const float u1 = KindralLights::Uniform(child), u2 = KindralLights::Uniform(child);
    // The target moves to a sphere of half the light's size around its centre, which softens
    // shadows. The falloff is still the one measured to the centre.
    const Vector offset = KindralLights::UnitSpherePoint(u1, u2) * (0.5f * light.size);
    const Vector v = chosen->direction * chosen->distance + offset;
    const float length = v.Length();
    // The offset can cancel the way to the centre, and a zero length must not be divided by.
    const Vector dir = length > 0.0f ? v / length : Vector(0, 0, 1);
    const Color lit = unshadowed * ShadowedFraction(context, child, position, dir, length);
    const Vector& n = context.shadingNormal;
    const float cosine = float(double(n.x) * dir.x + double(n.y) * dir.y + double(n.z) * dir.z);
    // A light behind the shading normal would otherwise take light away from the raw sum.
    if (cosine > 0.0f)
        raw += lit * cosine;
    result = Reflect(context, dir, lit, unshadowed);
}

void KindralEmLights::PointShadowSampler::MultiplyResult(float factor)
{
    // The BRDF and the three sums take the same factor, so the channels stay in step with the
    // reflected light.
    brdf->multiplyLight(factor);
    diffuse *= factor;
    specular *= factor;
    raw *= factor;
}

Color KindralEmLights::PointShadowSampler::Reflect(GlimraContext& context, const Vector& dir, const Color& lit,
                                                   const Color& light)
{
    // The BRDF may use up the colours it is given: each part gets its own.
    auto part = [&](int32_t parts) {
        Color out(0, 0, 0), shadowed = lit, unshadowed = light;
        return brdf->evalLightSample(out, context, dir, shadowed, unshadowed, kNotSampled, parts);
    };
    // Both branches return the full reflection of this one sample, while the members run on over
    // all samples of the point.
    if (!separateParts) {
        const Color both = part(KindralLights::kBothParts);
        diffuse += both;
        return both;
    }
    const Color d = part(KindralLights::kDiffusePart), s = part(KindralLights::kSpecularPart);
    diffuse += d;
    specular += s;
    return d + s;
}

/*
 * Weighs light samples and aims continuation rays for a point inside a volume. Per light,
 * evalLightSample gathers the light that shadows took, multiplyLight scales that share and
 * lightFinished moves it into the total, so they must run in this order. SpawnContext makes the
 * child context that SampleDirection then points.
 */
#include "render/bridge/WhiteBRDF.h"

#include <algorithm>
#include <cmath>

#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/ReflectDerivs.h"

using GlimraUtils::Color;
using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;

namespace CGlimraBridge {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr double kFar = 1e18;
constexpr int32_t kDiffuseSpawnFlags = 0x8210;

}  // namespace

// A point inside a volume scatters light from every direction alike: its
// hit's normals only face back along the ray, they bound no hemisphere.
Color MyWhiteBRDF::eval(const GlimraContext&, const Vector&) { return diffuse; }

// Uses the sample up: lit and unlit come back black whatever the flags ask for, so the direction
// sum has to read lit first.
Color& MyWhiteBRDF::evalLightSample(Color& out, const GlimraContext& context, const Vector& dirToLight, Color& lit,
                                    Color& unlit, float p, int32_t flags)
{
    out = Color(0, 0, 0);
    if (directionSum)
        *directionSum += dirToLight * lit.Sum();
    float w = context.core ? scatterWeight : 1.0f;
    if (flags & kDiffuseRequest) {
        // Power heuristic with 0.5 as the other density: p = 0.5 halves w, and p = 1.5 gives 2.25
        // / 2.5 = 0.9.
        if (context.core && context.core->getSettings().combineLightSamples)
            w *= p * p / (0.25f + p * p);
        out = diffuse * lit * w;
        currentShadow += (unlit - lit) * w;
    }
    lit = unlit = Color(0, 0, 0);
    return out;
}

void MyWhiteBRDF::multiplyLight(float x)
{
    if (collectShadow)
        currentShadow *= x;
}

void MyWhiteBRDF::lightFinished()
{
    if (!collectShadow)
        return;
    totalShadow += currentShadow;
    currentShadow = Color(0, 0, 0);
}

GlimraContext* MyWhiteBRDF::SpawnContext(GlimraContext& context, int32_t kind) const
{
    if (kind != kDiffuseSpawn)
        return nullptr;
    return context.newSpawnContext(kDiffuseSpawn, diffuse, kDiffuseSpawnFlags, context.shadingNormal);
}

// Equal steps in z cover equal areas of a sphere, so u = 0.75 gives z = 0.5 and r = 0.866.
float MyWhiteBRDF::SampleDirection(GlimraContext& context, GlimraContext& spawned, float u) const
{
    const float phi = BRDFSampler::getDMCParam(spawned, 1) * kTwoPi;
    const float z = (u - 0.5f) * 2.0f;
    // Rounding could push 1 - z * z below zero, and the root would be NaN.
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const Vector dir(r * std::cos(phi), r * std::sin(phi), z);
    spawned.rayDir = spawned.normalizedDir = dir;
    spawned.weight = Color(0.5f, 0.5f, 0.5f);
    GlimraUtils::setReflectDerivs(context, spawned, dir, 0, kFar);
    const double limit = context.core ? context.core->getSettings().maxRayDistance : 0.0;
    // A limit of zero or less means unlimited.
    const double end = limit > 0.0 ? limit : kFar;
    if (spawned.parent)
        spawned.setRay(spawned.parent->shadingPoint, dir, 0.0, end);
    return 1.0f;
}

}  // namespace CGlimraBridge

/*
 * Computes the light a point source reflects off the current hit. PointLight supplies only the
 * falloff, while IlluminateFromPoint does the geometry, the shadow ray and the BRDF calls, so
 * other sources can reuse it with their own unlitAt.
 */
#include "platform/glimra/PointLight.h"

#include <algorithm>
#include <cmath>

#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"

namespace GlimraUtils {

namespace {

// Shadow rays start this far off the surface, along its normal.
constexpr double kShadowBias = 1e-4;
// The request flag of a light sample that asks for the diffuse part.
constexpr int32_t kDiffuse = 1;

}  // namespace

Color PointLight::illuminate(GlimraContext& context, BRDFSampler& brdf, void*)
{
    return IlluminateFromPoint(context, brdf, position, castsShadows, [this](const Vector&, double distance) {
        // An intensity of 100 at distance 5 gives 4 times the colour. The distance is above zero
        // here, since IlluminateFromPoint returns earlier otherwise.
        return color * float(intensity / (distance * distance));
    });
}

Color IlluminateFromPoint(GlimraContext& context, BRDFSampler& brdf, const DVector& position, bool castsShadows,
                          const UnlitLight& unlitAt)
{
    const Vector& n = context.shadingNormal;
    const DVector origin(context.shadingPoint.x + n.x * kShadowBias, context.shadingPoint.y + n.y * kShadowBias,
                         context.shadingPoint.z + n.z * kShadowBias);
    // Measured from the shifted origin, so that the shadow ray below ends exactly at the light.
    const DVector toLight = position - origin;
    const double distance = std::sqrt(toLight.x * toLight.x + toLight.y * toLight.y + toLight.z * toLight.z);
    if (distance <= 0.0)
        return Color(0, 0, 0);
    const Vector dir(float(toLight.x / distance), float(toLight.y / distance), float(toLight.z / distance));
    // Spares the shadow ray where the surface reflects nothing towards the eye; lightFinished is
    // not called either.
    if (brdf.eval(context, dir).Sum() <= 0.0f)
        return Color(0, 0, 0);
    Color visibility(1, 1, 1);
    if (castsShadows && context.core && context.core->getSettings().shadows) {
        GlimraContext* shadow = context.newSpawnContext(1, Color(1, 1, 1), RayType::kShadow, n);
        // Without a spawned context the light counts as unshadowed.
        if (shadow) {
            shadow->setRay(origin, dir, 0.0, distance);
            context.core->traceShadow(*shadow);
            const Color& o = shadow->tracedColor;
            // The traced colour is the blocked share per channel, so 0.3 leaves 0.7, and more than
            // 1 leaves 0. It is a reference into the shadow context, which is therefore released
            // only afterwards.
            visibility = Color(std::max(0.0f, 1 - o.r), std::max(0.0f, 1 - o.g), std::max(0.0f, 1 - o.b));
            shadow->releaseContext();
        }
    }
    Color unlit = unlitAt(dir, distance);
    Color lit = unlit * visibility;
    Color out;
    // The source is a single point, so its one direction has probability 1.
    brdf.evalLightSample(out, context, dir, lit, unlit, 1.0f, kDiffuse);
    brdf.lightFinished();
    return out;
}

}  // namespace GlimraUtils

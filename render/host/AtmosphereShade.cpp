/*
 * Turns a host ray segment into world space, marches the volumes along it and folds the result
 * into the caller's colour and transparency. Channels are flushed last, after the march.
 */
#include "render/host/AtmosphereShade.h"

#include "render/host/AtmosphereIlluminator.h"
#include "shading/Shade.h"

namespace {

GlimraUtils::Vector ToVector(const Point3& p)
{
    return GlimraUtils::Vector(p.x, p.y, p.z);
}

}  // namespace

void ShadeAtmosphereSegment(AtmosphereIlluminator& illuminator, const Point3& p0, const Point3& p1,
                            GlimraUtils::Color& colour, Point3& trans, bool shadow, float time,
                            VolumeShader* const* volumes, int count)
{
    using Illum = CGlimraBridge::Illuminator;
    if (shadow) {
        illuminator.requests |= Illum::kShadowRay;
        // The constructor may have set this bit for a ray at level 0, but a shadow query is no
        // camera ray.
        illuminator.excludeMask &= ~Illum::kExcludeCamera;
    }
    ShadeContext& sc = illuminator.Parent();
    const bool reversed = shadow && !illuminator.context;
    const GlimraUtils::Vector a = ToVector(sc.PointTo(reversed ? p1 : p0, REF_WORLD));
    const GlimraUtils::Vector b = ToVector(sc.PointTo(reversed ? p0 : p1, REF_WORLD));
    GlimraUtils::Color opacity(0.0f, 0.0f, 0.0f);
    GlimraUtils::Color accumulated = colour;
    Shade(a, b, shadow ? nullptr : &accumulated, opacity, &illuminator, time, volumes, count);
    if (!shadow)
        colour = accumulated;
    // Transparency multiplies up: 0.5 on entry and an opacity of 0.2 leave 0.4.
    trans.x *= 1.0f - opacity.r;
    trans.y *= 1.0f - opacity.g;
    trans.z *= 1.0f - opacity.b;
    illuminator.FlushChannels();
}

/*
 * Continues a ray from a point inside the volume. It spawns a child context, presets a hit record
 * on it unless the volume is in volumetric mode, aims it along the hit direction and has the core
 * trace it. The child is released on each way out, so the filtered colour is copied before that.
 */
#include <cmath>

#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "render/bridge/GlimraBridge.h"

using GlimraUtils::Color;
using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;

namespace CGlimraBridge {

namespace {

constexpr double kFar = 1e18;

// One Newton step sharpens r: len2 = 4 and r = 0.5 give the factor 1.5 - 0.5 * 4 * 0.25 = 1. The
// negated test returns zero and NaN vectors unchanged.
Vector UnitByNewton(const Vector& v)
{
    const float len2 = v.LengthSquared();
    if (!(len2 > 0.0f))
        return v;
    const float r = 1.0f / std::sqrt(len2);
    return v * (r * (1.5f - 0.5f * len2 * r * r));
}

}  // namespace

Color Bridge::TraceFromHit(GlimraContext& context, const HitOrigin& hit, const Color& filter, int32_t level)
{
    GlimraContext* q = context.newSpawnContext(0, filter, level, hit.dir);
    if (!q || !q->core) {
        if (q)
            q->releaseContext();
        return Color(0, 0, 0);
    }
    if (!Has(volumetricMode)) {
        GlimraUtils::IntersectionData record;
        record.primitive = this;
        record.shadeable = this;
        record.shadeInstance = &shadeInst;
        record.shadeData = shadeData;
        record.extension = geomGenerator.extension;
        record.hitPoint = hit.point;
        record.normal = record.surfaceNormal = hit.dir;
        q->setRayResult(2, &record, nullptr);
    }
    q->shadingPoint = q->rayOrigin = hit.point;
    q->normalizedDir = UnitByNewton(hit.dir);
    q->rayDir = hit.dir;
    q->currentObject = static_cast<VolumeShader*>(this);
    q->rayStart = 0.0;
    q->rayEnd = kFar;
    q->core->trace(*q);
    const Color result = q->tracedColor * filter;
    q->releaseContext();
    return result;
}

}  // namespace CGlimraBridge

#include "platform/glimra/host/HostAtmospherics.h"

#include <algorithm>

#include "platform/glimra/host/HostShadeContext.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/maxsdk/sdk/Atmospheric.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace GlimraUtils {

namespace {

// Far enough that every effect's volume lies before it; a ray that leaves
// the scene ends here rather than at the renderer's endless distance.
constexpr double kFarEnd = 1.0e6;

Point3 PointAt(const GlimraContext& context, double distance)
{
    const DVector& o = context.rayOrigin;
    const Vector& d = context.rayDir;
    return Point3(float(o.x + d.x * distance), float(o.y + d.y * distance), float(o.z + d.z * distance));
}

}  // namespace

void HostAtmospherics::Update(TimeValue t)
{
    time_ = t;
    effects_ = GetCOREInterface()->UpdateActiveAtmospherics(t);
}

void HostAtmospherics::shadeSegment(GlimraContext& context, double start, double end)
{
    const bool background = end >= kFarEnd;
    const Point3 nearer = PointAt(context, start), farther = PointAt(context, std::min(end, kFarEnd));
    HostShadeContext sc(context, time_);
    // A shadow query runs from the light (p0) to the lit point.
    const bool shadow = (context.rayTypeBits & RayType::kShadow) != 0;
    sc.mode = shadow ? SCMODE_SHADOW : SCMODE_NORMAL;
    Color colour(0, 0, 0);
    Point3 trans(1, 1, 1);
    for (Atmospheric* effect : effects_) {
        // Each effect's light passes those nearer the segment's start.
        Color added(0, 0, 0);
        Point3 passed(1, 1, 1);
        effect->Shade(sc, shadow ? farther : nearer, shadow ? nearer : farther, added, passed, background);
        colour += Color(trans.x, trans.y, trans.z) * added;
        trans = Point3(trans.x * passed.x, trans.y * passed.y, trans.z * passed.z);
    }
    context.shadeResult.color = colour;
    context.shadeResult.transparency = Color(trans.x, trans.y, trans.z);
}

}  // namespace GlimraUtils

/*
 * Copies a render context's hit into the host's shade context once, at construction, and recovers
 * that type from a plain ShadeContext by its class id.
 */
#include "platform/glimra/host/HostShadeContext.h"

#include "platform/glimra/sdk/GlimraContext.h"

namespace GlimraUtils {

namespace {

Point3 ToPoint3(const Vector& v)
{
    return Point3(v.x, v.y, v.z);
}

}  // namespace

HostShadeContext::HostShadeContext(GlimraContext& context, TimeValue time) : context_(context)
{
    t = time;
    p = Point3(float(context.shadingPoint.x), float(context.shadingPoint.y), float(context.shadingPoint.z));
    // No node transform is applied: the object-space point is the world point itself.
    pObj = p;
    normal = ToPoint3(context.shadingNormal);
    view = ToPoint3(context.normalizedDir);
}

HostShadeContext* HostShadeContext::Of(ShadeContext& sc)
{
    // The class id is compared first, so the downcast only runs on a context that reports this
    // class.
    return sc.ClassID() == kHostShadeContextClassID ? static_cast<HostShadeContext*>(&sc) : nullptr;
}

}  // namespace GlimraUtils

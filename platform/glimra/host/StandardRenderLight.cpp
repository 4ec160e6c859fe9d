/*
 * Lights a hit as a point source at the descriptor's position. IlluminateFromPoint gets that
 * position, the light's shadow flag and a callback that asks the descriptor for its colour through
 * a HostShadeContext.
 */
#include "platform/glimra/host/StandardRenderLight.h"

#include "platform/glimra/PointLight.h"
#include "platform/glimra/host/HostShadeContext.h"
#include "platform/glimra/sdk/GlimraContext.h"

namespace GlimraUtils {

Color StandardRenderLight::illuminate(GlimraContext& context, BRDFSampler& brdf, void*)
{
    const Point3 at = desc_.LightPosition();
    const DVector position(at.x, at.y, at.z);
    return IlluminateFromPoint(context, brdf, position, desc_.ls.shadow, [&](const Vector& towards, double) {
        // The renderer's shadow ray dims it; the descriptor gives it unshadowed.
        HostShadeContext sc(context, TimeValue(context.rayTime));
        sc.shadow = false;
        const Point3 normal(towards.x, towards.y, towards.z);
        Color colour(0, 0, 0);
        Point3 direction;
        float dot = 0.0f, diffuseCoef = 0.0f;
        // Only the colour is used; a descriptor that answers false counts as black.
        return desc_.Illuminate(sc, normal, colour, direction, dot, diffuseCoef) ? colour : Color(0, 0, 0);
    });
}

}  // namespace GlimraUtils

#include "platform/glimra/host/HostMaterial.h"

#include "platform/glimra/host/HostShadeContext.h"
#include "platform/glimra/host/RenderLights.h"
#include "platform/glimra/sdk/GlimraContext.h"

namespace GlimraUtils {

void HostMaterial::shade(GlimraContext& context)
{
    context.ClearShadeResult();
    // A shadow ray is only blocked; lighting it would also reenter the
    // lights' per-thread state of the point that cast it.
    if (context.rayTypeBits & RayType::kShadow)
        return;
    HostShadeContext sc(context, TimeValue(context.rayTime));
    const Point3 normal = sc.Normal();
    Color light(0, 0, 0);
    for (ObjLightDesc* desc : lights.Descriptors()) {
        Color c(0, 0, 0);
        Point3 dir;
        float cosine = 0, diffuse = 0;
        if (desc->Illuminate(sc, normal, c, dir, cosine, diffuse))
            light += c * (cosine * diffuse);
    }
    context.shadeResult.color = colour * light;
}

}  // namespace GlimraUtils

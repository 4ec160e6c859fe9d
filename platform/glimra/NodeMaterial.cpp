#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/StaticGeometry.h"

namespace GlimraUtils {

void NodeMaterial::shade(GlimraContext& context)
{
    context.ClearShadeResult();
    if (context.rayTypeBits & RayType::kShadow)
        return;
    DiffuseBRDF brdf(colour);
    context.shadeResult.color = context.evalLight(brdf);
    if (context.core)
        context.shadeResult.color += colour * context.core->getIrradiance(context);
}

}  // namespace GlimraUtils

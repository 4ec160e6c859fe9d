#include "platform/glimra/host/HostMaterial.h"

#include "platform/glimra/host/HostShadeContext.h"
#include "platform/glimra/host/RenderLights.h"
#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/GlimraContext.h"

namespace GlimraUtils {

namespace {

// White diffuse reflection in the host's measure, the light times the
// cosine at the hit, as a descriptor's own answer is taken below.
class HostDiffuse final : public BRDFSampler {
public:
    Color eval(const GlimraContext& context, const Vector& dirToLight) override
    {
        const float cosine = Dot(context.shadingNormal, dirToLight);
        return cosine > 0.0f ? Color(cosine, cosine, cosine) : Color(0, 0, 0);
    }
};

}  // namespace

void HostMaterial::shade(GlimraContext& context)
{
    context.ClearShadeResult();
    // A shadow ray is only blocked; lighting it would also reenter the
    // lights' per-thread state of the point that cast it.
    if (context.rayTypeBits & RayType::kShadow)
        return;
    HostShadeContext sc(context, TimeValue(context.rayTime));
    const Point3 normal = sc.Normal();
    HostDiffuse diffuseBRDF;
    Color light(0, 0, 0);
    const std::vector<ObjLightDesc*>& descriptors = lights.Descriptors();
    for (size_t i = 0; i < descriptors.size(); ++i) {
        // A standard light knows only the host's shadows; the renderer's
        // shadow ray carries it through the renderer's volumes too.
        if (StandardRenderLight* standard = lights.StandardLightOf(i)) {
            light += standard->illuminate(context, diffuseBRDF, nullptr);
            continue;
        }
        Color c(0, 0, 0);
        Point3 dir;
        float cosine = 0, diffuse = 0;
        if (descriptors[i]->Illuminate(sc, normal, c, dir, cosine, diffuse))
            light += c * (cosine * diffuse);
    }
    context.shadeResult.color = colour * light;
}

}  // namespace GlimraUtils

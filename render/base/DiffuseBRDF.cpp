/*
 * Scales light by the surface colour and a cosine clamped at zero, so light from behind the
 * shading normal gives black.
 */
#include "render/base/DiffuseBRDF.h"

#include <algorithm>

#include "platform/glimra/sdk/GlimraContext.h"

namespace GlimraUtils {

namespace {

constexpr int32_t kDiffusePart = 1;

float Cosine(const GlimraContext& context, const Vector& dirToLight)
{
    const Vector& n = context.shadingNormal;
    const double c = double(dirToLight.x) * n.x + double(dirToLight.y) * n.y + double(dirToLight.z) * n.z;
    return float(std::max(0.0, c));
}

}  // namespace

Color DiffuseBRDF::eval(const GlimraContext& context, const Vector& dirToLight)
{
    return diffuse * Cosine(context, dirToLight);
}

Color& DiffuseBRDF::evalLightSample(Color& out, const GlimraContext& context, const Vector& dirToLight, Color& lit,
                                    Color& unlit, float p, int32_t flags)
{
    float c = Cosine(context, dirToLight);
    if (flags & kDiffusePart) {
        // With c = 0.5 and p = 1 the weight is 2 and c drops to 0.25; with both at 0 the division
        // would be 0 / 0, hence the test below.
        const float weight = 4.0f * c * c + p * p;
        if (weighted)
            c = weight > 0.0f ? c * p * p / weight : 0.0f;
        out = lit * diffuse * c;
    } else {
        out = Color(0, 0, 0);
    }
    // Cleared only now, because out is computed from lit.
    lit = unlit = Color(0, 0, 0);
    return out;
}

}  // namespace GlimraUtils

#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "platform/glimra/sdk/BRDFSampler.h"

namespace GlimraUtils {

// A diffuse surface of one colour, as the plug-in evaluates a light
// through it: the light times the colour times the cosine of the light's
// direction against the shading normal. It has no specular part.
class DiffuseBRDF final : public BRDFSampler {
public:
    DiffuseBRDF(const Color& diffuse, bool weighted) : diffuse(diffuse), weighted(weighted) {}

    Color eval(const GlimraContext& context, const Vector& dirToLight) override;
    // The diffuse part (flag 1) of one light sample; black for a request
    // without it. With the weighting on, a sample of probability p counts
    // p^2 / ((2c)^2 + p^2) of itself. Both light colours are used up.
    Color& evalLightSample(Color& out, const GlimraContext& context, const Vector& dirToLight, Color& lit, Color& unlit,
                           float p, int32_t flags) override;

private:
    Color diffuse;
    bool weighted;
};

}  // namespace GlimraUtils

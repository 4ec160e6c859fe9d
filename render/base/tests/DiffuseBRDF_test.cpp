// The plug-in's diffuse BRDF: the cosine law without 1/pi, no specular
// part, and the light it is handed used up either way.

#include <gtest/gtest.h>

#include "platform/glimra/sdk/GlimraContext.h"
#include "render/base/DiffuseBRDF.h"

namespace {

using GlimraUtils::Color;
using GlimraUtils::DiffuseBRDF;
using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;

TEST(DiffuseBRDF, LightSamplesByPart)
{
    GlimraContext context;
    context.shadingNormal = Vector(0, 0, 1);
    const Vector at60(0.8660254f, 0, 0.5f);
    const struct {
        int32_t flags;
        bool weighted;
        float p;
        Vector dir;
        float expected;
    } cases[] = {
        {1, false, 1e18f, at60, 0.5f},                       // diffuse: light times cosine
        {3, false, 1e18f, at60, 0.5f},                       // both parts: the diffuse one
        {2, false, 1e18f, at60, 0.0f},                       // specular alone: black
        {1, false, 1e18f, Vector(0, 0, -1), 0.0f},           // from below
        {1, true, 1.0f, at60, 0.5f * 1.0f / (1.0f + 1.0f)},  // weighted by p^2 / ((2c)^2 + p^2)
        {1, true, 0.0f, Vector(0, 0, -1), 0.0f},             // weighted, nothing at all
    };
    for (const auto& c : cases) {
        DiffuseBRDF brdf(Color(1, 0.5f, 0.25f), c.weighted);
        Color lit(2, 2, 2), unlit(3, 3, 3), out(9, 9, 9);
        brdf.evalLightSample(out, context, c.dir, lit, unlit, c.p, c.flags);
        EXPECT_FLOAT_EQ(out.r, 2 * c.expected) << c.flags << " " << c.p;
        EXPECT_FLOAT_EQ(out.g, 2 * 0.5f * c.expected);
        EXPECT_EQ(lit.r + lit.g + lit.b + unlit.r + unlit.g + unlit.b, 0.0f) << "both light colours cleared";
    }
}

}  // namespace

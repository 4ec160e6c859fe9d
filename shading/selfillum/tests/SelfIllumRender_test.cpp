#include <gtest/gtest.h>

#include "shading/Shade.h"
#include "shading/selfillum/tests/FireVolume.h"
#include "shading/tests/TestIlluminator.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;
using selfillumtest::FireVolume;

namespace {

// The colour of a ray through the smoke beside the flames, lit by nothing
// but the fire itself.
Color SmokeBesideTheFire(FireVolume& v)
{
    shadingtest::TestIlluminator dark(Color(0.0f, 0.0f, 0.0f));
    Color colour(0.0f, 0.0f, 0.0f), alpha;
    VolumeShader* shaders[1] = {&v};
    Shade(Vector(15.5f, 0.5f, 6.0f), Vector(15.5f, 23.5f, 6.0f), &colour, alpha, &dark, 0.0f, shaders, 1);
    return colour;
}

}  // namespace

TEST(SelfIllumRenderTest, FireLightsTheSmokeBesideIt)
{
    FireVolume v(IntPoint(24, 24, 24), 1.0f);
    v.Ignite(IntPoint(10, 11, 5), 7000);
    v.flags |= VolumeShader::volumetricMode | VolumeShader::diffuseOn;
    v.flags &= ~uint32_t(VolumeShader::lightCacheOn);
    v.shadeChannels = SampleFlags::Slot(kTransparencySlot) | SampleFlags::Slot(kEmissionSlot);
    v.diffuseAverage = Color(0.8f, 0.8f, 0.8f);
    v.smokeDensity = std::log(0.8f);
    v.selfShadowAdditional = 0;
    const Color unlit = SmokeBesideTheFire(v);
    v.selfShadowAdditional = 1;
    ASSERT_EQ(v.CalcSelfIllumination(8.0f), 0);
    const Color lit = SmokeBesideTheFire(v);
    EXPECT_LT(unlit.r, 1e-4f);
    EXPECT_GT(lit.r, 10.0f * (unlit.r + 1e-4f));
    EXPECT_GT(lit.r, lit.b);  // the fire's own colour
}

// The selection table of emitting lights and the emission rays it picks:
// probabilities, power, origin and direction, and the time of a ray under
// each shutter shape.

#include <gtest/gtest.h>

#include <cmath>

#include "render/lights/PointSampler.h"
#include "render/lights/tests/FireLightsFixture.h"

namespace firelights_test {
namespace {

// Looks a light up through the table's running sums, so u maps to the first entry whose cumulative
// value reaches it. With sums 1/6, 1/2 and 1, u = 0.2 passes the first and lands on index 1.
int32_t Pick(const KindralEmLights& lights, float u)
{
    const auto& table = lights.Selection();
    return FirstReaching(table.Count(), u, [&](int32_t i) { return table[i].cumulative; });
}

TEST(LightCdf, WeightsOneTwoThreeGiveASixthAHalfAndExactlyOne)
{
    // A light's weight is its colour sum times its squared size. With equal sizes the weights are
    // 1, 2 and 3 of 6, which gives running sums of 1/6, 3/6 and 6/6.
    FireLightsFixture f;
    // Equal sizes, colour sums 1, 2, 3.
    f.SetLights({MakeLight(Vector(0, 0, 1), 1, Color(1, 0, 0)), MakeLight(Vector(0, 0, 2), 1, Color(1, 1, 0)),
                 MakeLight(Vector(0, 0, 3), 1, Color(1, 1, 1))});
    const auto& table = f.lights.Selection();
    ASSERT_EQ(table.Count(), 3);
    EXPECT_NEAR(table[0].cumulative, 1.0 / 6, 1e-7);
    EXPECT_NEAR(table[1].cumulative, 0.5, 1e-7);
    // The last sum must be 1 exactly, not nearly. A sum rounded below it could leave a u just
    // under 1, such as 0.99999994, with no entry to land on.
    EXPECT_EQ(table[2].cumulative, 1.0f);
    EXPECT_NEAR(table[2].probability, 0.5, 1e-7);
    EXPECT_EQ(Pick(f.lights, 0.2f), 1);
    EXPECT_EQ(Pick(f.lights, 0.0f), 0);
    EXPECT_EQ(Pick(f.lights, 0.99999994f), 2);
}

TEST(LightCdf, UnusedAndBlackLightsAreNeverPicked)
{
    FireLightsFixture f;
    f.SetLights({MakeLight(Vector(0, 0, 1), -1, Color(1, 1, 1)), MakeLight(Vector(0, 0, 2), 2, Color(1, 1, 1)),
                 MakeLight(Vector(0, 0, 3), 1, Color(0, 0, 0))});
    const auto& table = f.lights.Selection();
    // Records that cannot emit keep their entry, with probability 0, so a table index is also an
    // index into the lights.
    ASSERT_EQ(table.Count(), 3);
    EXPECT_EQ(table[0].probability, 0.0f);
    EXPECT_EQ(table[1].probability, 1.0f);
    EXPECT_EQ(table[1].cumulative, 1.0f);
    for (float u : {1e-7f, 0.5f, 0.99999994f})
        EXPECT_EQ(Pick(f.lights, u), 1) << u;
    for (int i = 0; i < 1000; ++i) {
        // Cleared each round, so the check below proves that this call set the light.
        f.context.light = nullptr;
        f.lights.SampleEmission(f.context, 1.0f);
        ASSERT_EQ(f.context.light, &f.lights);
        // The ray starts on a sphere of radius 2 around z = 2, so z may lie anywhere from 0 to 4.
        EXPECT_NEAR(f.context.rayOrigin.z, 2.0, 2.0 + 1e-5);
        EXPECT_TRUE(std::isfinite(f.context.rayPower.g));
    }
}

TEST(LightCdf, NothingToEmitLeavesTheRayAlone)
{
    const std::vector<std::vector<VolumeShader::ALight>> cases = {
        {},
        {MakeLight(Vector(0, 0, 1), 1, Color(0, 0, 0)), MakeLight(Vector(0, 0, 2), 0, Color(1, 1, 1))},
        {MakeLight(Vector(0, 0, 1), -1, Color(0, 0, 0))},
    };
    for (const auto& lights : cases) {
        // A fresh fixture per case, so the light and the power checked below still hold their
        // initial values.
        FireLightsFixture f;
        for (const auto& light : lights)
            f.lights.lights.Append(light);
        f.lights.BuildLightCdf();
        // When the weights add up to zero the table is left empty, even though two of the cases do
        // hold records.
        EXPECT_EQ(f.lights.Selection().Count(), 0);
        f.context.rayDir = Vector(0, 1, 0);
        f.lights.SampleEmission(f.context, 1.0f);
        EXPECT_EQ(f.context.light, nullptr);
        EXPECT_EQ(f.context.rayPower.Sum(), 0.0f);
        EXPECT_EQ(f.context.rayDir.y, 1.0f);
    }
}

TEST(SampleEmission, SendsTheLightsPowerFromItsSphereInAnyDirection)
{
    FireLightsFixture f;
    f.lights.settings.emissionMultiplier = 3.0f;
    f.lights.settings.emissionSubdivisions = 4;
    const Vector centre(1, 2, 3);
    f.SetLights({MakeLight(centre, 0.5f, Color(1, 0.5f, 0.25f))});
    EXPECT_EQ(f.lights.GetNumEmissionSamples(), 16);
    Vector meanDir(0, 0, 0);
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
        f.context.rayTypeBits = i % 2 ? 0x4000000 : 0;
        // Set again each round because the odd rounds clear the normal, and the even ones must
        // find it untouched.
        f.context.shadingNormal = Vector(0, 0, 1);
        f.lights.SampleEmission(f.context, 2.0f);
        // Colour x size^2 x 2 x (multiplier x scale) / probability 1.
        EXPECT_NEAR(f.context.rayPower.g, 0.5f * 0.25f * 2 * 6, 1e-5);
        const DVector o = f.context.rayOrigin;
        const double r = std::sqrt((o.x - 1) * (o.x - 1) + (o.y - 2) * (o.y - 2) + (o.z - 3) * (o.z - 3));
        EXPECT_NEAR(r, 0.5, 1e-5);
        EXPECT_NEAR(f.context.rayDir.Length(), 1.0f, 1e-5);
        EXPECT_EQ(f.context.rayEnd, 1e18);
        // The mean of 4000 unit vectors spread evenly has a typical length of 1/sqrt(4000), about
        // 0.016. The bound of 0.05 leaves room for chance but fails directions that favour one
        // side.
        meanDir += f.context.rayDir * (1.0f / n);
        if (i % 2) {
            EXPECT_EQ(f.context.emissionParams[0], 1.0f);
            EXPECT_EQ(f.context.emissionParams[1], 0.5f);
            EXPECT_EQ(f.context.shadingNormal.LengthSquared(), 0.0f);
        } else {
            EXPECT_EQ(f.context.shadingNormal.z, 1.0f);
        }
    }
    EXPECT_LT(meanDir.Length(), 0.05f);
}

struct ShutterCase {
    bool motionBlur;
    float shape;
    double mean, variance;
};

// Uniform time has variance 1/12; the tent on [0, 1] has 1/24. Without
// motion blur every ray leaves at time 0.
const ShutterCase kShutterCases[] = {
    {false, 0.5f, 0.0, 0.0},
    {true, 1.0f, 0.5, 1.0 / 12},
    {true, 0.5f, 0.5, 1.0 / 24},
    {true, 0.2f, 0.5, 1.0 / 24},
};

TEST(SampleEmission, TimesFollowTheShutterShape)
{
    for (const ShutterCase& c : kShutterCases) {
        SCOPED_TRACE(c.shape);
        FireLightsFixture f;
        f.settings.motionBlur = c.motionBlur;
        f.settings.shutterShape = c.shape;
        f.SetLights({MakeLight(Vector(0, 0, 0), 1, Color(1, 1, 1))});
        const int n = 100000;
        double sum = 0, squares = 0;
        for (int i = 0; i < n; ++i) {
            // A time outside the valid range, so a call that does not write rayTime fails the next
            // check.
            f.context.rayTime = -1;
            f.lights.SampleEmission(f.context, 1.0f);
            const double t = f.context.rayTime;
            ASSERT_GE(t, 0.0);
            ASSERT_LE(t, 1.0);
            if (!c.motionBlur) {
                ASSERT_EQ(t, 0.0);
            }
            sum += t;
            squares += t * t;
        }
        const double mean = sum / n, variance = squares / n - mean * mean;
        EXPECT_NEAR(mean, c.mean, 0.005);
        // The tolerance is relative, so 1/12 and 1/24 cannot be mistaken for each other. Without
        // motion blur it is 0, which holds because the sums stay exactly 0.
        EXPECT_NEAR(variance, c.variance, 0.05 * c.variance);
    }
}

}  // namespace
}  // namespace firelights_test

#include <cmath>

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

namespace {

constexpr double kPi = 3.14159265358979;

// A ball of fire of radius 3 cells at the middle of a 32-cell grid, in
// smoke of extinction sigma per cell everywhere, fire included.
struct FireBall {
    static constexpr int kSide = 32;
    static constexpr double kCentre = 15.0, kRadius = 3.0;
    static constexpr int kEntry = 4000;  // an emission of 0.5 per cell in red

    explicit FireBall(double sigma) : sigma(sigma), v(IntPoint(kSide, kSide, kSide), 1.0f)
    {
        v.smokeDensity = float(-sigma);
        v.skipTransparency = 1e-4f;
        v.stopTransparency = 1e-7f;
        v.selfIllumMinPower = 1e-3f;
        v.diffuseAverage = Color(0.6f, 0.6f, 0.6f);
        v.flags |= VolumeShader::volumetricMode | VolumeShader::diffuseOn;
        v.flags &= ~uint32_t(VolumeShader::lightCacheOn);
        v.shadeChannels = SampleFlags::Slot(kTransparencySlot) | SampleFlags::Slot(kEmissionSlot);
        v.stepSize = 0.25f;
        for (int z = 0; z < kSide; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    if (Hot(x, y, z))
                        v.emission[v.Index(x, y, z)] = kEntry / 8000.0f;
    }

    static bool Hot(int x, int y, int z)
    {
        const double dx = x - kCentre, dy = y - kCentre, dz = z - kCentre;
        return dx * dx + dy * dy + dz * dz <= kRadius * kRadius;
    }

    // The red light the ball's cells give p, each cell an isotropic
    // emitter of its emission times its volume, dimmed by the smoke on the
    // way: the fluence over 4 pi.
    double Received(double px, double py, double pz) const
    {
        double sum = 0.0;
        for (int z = 0; z < kSide; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    if (Hot(x, y, z)) {
                        const double r2 = (px - x) * (px - x) + (py - y) * (py - y) + (pz - z) * (pz - z);
                        sum += kEntry / 8000.0 * std::exp(-sigma * std::sqrt(r2)) / (4.0 * kPi * r2);
                    }
        return sum;
    }

    // The single-scattering integral of the red light along the segment
    // from (x0, y, z) to (x1, y, z), seen from its start.
    double InScattered(double x0, double x1, double y, double z) const
    {
        const int n = 400;
        const double dt = (x1 - x0) / n;
        const double albedo = v.diffuseAverage.r;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double t = (i + 0.5) * dt;
            sum += albedo * sigma * Received(x0 + t, y, z) * std::exp(-sigma * t) * dt;
        }
        return sum;
    }

    Color Rendered(double x0, double x1, double y, double z)
    {
        shadingtest::TestIlluminator dark(Color(0.0f, 0.0f, 0.0f));
        Color colour(0.0f, 0.0f, 0.0f), alpha;
        VolumeShader* shaders[1] = {&v};
        Shade(Vector(float(x0), float(y), float(z)), Vector(float(x1), float(y), float(z)), &colour, alpha, &dark,
              0.0f, shaders, 1);
        return colour;
    }

    double sigma;
    FireVolume v;
};

}  // namespace

// The map carries the fire's light to its smoke as physics does: a ray
// past a ball of fire shows the single-scattering integral of the ball's
// light (inverse square, isotropic phase, Beer-Lambert on both legs) in
// thin smoke and at an optical depth of about one, at the shipped grid
// reduction and at none, in single-scattering mode and the shipped one.
TEST(SelfIllumRenderTest, TheMapLightsSmokeAsTheSingleScatteringIntegral)
{
    struct Case {
        double sigma;
        float ratio;
        int noScatter;
    };
    // Along the 26-cell ray an extinction of 0.04 is an optical depth of 1.
    const Case cases[] = {{0.002, 10.0f, 2}, {0.002, 1.0f, 0}, {0.04, 10.0f, 2},
                          {0.04, 10.0f, 0},  {0.04, 1.0f, 2},  {0.04, 8.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << " ratio " << c.ratio << " mode " << c.noScatter);
        FireBall ball(c.sigma);
        ball.v.noScatter = c.noScatter;
        ASSERT_EQ(ball.v.CalcSelfIllumination(c.ratio), 0);
        for (double y : {FireBall::kCentre + 7.0, FireBall::kCentre + 10.0}) {
            const double truth = ball.InScattered(2.0, 28.0, y, FireBall::kCentre);
            const Color seen = ball.Rendered(2.0, 28.0, y, FireBall::kCentre);
            EXPECT_NEAR(seen.r / truth, 1.0, 0.05) << "y " << y;
        }
    }
}

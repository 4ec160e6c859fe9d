/*
 * Checks the foam's optics, random numbers, light cache pool, point spacing and frame set-up
 * against values worked out by hand. The spacing cases go through SpacingOf, which switches a foam
 * to point mode, builds its tree and reads the resulting step size. The frame cases build and free
 * whole foams and look at the flags, arrays and log text left behind.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "render/bridge/tests/BridgeTestSupport.h"
#include "render/foam/FoamOptics.h"
#include "render/foam/PointSpacing.h"
#include "render/foam/tests/FoamTestSupport.h"

using foam::FresnelDielectric;
using foamtest::TestFoam;
using GlimraUtils::Vector;

TEST(FoamOptics, FresnelAgreesWithTheClosedForms)
{
    const float n = 1.33f;
    // At normal incidence the reflectance is (0.33 / 2.33)^2, about 0.02006.
    const float normal = ((n - 1) / (n + 1)) * ((n - 1) / (n + 1));
    EXPECT_NEAR(FresnelDielectric(1.0f, n), normal, 1e-5f);
    EXPECT_NEAR(FresnelDielectric(1.0f, n), 0.02006f, 1e-5f);
    // Brewster's angle: tan θ = n, the p part vanishes.
    const float c = 1.0f / std::sqrt(1.0f + n * n);
    const float s = std::sqrt(1.0f - c * c);
    // Snell's law gives the transmitted cosine. With the p part zero, the unpolarised reflectance
    // is half of rs squared, here about 0.0386.
    const float t = std::sqrt(1.0f - s * s / (n * n));
    const float rs = (c - n * t) / (c + n * t);
    EXPECT_NEAR(FresnelDielectric(c, n), rs * rs * 0.5f, 1e-6f);
    // The plain formula would land a few millionths below 1 at this cosine, so the exact
    // comparison pins a cut-off near grazing.
    EXPECT_EQ(FresnelDielectric(0.9e-6f, n), 1.0f);
    EXPECT_EQ(FresnelDielectric(0.0f, n), 1.0f);
    EXPECT_EQ(FresnelDielectric(1.0f, 1.0f), 0.0f);
    // Total internal reflection leaving the liquid reflects everything.
    EXPECT_EQ(FresnelDielectric(0.1f, 1.0f / n), 1.0f);
}

TEST(FoamOptics, RandomInt32JoinsTheHighHalvesOfTwoSteps)
{
    uint32_t state = 1;
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. From state 1 the first
    // step gives 1103527590, whose high half 16838 becomes the low half of the result.
    const uint32_t s1 = 1u * 1103515245u + 12345u;
    const uint32_t s2 = s1 * 1103515245u + 12345u;
    EXPECT_EQ(foam::RandomInt32(state), (s2 & 0xFFFF0000u) | (s1 >> 16));
    EXPECT_EQ(state, s2);
}

TEST(LCPointPool, FillsABlockExactlyBeforeTheNextOpens)
{
    foam::LCPointPool pool;
    // An allocation followed by Clear must leave no trace: the loop expects numbering to start at
    // 0 again.
    pool.Alloc(1);
    pool.Clear();
    for (int i = 0; i <= 1024; ++i)
        ASSERT_EQ(pool.Alloc(1), i);
    // Indices 0 to 1024 are 1025 entries, one more than a block holds, so index 1024 is the first
    // of the second block.
    EXPECT_EQ(pool.BlockCount(), 2);
    pool.Store(1024, foam::LCpoint{Vector(1, 2, 3), GlimraUtils::Color(4, 5, 6)});
    foam::LCpoint e{};
    ASSERT_TRUE(pool.Fetch(1024, e));
    EXPECT_EQ(e.light.g, 5.0f);
    // Index 2048 would need a third block, which was never opened.
    EXPECT_FALSE(pool.Fetch(2048, e));
}

TEST(LCPointPool, AFailedBlockGivesNoIndex)
{
    foam::LCPointPool pool;
    // A source that returns null plays the part of exhausted memory; the pool must count no block
    // for it.
    pool.SetBlockSource([]() -> foam::LCpoint* { return nullptr; });
    EXPECT_EQ(pool.Alloc(1), -1);
    EXPECT_EQ(pool.BlockCount(), 0);
}

namespace {

double SpacingOf(TestFoam& foam, bool* compact = nullptr)
{
    // The mode has to be set before the build, and the foam stays built afterwards, so callers can
    // go on to inspect it.
    foam.settings.mode = foam::RenderMode::Point;
    foam.BuildTree();
    if (compact)
        *compact = foam.settings.Has(foam::kCompactCloud);
    return foam.stepSize;
}

}  // namespace

TEST(PointSpacing, LatticeSinglePointAndPair)
{
    // The 1728 points outnumber the 1000 samples, but every lattice point has its nearest
    // neighbour at h, so any sample gives the same mean.
    TestFoam lattice;
    const float h = 0.37f;
    for (int z = 0; z < 12; ++z)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                lattice.AddPoint(Vector(x * h, y * h, z * h), 0.1f);
    bool compact = false;
    EXPECT_NEAR(SpacingOf(lattice, &compact), h, 0.01 * h);
    EXPECT_TRUE(compact);

    TestFoam single;
    single.AddPoint(Vector(3, 4, 5), 0.1f);
    EXPECT_EQ(SpacingOf(single, &compact), 1.0);
    EXPECT_TRUE(compact);

    // Every gap of a pair exceeds half the box diagonal.
    TestFoam pair;
    pair.AddPoint(Vector(0, 0, 0), 0.1f);
    pair.AddPoint(Vector(2, 0, 0), 0.1f);
    // The gap is 2 and half the diagonal is 1, so this 1 is the half diagonal, not the default of
    // a single point.
    const double s = SpacingOf(pair, &compact);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_NEAR(s, 1.0, 1e-6);
    EXPECT_FALSE(compact);

    // Here gap and half diagonal are both 0; the gap does not exceed the limit, so it counts and
    // the mean is 0.
    TestFoam twins;
    twins.AddPoint(Vector(1, 1, 1), 0.1f);
    twins.AddPoint(Vector(1, 1, 1), 0.1f);
    EXPECT_EQ(SpacingOf(twins), 0.0);
}

TEST(FoamFrame, PointModeSetsTheOpacityAndTheCacheIndices)
{
    TestFoam foam;
    // Set before the build, which is what creates one cache index per point, each starting at -1.
    foam.flags |= VolumeShader::lightCacheOn;
    foam.settings.refractiveIndex = 1.5f;
    foam.AddPoint(Vector(0, 0, 0), 0.1f);
    foam.AddPoint(Vector(0.5f, 0, 0), 0.1f);
    SpacingOf(foam);
    EXPECT_EQ(foam.settings.pointOpacity, FresnelDielectric(1.0f, 1.5f));
    ASSERT_EQ(foam.lightCacheIndices.Count(), 2);
    EXPECT_EQ(foam.lightCacheIndices[1].index, -1);
    EXPECT_TRUE(foam.Has(VolumeShader::volumeReady));
}

TEST(FoamFrame, FreeFrameDataTwiceLogsEachTime)
{
    // Declared outside the inner scope so that it still listens when the foam's destructor logs.
    bridgetest::LogCapture log;
    {
        TestFoam foam;
        foam.AddParticle(Vector(0, 0, 0), 1.0f);
        foam.BuildTree();
        EXPECT_TRUE(foam.Has(VolumeShader::volumeReady));
        foam.FreeFrameData();
        foam.FreeFrameData();
        EXPECT_EQ(foam.particles.Count(), 0);
        EXPECT_FALSE(foam.Has(VolumeShader::volumeReady));
    }
    const std::string text = log.Text();
    size_t lines = 0;
    // Only the first match must carry the zero counters; later ones are counted by their heading
    // alone.
    for (size_t at = text.find(" stats\n steps:0/0 collected prt:0/0"); at != std::string::npos;
         at = text.find(" stats\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);  // twice by hand, once by the destructor
    EXPECT_NE(text.find(" shader"), std::string::npos);
}

TEST(FoamFrame, EmptyArraysLeaveNothingToRender)
{
    TestFoam foam;
    foam.BuildTree();
    EXPECT_FALSE(foam.Has(VolumeShader::volumeReady));
    foam.settings.mode = foam::RenderMode::Point;
    foam.BuildTree();
    EXPECT_FALSE(foam.Has(VolumeShader::volumeReady));
}

TEST(FoamFrame, OnlyTheLiquidWithShadowsOffIsIgnored)
{
    TestFoam foam;
    bridgetest::SteppingBridge liquid, other;
    bridgetest::Render render;
    GlimraUtils::GlimraContext c = render.Context();
    foam.settings.liquid = &liquid;
    // Being the liquid is not enough while the flag is clear; the next two checks vary one
    // condition each.
    EXPECT_EQ(foam.IgnoresShadowsOf(liquid, c), 0);
    foam.flags |= VolumeShader::volumeListOn;
    EXPECT_EQ(foam.IgnoresShadowsOf(liquid, c), 1);
    EXPECT_EQ(foam.IgnoresShadowsOf(other, c), 0);
}

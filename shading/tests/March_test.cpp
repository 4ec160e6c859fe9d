/*
 * Marches rays through smoke of known absorption, so that the expected opacities and hit distances
 * follow from Beer-Lambert's law. MakeRecord puts a ray and its interval into a RayData;
 * MarchShade and MarchOpacity then advance that record call by call, with first = 1 to start a ray
 * and 0 to go on from the state the record keeps. FastExp is pinned down first, since its error
 * sets the tolerances of the long searches. TestIlluminator carries requests and thresholds in,
 * and call counts and light elements out. The last two tests hold the skipping of clear cells
 * against full sampling and against a brute-force distance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/FastExp.h"
#include "shading/Illuminator.h"
#include "shading/RayData.h"
#include "shading/Shade.h"
#include "shading/tests/SmokeVolume.h"
#include "shading/tests/TestIlluminator.h"

using CGlimraBridge::RayData;
using GlimraUtils::Color;
using GlimraUtils::Vector;
using shadingtest::MakeRecord;
using shadingtest::SmokeVolume;
using shadingtest::TestIlluminator;

namespace {

// Long in x because the marching rays run that way: from x = 2 the longest interval, 35, ends at x
// = 37, still inside the 40 cells, so the border never enters the expected values.
const IntPoint kGrid(40, 8, 8);
const Vector kAlongX(1.0f, 0.0f, 0.0f);
const Vector kStart(2.0f, 3.5f, 3.5f);

}  // namespace

TEST(FastExpTest, StaysWithinItsBoundOfExp)
{
    // The error is relative, so the range stops at -60, where exp is about 9e-27 and still a
    // normal float to divide by.
    double worst = 0.0;
    for (float x = -60.0f; x <= 0.0f; x += 0.001f)
        worst = std::max(worst, std::fabs(double(FastExp(x)) / std::exp(double(x)) - 1.0));
    EXPECT_LT(worst, 6.5e-5);
    // The true value underflows to 0 in a float; the approximation must level off at something
    // positive instead.
    EXPECT_GT(FastExp(-1e6f), 0.0f);
    EXPECT_GE(FastExp(std::nanf("")), 0.0f);  // defined, not a trap
}

// Just below 0 the approximation rises past 1: a step would get a negative
// opacity.
TEST(FastExpTest, NeverExceedsOneBelowZero)
{
    for (float x = -1e-4f; x <= 0.0f; x += 1e-7f)
        ASSERT_LE(FastExp(x), 1.0f) << x;
    EXPECT_EQ(FastExp(-0.0f), 1.0f);
    // exp(-1e-5) is 0.99999, but the result is held to exactly 1: the cap at 1 flattens the curve
    // just below 0, which the relative bound above still allows.
    EXPECT_EQ(FastExp(-1e-5f), 1.0f);
}

TEST(RayDataTest, SetTakesTheRayAndMeasuresTheDirection)
{
    SmokeVolume v(kGrid, 1.0f, 0.5f);
    // The direction (0, 3, 4) is deliberately not of unit length: 5 and its inverse 0.2 must be
    // measured, not assumed to be 1.
    RayData rd = MakeRecord(v.shader, kStart, Vector(0.0f, 3.0f, 4.0f), 0.5, 2.0, false);
    EXPECT_EQ(rd.flags, 0);
    EXPECT_FLOAT_EQ(rd.dirLength, 5.0f);
    EXPECT_FLOAT_EQ(rd.invDirLength, 0.2f);
    EXPECT_NEAR(rd.stepScale, 1.0f, 1e-6f);
    EXPECT_EQ(*rd.Start(), 0.5);
    rd.ClearColors();
    EXPECT_EQ(rd.color.Sum() + rd.opacity.Sum() + rd.spareColor.Sum(), 0.0f);
}

TEST(MarchShadeTest, StepOpacityFollowsBeerLambertAndTheLastStepEndsAtTheInterval)
{
    // With density 1 and a transmittance of 0.5 per cell, a step of length s has the opacity 1 -
    // 0.5^s. The interval of 1.2 cells then takes steps of 0.5, 0.5 and 0.2, the last with an
    // opacity of about 0.129.
    SmokeVolume v(kGrid, 1.0f, 0.5f);
    v.shader.stepSize = 0.5f;
    RayData rd = MakeRecord(v.shader, kStart, kAlongX, 0.0, 1.2, false);
    ASSERT_EQ(v.shader.MarchShade(rd, nullptr, 0.0f, 1), 1);
    EXPECT_NEAR(rd.opacity.g, 1.0f - std::sqrt(0.5f), 1e-4f);
    ASSERT_EQ(v.shader.MarchShade(rd, nullptr, 0.0f, 0), 1);
    ASSERT_EQ(v.shader.MarchShade(rd, nullptr, 0.0f, 0), 1);  // shortened to 0.2 cells
    EXPECT_TRUE(rd.Has(RayData::kEndReached));
    // Compared exactly: the shortened step has to land on the end of the interval itself, not on a
    // rounded sum of steps, or a sliver would remain for the next call.
    EXPECT_EQ(rd.ray.tMin, 1.2);
    EXPECT_NEAR(rd.opacity.r, 1.0f - std::pow(0.5f, 0.2f), 1e-4f);
    const Color kept = rd.opacity;
    EXPECT_EQ(v.shader.MarchShade(rd, nullptr, 0.0f, 0), 0);  // nothing left: outputs kept
    EXPECT_EQ(rd.opacity.r, kept.r);

    v.shader.flags &= ~VolumeShader::volumetricMode;  // geometry mode stops at a step past the end
    // The first step ends at 0.5; the second would end at 1.0, past 0.7, and is dropped rather
    // than shortened. The call returns 0 with the opacity cleared and the end flag unset, so a
    // loop waiting for kEndReached alone would not stop in this mode.
    RayData geo = MakeRecord(v.shader, kStart, kAlongX, 0.0, 0.7, false);
    EXPECT_EQ(v.shader.MarchShade(geo, nullptr, 0.0f, 1), 1);
    EXPECT_EQ(v.shader.MarchShade(geo, nullptr, 0.0f, 0), 0);
    EXPECT_EQ(geo.opacity.Sum(), 0.0f);
    EXPECT_FALSE(geo.Has(RayData::kEndReached));
}

TEST(MarchShadeTest, ThinStepsAreSkippedButEmissionWithoutAlphaStillCounts)
{
    SmokeVolume v(kGrid, 0.001f, 0.5f);
    v.SetEmission(2.0f);
    // A step of s cells absorbs only about 0.0007 s here, too little to be reported. With
    // noAlphaEmission the emission counts per unit length instead, so the same thin smoke gives 2
    // times the step size while its opacity stays 0.
    RayData rd = MakeRecord(v.shader, kStart, kAlongX, 0.0, 10.0, true);
    EXPECT_EQ(v.shader.MarchShade(rd, nullptr, 0.0f, 1), 0);
    v.shader.flags |= VolumeShader::noAlphaEmission;
    ASSERT_EQ(v.shader.MarchShade(rd, nullptr, 0.0f, 0), 1);
    EXPECT_EQ(rd.opacity.Sum(), 0.0f);
    EXPECT_FLOAT_EQ(rd.color.r, 2.0f * v.shader.stepSize);
}

TEST(MarchShadeTest, StochasticModeDrawsItsThresholdWithoutJitter)
{
    SmokeVolume v(kGrid, 1.0f, 0.5f);
    v.shader.flags |= VolumeShader::pmBounces;
    TestIlluminator light(Color(1, 1, 1));
    light.requests = VolumeShader::Illuminator::kCoarse;
    // Thirty cells that each halve the light let through 2^-30, about 1e-9, so a random threshold
    // is all but certain to be met before the end.
    RayData rd = MakeRecord(v.shader, kStart, kAlongX, 0.0, 30.0, true);
    for (float& m : rd.memo)
        m = std::nanf("");  // whatever the record held before must not matter
    int steps = 1;
    int hit = v.shader.MarchShade(rd, &light, 0.0f, 1);
    while (!hit && !rd.Has(RayData::kEndReached)) {
        hit = v.shader.MarchShade(rd, &light, 0.0f, 0);
        ++steps;
    }
    ASSERT_EQ(hit, 1);
    // Any comparison with NaN is false, so this also fails if the first call left either entry as
    // it was filled above. A hit in this mode is total: the opacity is 1, not the fraction of one
    // step.
    EXPECT_GE(rd.memo[0], rd.memo[1]);
    EXPECT_EQ(rd.opacity.r, 1.0f);
    EXPECT_LT(steps, 60);
}

// A transmittance query on a coarse ray never ends at random: with
// "pmbounces" on, what passes is Beer-Lambert's smooth fraction, not all
// or nothing.
TEST(MarchShadeTest, CoarseTransmittanceQueriesPassBeerLambert)
{
    SmokeVolume v(kGrid, 1.0f, 0.5f);
    v.shader.flags |= VolumeShader::pmBounces | VolumeShader::jitterOn;
    TestIlluminator light(Color(1, 1, 1));
    light.requests = VolumeShader::Illuminator::kCoarse | VolumeShader::Illuminator::kSecondaryRay;
    for (int ray = 0; ray < 20; ++ray) {
        RayData rd = MakeRecord(v.shader, kStart, kAlongX, 0.0, 3.0, false);
        double passed = 1.0;
        // Only a call that returns nonzero has an opacity to count. One that returns 0 may leave
        // the previous step's value in the record, and multiplying by it would absorb twice. Three
        // cells at one half each give 0.125.
        for (int first = 1; !rd.Has(RayData::kEndReached); first = 0)
            if (v.shader.MarchShade(rd, &light, 0.0f, first))
                passed *= 1.0 - rd.opacity.g;
        ASSERT_NEAR(passed, 0.125, 0.125 * 1e-3) << ray;
    }
}

// A scatterer of black colour gives no raw light, not 0/0.
TEST(MarchShadeTest, BlackScattererGivesZeroRawLight)
{
    SmokeVolume v(kGrid, 1.0f, 0.5f);
    // With the cache on, the light would be asked for at surrounding cell centres; off, the one
    // shaded step makes exactly one call.
    v.shader.flags &= ~VolumeShader::lightCacheOn;
    TestIlluminator light(Color(1, 1, 1));
    light.requests = VolumeShader::Illuminator::ElementBit(2) | VolumeShader::Illuminator::ElementBit(3) |
                     VolumeShader::Illuminator::kSecondaryRay;
    RayData rd = MakeRecord(v.shader, kStart, kAlongX, 0.0, 10.0, true);
    ASSERT_EQ(v.shader.MarchShade(rd, &light, 0.0f, 1), 1);
    EXPECT_EQ(light.calls, 1);
    // Element 3 is 0 for the black scatterer, so an element 2 found by dividing by it would be
    // NaN.
    EXPECT_EQ(light.elements[3].r, 0.0f);
    EXPECT_FALSE(std::isnan(light.elements[2].g));
}

namespace {

// The fresh threshold search along +x from t = 0 with threshold u.
double SearchFrom(SmokeVolume& v, RayData& rd, float u, int first, TestIlluminator& light)
{
    light.threshold = u;
    rd.ray.tMin = 0.0;
    return v.shader.MarchOpacity(rd, light, 0.0f, first) ? rd.ray.tMin : -1.0;
}

}  // namespace

TEST(MarchOpacityTest, ThresholdHitLiesWhereTheTransmittanceFallsBelowIt)
{
    const float density = 0.2f;
    SmokeVolume v(kGrid, density, 0.5f);
    v.shader.stepSize = 0.05f;
    const double sigma = density * std::log(2.0);
    TestIlluminator light(Color(1, 1, 1));
    for (float u : {0.9f, 0.6f, 0.3f}) {
        RayData rd = MakeRecord(v.shader, kStart, kAlongX, 0.0, 35.0, false);
        const double t = SearchFrom(v, rd, u, 1, light);
        ASSERT_GT(t, 0.0) << u;
        const double expected = -std::log(u) / sigma;
        // FastExp's bias over ~170 steps shifts the transmittance by < 1 %.
        EXPECT_LE(std::exp(-sigma * t), u * 1.01) << u;
        // Together with the line above, this brackets the crossing: at t the transmittance is
        // below u, one step earlier it was still above. For u = 0.3 the crossing lies at 1.204 /
        // 0.1386, about 8.7 cells.
        EXPECT_GT(std::exp(-sigma * (t - v.shader.stepSize)), u * 0.99) << u;
        EXPECT_NEAR(t, expected, v.shader.stepSize + 0.01 / sigma) << u;
    }
    // A threshold of 0 is never reached in a finite slab.
    RayData rd = MakeRecord(v.shader, kStart, kAlongX, 0.0, 35.0, false);
    // Over 35 cells at density 0.2 a fraction of 0.5^7, about 0.008, still passes.
    EXPECT_LT(SearchFrom(v, rd, 0.0f, 1, light), 0.0);
}

TEST(MarchOpacityTest, ResumedSearchLandsNearAFreshOne)
{
    const float density = 0.2f;
    SmokeVolume v(kGrid, density, 0.5f);
    v.shader.stepSize = 0.05f;
    const double sigma = density * std::log(2.0);
    TestIlluminator light(Color(1, 1, 1));
    // The second threshold of each pair is the lower one, so the resumed search has to go beyond
    // the first hit.
    const float pairs[][2] = {{0.75f, 0.55f}, {0.5f, 0.31f}, {0.35f, 0.12f}, {0.95f, 0.93f}};
    for (const auto& pair : pairs) {
        RayData resumed = MakeRecord(v.shader, kStart, kAlongX, 0.0, 35.0, false);
        ASSERT_GT(SearchFrom(v, resumed, pair[0], 1, light), 0.0);
        // Finds the lowest checkpoint recorded above the new threshold's tenth. For 0.93, k is 9,
        // the loop body never runs and the level stays 10.
        const int k = int(10.0f * pair[1]);
        int level = 10;  // the checkpoint the resumed search starts from
        for (int j = 9; j > k; --j)
            if (resumed.memo[j] > 0.0f)
                level = j;
        RayData fresh = MakeRecord(v.shader, kStart, kAlongX, 0.0, 35.0, false);
        const double tFresh = SearchFrom(v, fresh, pair[1], 1, light);
        const double tResumed = SearchFrom(v, resumed, pair[1], 0, light);
        // Besides one step, the tolerance allows the checkpoint a transmittance error of 0.1 /
        // level. At level 8 that is ln(1.0125) / sigma, about 0.09 cells.
        EXPECT_NEAR(tResumed, tFresh, v.shader.stepSize + std::log(1.0 + 0.1 / level) / sigma + 1e-6) << pair[1];
    }
}

// Clear air, smoke that absorbs nothing, is passed without sampling it: a
// transmittance ray gets the very transmittance it got stepping through
// and sampling every cell, jittered or not, with emission per unit length
// or without, through pockets of smoke and out of them.
TEST(MarchShadeTest, ClearAirPassesAsSamplingItWould)
{
    const IntPoint n(40, 12, 12);
    for (bool jitter : {false, true})
        for (bool emission : {false, true}) {
            SCOPED_TRACE(testing::Message() << "jitter " << jitter << " emission " << emission);
            SmokeVolume v(n, 0.0f, 0.5f);
            for (int x = 10; x < 14; ++x)
                for (int y = 2; y < 10; ++y)
                    v.At(x, y, 5) = 0.7f;
            v.At(25, 6, 6) = 1.0f;
            v.At(30, 4, 7) = 1e-3f;
            if (jitter)
                v.shader.flags |= VolumeShader::jitterOn;
            if (emission) {
                v.SetEmission(0.3f);
                v.shader.flags |= VolumeShader::noAlphaEmission;
            }
            // Has to follow the writes to the cells, since the reaches are worked out from their
            // contents.
            v.shader.FindClearCells();
            ASSERT_FALSE(v.shader.clearCells.empty());
            VolumeShader* list[1] = {&v.shader};
            const auto transmittances = [&](bool clearOn) {
                if (!clearOn) {
                    v.shader.clearCells.clear();
                    v.shader.clearCellsOf = nullptr;
                }
                // Built anew for each pass, so its seed starts the same in both and jittered rays
                // can be compared exactly.
                TestIlluminator light(Color(1, 1, 1));
                std::vector<Color> alphas;
                for (int ray = 0; ray < 40; ++ray) {
                    light.requests = VolumeShader::Illuminator::kCoarse | VolumeShader::Illuminator::kSecondaryRay;
                    const Vector from(0.5f + 0.3f * float(ray % 5), 1.0f + 0.25f * float(ray), 5.3f);
                    const Vector to(39.0f - 0.7f * float(ray % 7), 10.5f - 0.2f * float(ray),
                                    6.0f + 0.1f * float(ray % 3));
                    Color alpha;
                    EXPECT_EQ(Shade(from, to, nullptr, alpha, &light, 0.0f, list, 1), 1);
                    alphas.push_back(alpha);
                }
                return alphas;
            };
            // The order matters: the second call empties the clear cells for good, so swapping the
            // two would compare sampling with itself.
            const std::vector<Color> passed = transmittances(true), sampled = transmittances(false);
            bool someAbsorbed = false;
            for (size_t i = 0; i < passed.size(); ++i) {
                EXPECT_EQ(passed[i].r, sampled[i].r) << i;
                EXPECT_EQ(passed[i].g, sampled[i].g) << i;
                someAbsorbed = someAbsorbed || sampled[i].g > 0.0f;
            }
            // Guards against an empty success: if every ray missed the pockets, the equalities
            // above would hold without testing anything.
            EXPECT_TRUE(someAbsorbed);
        }
}

// A clear cell's reach promises clear air: every cell nearer than the reach
// (in the largest coordinate difference) is clear, and the reach is that
// distance to the nearest smoke unless capped; the grid's outside counts
// as clear.
TEST(MarchShadeTest, ClearReachStaysInClearAir)
{
    const IntPoint n(30, 20, 16);
    SmokeVolume v(n, 0.0f, 0.5f);
    const int pockets[][3] = {{3, 4, 5}, {15, 10, 8}, {16, 10, 8}, {29, 0, 0}, {22, 17, 2}, {8, 19, 15}};
    for (const auto& c : pockets)
        v.At(c[0], c[1], c[2]) = 0.6f;
    v.shader.FindClearCells();
    ASSERT_EQ(v.shader.clearCells.size(), v.transparency.size());
    // The cap is read from the result instead of being fixed here; at 5 or more it leaves room for
    // uncapped reaches to be checked.
    const int cap = *std::max_element(v.shader.clearCells.begin(), v.shader.clearCells.end());
    EXPECT_GE(cap, 5);
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x) {
                int nearest = 1 << 20;
                for (const auto& c : pockets)
                    nearest = std::min(nearest, std::max({std::abs(x - c[0]), std::abs(y - c[1]), std::abs(z - c[2])}));
                const int reach = v.shader.clearCells[size_t(x + n.x * (y + n.y * z))];
                // Equality checks both sides: a longer reach could jump over smoke, a shorter one
                // would waste steps. Smoke cells get 0. Cell (0, 0, 0) lies max(3, 4, 5) = 5 from
                // the nearest pocket and must get 5 although it touches the border.
                ASSERT_TRUE(reach == std::min(nearest, cap)) << x << " " << y << " " << z << " reach " << reach;
            }
}

/*
 * Feeds source samples into a small grid and checks how much of them each cell takes. InjectAt
 * spreads a sample over the cells around a position, ApplySample applies it to one cell with a
 * given amount, and VaryVelocity disturbs a velocity held by the caller. Expected values are
 * worked out by hand from dt, the strength and the fractions of the position. The fixture gives
 * each case a newly laid grid, so cases share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;
using GlimraUtils::Vector;

// Bit 2 is smoke and bits 7 to 9 are the colours, the same numbers that index the channel arrays.
constexpr uint32_t kSmokeColour = (1u << 2) | (1u << 7) | (1u << 8) | (1u << 9);

// The member size is set before the constructor body runs, so LayGrid can use it there. A dt of 1
// lets a case leave the step out of its arithmetic.
class SourceInjection : public ::testing::Test {
protected:
    SourceInjection()
    {
        core.dt = 1.0f;
        LayGrid(core, size, kSmokeColour);
    }

    int At(int x, int y, int z) const { return IntPoint(x, y, z).LinearIndex(size); }

    std::vector<CELL> Cells() const { return std::vector<CELL>(core.cells, core.cells + core.CellCount()); }

    // Compares the raw bytes of the cells, so even a changed sign of zero counts. The channel
    // arrays lie outside the cells and are not covered.
    static bool SameCells(const std::vector<CELL>& a, const CFluidCore& core)
    {
        return std::memcmp(a.data(), core.cells, a.size() * sizeof(CELL)) == 0;
    }

    // A liquid-free sample carrying only a temperature.
    static SourceSample Heat(float kelvin, float strength)
    {
        SourceSample s{};
        s.mask = 1u << 1;
        s.values[1] = kelvin;
        s.strength = strength;
        return s;
    }

    CFluidCore core{nullptr};
    const IntPoint size{6, 6, 6};
};

TEST_F(SourceInjection, StrengthZeroChangesNothing)
{
    const std::vector<CELL> before = Cells();
    core.InjectAt(Vector(2.5f, 2.5f, 2.5f), Heat(600, 0.0f), false);
    // InjectAt takes its strength from the sample, while ApplySample gets the amount as an
    // argument; here that argument is 0 although the sample says 1.
    core.ApplySample(At(1, 1, 1), Heat(600, 1.0f), 0.0f, true);
    EXPECT_TRUE(SameCells(before, core));
}

TEST_F(SourceInjection, IntegerPositionTouchesOneCellAtFullStrength)
{
    const std::vector<CELL> before = Cells();
    // All three fractions are 0, so seven of the eight corner weights vanish and the whole 2.5
    // lands in one cell.
    core.InjectAt(Vector(2, 3, 4), Heat(300, 2.5f), false);
    for (int i = 0; i < int(core.CellCount()); ++i)
        EXPECT_EQ(core.cells[i].volume, i == At(2, 3, 4) ? 2.5f : 0.0f) << i;
    EXPECT_EQ(before[size_t(At(0, 0, 0))].volume, 0.0f);
}

TEST_F(SourceInjection, EightWeightsSumToTheStrength)
{
    core.InjectAt(Vector(2.3f, 3.6f, 1.1f), Heat(300, 4.0f), false);
    double sum = 0.0;
    int touched = 0;
    for (int i = 0; i < int(core.CellCount()); ++i) {
        sum += core.cells[i].volume;
        touched += core.cells[i].volume != 0.0f ? 1 : 0;
    }
    EXPECT_EQ(touched, 8);
    EXPECT_NEAR(sum, 4.0, 1e-5);
    // The fractions are 0.3, 0.6 and 0.1. The low corner weighs 0.7 * 0.4 * 0.9 = 0.252 and gets
    // 1.008; the opposite one weighs 0.018 and gets 0.072.
    EXPECT_NEAR(core.cells[At(2, 3, 1)].volume, 4.0 * 0.7 * 0.4 * 0.9, 1e-5);
    EXPECT_NEAR(core.cells[At(3, 4, 2)].volume, 4.0 * 0.3 * 0.6 * 0.1, 1e-5);
}

TEST_F(SourceInjection, FractionBelowZeroWeighsNegativelyAndMinusOneDoesNothing)
{
    // Cut toward zero, -0.25 gives cell 0 with a fraction of -0.25. The weights are then 1 + 0.25
    // and -0.25, which still sum to 1.
    core.InjectAt(Vector(-0.25f, 2, 2), Heat(300, 1.0f), false);
    EXPECT_FLOAT_EQ(core.cells[At(0, 2, 2)].volume, 1.25f);
    EXPECT_FLOAT_EQ(core.cells[At(1, 2, 2)].volume, -0.25f);

    const std::vector<CELL> before = Cells();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Cells run from 0 to 5, so -1 and 6 are the first whole positions outside. 1e30, NaN and
    // infinity have no int value, so they have to be judged as floats.
    for (const Vector& p : {Vector(-1.0f, 2, 2), Vector(-3.5f, 2, 2), Vector(2, 6.0f, 2), Vector(2, 2, 1e30f),
                            Vector(nan, 2, 2), Vector(2, -1e30f, 2), Vector(2, 2, std::numeric_limits<float>::infinity())})
        core.InjectAt(p, Heat(300, 1.0f), false);
    EXPECT_TRUE(SameCells(before, core));
}

TEST_F(SourceInjection, PercentageAndRateRules)
{
    struct Case {
        bool percentage;
        float x, dt;
        float expectedT;       // from T = 1 toward 2 (600 K)
        float expectedVolume;  // from 0
    };
    // In the second rate row dt x is 0.25 * 4 = 1, so T closes half its gap as in the row before,
    // yet the volume gains x = 4 and not dt x.
    const Case cases[] = {
        {true, 100.0f, 0.37f, 2.0f, 0.0f},  // replaces at any step
        {true, 50.0f, 1.0f, 1.5f, 0.0f},    // closes half a second's gap
        {true, -1.0f, 0.1f, 2.0f, 0.0f},    // below 0: replaces
        {false, 1.0f, 1.0f, 1.5f, 1.0f},    // dt x = 1: half, and x into the volume
        {false, 4.0f, 0.25f, 1.5f, 4.0f},
        {false, -2.0f, 1.0f, 1.0f, -2.0f},  // a negative rate touches the volume alone
    };
    for (const Case& c : cases) {
        CELL& cell = core.cells[At(1, 1, 1)];
        cell.T = 1.0f;
        cell.volume = 0.0f;
        core.dt = c.dt;
        // The sample's own strength is 0, which shows that the passed amount alone decides.
        core.ApplySample(At(1, 1, 1), Heat(600, 0.0f), c.x, c.percentage);
        EXPECT_NEAR(cell.T, c.expectedT, 1e-6) << c.percentage << " " << c.x;
        EXPECT_FLOAT_EQ(cell.volume, c.expectedVolume) << c.percentage << " " << c.x;
    }
}

TEST_F(SourceInjection, ForcedPercentageGivesEveryCornerTheValuesUnweighted)
{
    // With weights, the fractions 0.5, 0.25 and 0.75 would give the corners different shares.
    // Unweighted, 100 percent brings all eight to 900 K, which is T = 3 in units of 300 K.
    core.InjectAt(Vector(1.5f, 1.25f, 1.75f), Heat(900, 100.0f), true);
    for (int corner = 0; corner < 8; ++corner)
        EXPECT_FLOAT_EQ(core.cells[At(1 + (corner & 1), 1 + ((corner >> 1) & 1), 1 + (corner >> 2))].T, 3.0f);
    EXPECT_FLOAT_EQ(core.cells[At(3, 1, 1)].T, 1.0f);
    // A solid corner keeps its values.
    core.cells[At(3, 3, 3)].solid |= 1;
    core.InjectAt(Vector(3, 3, 3), Heat(900, 100.0f), true);
    EXPECT_FLOAT_EQ(core.cells[At(3, 3, 3)].T, 1.0f);
}

TEST_F(SourceInjection, ColourFollowsSmokeUnlessTheArraysCarryTextureCoordinates)
{
    const int cell = At(2, 2, 2);
    SourceSample s{};
    s.mask = kSmokeColour;
    s.values[2] = 1.0f;
    s.values[7] = 1.0f;
    float* smoke = core.channels[CFluidCore::kStateSet][2];
    float* red = core.channels[CFluidCore::kStateSet][7];
    core.dt = 1.0f;
    // a = 0.5: d = 0.5 g + 0.5 s, h = 0.5 s / d.
    smoke[cell] = 3.0f;
    red[cell] = 0.0f;
    core.ApplySample(cell, s, 50.0f, true);
    // Here d = 0.5 * 3 + 0.5 * 1 = 2 and h = 0.5 / 2, so red moves a quarter of the way from 0 to
    // 1.
    EXPECT_NEAR(red[cell], 0.5f * 1.0f / (0.5f * 3.0f + 0.5f * 1.0f), 1e-6);
    EXPECT_FLOAT_EQ(smoke[cell], 2.0f);

    // With this flag the arrays hold texture coordinates, so the smoke already there no longer
    // weighs in: red moves by the plain share, 0.5.
    core.outputFlags.Set(OutputFlag::kWaveletData);
    smoke[cell] = 3.0f;
    red[cell] = 0.0f;
    core.ApplySample(cell, s, 50.0f, true);
    EXPECT_FLOAT_EQ(red[cell], 0.5f);
}

class VaryVelocity : public SourceInjection {
protected:
    SourceSample Varied(float s) const
    {
        SourceSample sample{};
        sample.variation = s;
        return sample;
    }
};

TEST_F(VaryVelocity, SlowVelocityIsLeftAlone)
{
    // Two separate reasons to do nothing: a speed of 0.03 is too low, and for w, whose speed is 5,
    // the variation of 1e-7 is too small.
    float v[3] = {0.03f, 0.0f, 0.0f};
    core.VaryVelocity(At(1, 1, 1), Varied(1.0f), v);
    EXPECT_EQ(v[0], 0.03f);
    EXPECT_EQ(v[1], 0.0f);
    float w[3] = {3.0f, 4.0f, 0.0f};
    core.VaryVelocity(At(1, 1, 1), Varied(1e-7f), w);
    EXPECT_EQ(w[0], 3.0f);
}

TEST_F(VaryVelocity, RepeatsPerBlockAndTimeAndTurnsAcrossWithinBounds)
{
    const float s = 0.8f;
    const float base[3] = {3.0f, -4.0f, 12.0f};  // L = 13
    const float length = 13.0f;
    int changed = 0;
    for (double t : {0.0, 0.37, 5.1}) {
        core.state.time = t;
        for (int cell = 0; cell < int(core.CellCount()); ++cell) {
            float v[3] = {base[0], base[1], base[2]};
            core.VaryVelocity(cell, Varied(s), v);
            const float d[3] = {v[0] - base[0], v[1] - base[1], v[2] - base[2]};
            const float dot = d[0] * base[0] + d[1] * base[1] + d[2] * base[2];
            // The added velocity must stand at a right angle to the base, so their dot product is
            // 0 up to rounding. Its length may reach s / 2 * L = 0.4 * 13 = 5.2.
            EXPECT_LT(std::fabs(dot), 1e-5f * length * length) << cell;
            EXPECT_LE(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), s / 2 * length * 1.0001f);
            changed += d[0] != 0.0f ? 1 : 0;
            // The same block (cells x and x ^ 1 with even x), the same time.
            const IntPoint at = CellFromIndex(cell, size);
            float u[3] = {base[0], base[1], base[2]};
            // Flipping the lowest bit pairs 0 with 1, 2 with 3 and 4 with 5; the even grid width
            // keeps the twin inside.
            const IntPoint twin((at.x ^ 1), at.y, at.z);
            core.VaryVelocity(twin.LinearIndex(size), Varied(s), u);
            EXPECT_EQ(std::memcmp(u, v, sizeof u), 0) << cell;
        }
    }
    // An unchanged velocity would satisfy all the bounds above, so at least one cell has to
    // differ.
    EXPECT_GT(changed, 0);
}

TEST_F(VaryVelocity, BlocksStayWithThePlaceWhenTheGridGrows)
{
    float before[3] = {0.0f, 5.0f, 0.0f};
    core.VaryVelocity(At(2, 2, 2), Varied(0.5f), before);
    // Two cells added on the low x side move old cell 2 to index 4. Taking the offset off again
    // gives the same block, and so the same disturbance.
    core.expansionOffsets[0] = 2;
    float after[3] = {0.0f, 5.0f, 0.0f};
    core.VaryVelocity(At(4, 2, 2), Varied(0.5f), after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "solver/stages/Randomizer.h"
#include "solver/tests/ThreadParity.h"

namespace {

using namespace stagetest;

// A grid of unit velocities at time t, amount 1, dt 0.04 (scale 2).
void LayRandomized(CFluidCore& core, const IntPoint& size, double time, float dynamics = 1.0f)
{
    core.params.randomizerAmount = 1.0f;
    core.params.randomizerFrequency = dynamics;
    core.dt = 0.04f;
    core.state.time = time;
    LayGrid(core, size);
    for (int c = 0; c < int(core.CellCount()); ++c)
        core.cells[c].vx = core.cells[c].vy = core.cells[c].vz = 1.0f;
}

// The factor each cell's velocity was scaled by.
std::vector<float> Factors(const IntPoint& size, double time, float dynamics = 1.0f, int offsetX = 0)
{
    CFluidCore core(nullptr);
    core.expansionOffsets[0] = offsetX;
    LayRandomized(core, size, time, dynamics);
    Randomize(core, -1);
    std::vector<float> factors;
    for (int c = 0; c < int(core.CellCount()); ++c) {
        EXPECT_EQ(core.cells[c].vx, core.cells[c].vy);
        EXPECT_EQ(core.cells[c].vx, core.cells[c].vz);
        factors.push_back(core.cells[c].vx);
    }
    return factors;
}

// val = (w - 0.5) x scale with w uniform in [0, 1): the factor 1 - val lies
// in (0, 2] and averages 1.
TEST(Randomizer, FactorsLieInTheirRangeAndAverageOne)
{
    const std::vector<float> f = Factors(IntPoint(12, 10, 10), 3.25);
    double sum = 0.0;
    for (float x : f) {
        ASSERT_GT(x, 0.0f);
        ASSERT_LE(x, 2.0f);
        sum += x;
    }
    EXPECT_NEAR(sum / double(f.size()), 1.0, 0.06);
}

// Each cell rides a sawtooth at its own rate between 0.66 and 1.5 cycles per
// second per unit of Dynamics: over a short time the factor falls at that
// rate times the scale, unless the tooth wrapped.
TEST(Randomizer, EachCellDriftsAtARateWithinTheDynamicsBand)
{
    const float dynamics = 2.0f, scale = 2.0f, dt = 0.01f;
    const IntPoint size(10, 10, 6);
    const std::vector<float> a = Factors(size, 5.0, dynamics);
    const std::vector<float> b = Factors(size, 5.0 + dt, dynamics);
    int wrapped = 0;
    for (size_t c = 0; c < a.size(); ++c) {
        float rate = (a[c] - b[c]) / (scale * dt);
        if (rate < 0.0f) {
            rate += 1.0f / dt;
            ++wrapped;
        }
        EXPECT_GE(rate, 0.66f * dynamics * 0.999f) << "cell " << c;
        EXPECT_LE(rate, 1.5f * dynamics * 1.001f) << "cell " << c;
    }
    EXPECT_LT(wrapped, int(a.size()) / 10);
}

TEST(Randomizer, SameTimeSameFactorsAndDynamicsZeroStandsStill)
{
    const IntPoint size(8, 6, 5);
    EXPECT_EQ(Factors(size, 1.7), Factors(size, 1.7));
    EXPECT_NE(Factors(size, 1.7), Factors(size, 1.9));
    EXPECT_EQ(Factors(size, 0.0, 0.0f), Factors(size, 7.3, 0.0f));
}

// After the grid grew by 5 cells on the -x side the old x = 0 is x = 5 and
// keeps its random values.
TEST(Randomizer, ValuesStayWithTheirPlaceWhenTheGridGrows)
{
    const std::vector<float> old = Factors(IntPoint(6, 4, 3), 2.5);
    const std::vector<float> grown = Factors(IntPoint(11, 4, 3), 2.5, 1.0f, 5);
    int distinct = 0;
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const float was = old[size_t(IntPoint(x, y, z).LinearIndex(IntPoint(6, 4, 3)))];
                EXPECT_EQ(grown[size_t(IntPoint(x + 5, y, z).LinearIndex(IntPoint(11, 4, 3)))], was);
                distinct += was != old[0];
            }
    EXPECT_GT(distinct, 60);
}

// Each cell's expansion is matched by the contraction of its six neighbours:
// on a grid where every neighbour lies inside, the volume sums to zero.
TEST(Randomizer, InjectionIsBalancedByTheNeighbours)
{
    CFluidCore core(nullptr);
    core.modeFlags.Set(ModeFlag::kRandomInjection);
    core.params.wrapMask = 0x3f;
    LayRandomized(core, IntPoint(8, 7, 6), 4.0);
    Randomize(core, -1);
    double sum = 0.0, magnitude = 0.0;
    for (int c = 0; c < int(core.CellCount()); ++c) {
        sum += core.cells[c].volume;
        magnitude += std::fabs(core.cells[c].volume);
        EXPECT_EQ(core.cells[c].vx, 1.0f) << "injection leaves the velocity";
    }
    EXPECT_GT(magnitude, 1.0);
    EXPECT_NEAR(sum, 0.0, 1e-5 * magnitude);
}

TEST(Randomizer, LiquidModeRandomizesOnlyAir)
{
    CFluidCore core(nullptr);
    core.params.liquidMode = 1;
    LayRandomized(core, IntPoint(8, 6, 4), 1.1);
    for (int c = 0; c < int(core.CellCount()); ++c)
        core.cells[c].T = c % 3 == 0 ? 0.5f : c % 3 == 1 ? 0.01f : 0.0f;
    Randomize(core, -1);
    for (int c = 0; c < int(core.CellCount()); ++c)
        EXPECT_EQ(core.cells[c].vx != 1.0f, c % 3 == 2) << "cell " << c;
}

TEST(Randomizer, SameBitsForAnyThreadCount)
{
    struct Case {
        IntPoint size;
        int wrapMask;
        bool injection;
    };
    const Case cases[] = {
        {IntPoint(13, 7, 9), 0x09, true},
        {IntPoint(5, 6, 21), 0x24, true},
        {IntPoint(6, 17, 5), 0, false},
    };
    for (const Case& k : cases) {
        ExpectSameBitsForAnyThreadCount(
            [&](CFluidCore& core) {
                core.modeFlags.Assign(ModeFlag::kRandomInjection, k.injection);
                core.params.wrapMask = k.wrapMask;
                LayRandomized(core, k.size, 0.9);
                for (int c = 0; c < int(core.CellCount()); ++c)
                    core.cells[c].volume = Pattern(c);
                for (int c = 11; c < int(core.CellCount()); c += 29)
                    core.AddSolidMark(c);
            },
            [](CFluidCore& core, int thread) { Randomize(core, thread); });
    }
}

}  // namespace

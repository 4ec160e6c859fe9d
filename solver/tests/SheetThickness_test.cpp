/*
 * Checks the stage that marks cells lying in a thin layer of air or liquid, with a mark that falls
 * as the layer gets thicker. Layers writes a liquid fraction that varies with z alone, Measure
 * runs the stage on the calling thread and copies the marks out of frameT, and AtZ reads one
 * column of them. The last test runs the stage on several threads and compares the results bit for
 * bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "solver/stages/SheetThickness.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;

const IntPoint kSize{6, 5, 24};

// A layer stack: the liquid fraction by z, the same over every x and y.
void Layers(CFluidCore& core, const std::vector<float>& liquid)
{
    core.params.liquidMode = 1;
    LayGrid(core, kSize);
    for (int i = 0; i < int(core.CellCount()); ++i) {
        const int z = i / (kSize.x * kSize.y);
        // Heights past the end of the list repeat its last value, so a list ending in 0 has open
        // air up to the top and one ending in 1 has liquid.
        core.cells[i].T = z < int(liquid.size()) ? liquid[size_t(z)] : liquid.back();
    }
}

std::vector<float> Measure(CFluidCore& core, int mode)
{
    SheetThickness(core, -1, nullptr, mode);
    std::vector<float> out;
    for (int i = 0; i < int(core.CellCount()); ++i)
        out.push_back(core.cells[i].frameT);
    return out;
}

float AtZ(const std::vector<float>& v, int z) { return v[size_t(IntPoint(2, 2, z).LinearIndex(kSize))]; }

// Where linear interpolation between a and a + 1 reaches the threshold.
float Crossing(float fa, float fb, float th) { return (th - fa) / (fb - fa); }

// The air above the pool has a surface below it but none above, so there is no span to measure.
TEST(SheetThickness, FlatPoolUnderOpenAirGetsNoMarks)
{
    CFluidCore core(nullptr);
    Layers(core, {1, 1, 1, 1, 1, 0.5f, 0});
    for (float v : Measure(core, SheetMode::kAir))
        ASSERT_EQ(v, 0.0f);
}

TEST(SheetThickness, ThinAirPocketIsMarkedByItsSpan)
{
    CFluidCore core(nullptr);
    Layers(core, {1, 1, 1, 1, 1, 0.5f, 0.5f, 1});
    const std::vector<float> v = Measure(core, SheetMode::kAir);
    // Air fraction 0, 0.5, 0.5, 0 across z = 4..7: the surfaces sit where it
    // crosses 0.09 on either side; the bisection finds them to 1/16 cell.
    const float low = 4.0f + Crossing(0.0f, 0.5f, 0.09f);
    const float high = 7.0f - Crossing(0.0f, 0.5f, 0.09f);
    // The crossings lie 0.18 cells in from z = 4 and z = 7, at 4.18 and 6.82. The span of 2.64
    // gives a mark of 0.736 and an expected value of about 0.427.
    const float mark = 1.0f - 0.1f * (high - low);
    // Each surface may be off by 1/16 cell, so the span may be off by 0.125, and the tolerance
    // carries that through the same factors.
    for (int z : {5, 6})
        EXPECT_NEAR(AtZ(v, z), mark * 1.16f * 0.5f, 0.1f * 0.125f * 0.58f) << z;
    for (int z : {3, 4, 7, 8})
        EXPECT_EQ(AtZ(v, z), 0.0f) << z;
}

TEST(SheetThickness, SpanOfTenCellsMarksNothing)
{
    CFluidCore core(nullptr);
    // The surfaces lie at 2.18 and 12.82, a span of 10.64, for which 1 - 0.1 * span is already
    // below zero.
    Layers(core, {1, 1, 1, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1});
    for (float v : Measure(core, SheetMode::kAir))
        ASSERT_EQ(v, 0.0f);
}

TEST(SheetThickness, StrongSurfaceNarrowsTheBand)
{
    for (int strong : {0, 1}) {
        CFluidCore core(nullptr);
        // A liquid fraction of 0.8 leaves 0.2 air, enough for a mark normally but not with
        // strongSurface set.
        Layers(core, {1, 1, 1, 1, 1, 0.8f, 0.8f, 1});
        core.params.strongSurface = strong;
        const std::vector<float> v = Measure(core, SheetMode::kAir);
        if (strong)
            EXPECT_EQ(AtZ(v, 5), 0.0f);
        else
            EXPECT_GT(AtZ(v, 5), 0.1f);
    }
}

TEST(SheetThickness, LiquidModeMarksAThinSheet)
{
    CFluidCore core(nullptr);
    Layers(core, {0, 0, 0, 0, 0, 0.5f, 0.5f, 0});
    const std::vector<float> v = Measure(core, SheetMode::kLiquid);
    EXPECT_GT(AtZ(v, 5), 0.3f);
    // The stack is symmetric about the middle of the sheet, so both cells must get exactly the
    // same mark.
    EXPECT_EQ(AtZ(v, 5), AtZ(v, 6));
}

std::vector<float> Threaded(int threads, bool intoArray)
{
    StageHost run;
    run.solver->params.liquidMode = 1;
    run.solver->params.wrapMask = 0x09;
    LayGrid(*run.solver, IntPoint(13, 9, 11));
    for (int i = 0; i < int(run.solver->CellCount()); ++i)
        run.solver->cells[i].T = std::min(1.0f, Pattern(i) / 8.0f);
    std::vector<float> out(size_t(run.solver->CellCount()), 5.0f);
    run.solver->body = [&](StageSolver& s, int t) {
        SheetThickness(s, t, intoArray ? out.data() : nullptr, SheetMode::kAir);
        s.BarrierAndTestStop();
    };
    EXPECT_TRUE(run.Run(threads));
    // Marks not sent to the array are read from the cells, so both forms return the same kind of
    // list.
    if (!intoArray)
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = run.solver->cells[i].frameT;
    return out;
}

TEST(SheetThickness, MarksDoNotDependOnTheThreadCount)
{
    for (bool intoArray : {false, true}) {
        const std::vector<float> one = Threaded(1, intoArray);
        // Comparing runs that marked nothing would prove nothing.
        EXPECT_GT(*std::max_element(one.begin(), one.end()), 0.0f);
        for (int threads : {3, 8}) {
            const std::vector<float> many = Threaded(threads, intoArray);
            EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0) << threads;
        }
    }
}

}  // namespace

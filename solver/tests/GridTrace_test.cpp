#include <gtest/gtest.h>

#include <cmath>

#include "solver/stages/AdvectionKernels.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;

void Uniform(CFluidCore& core, float vx, float vy, float vz)
{
    for (int i = 0; i < int(core.CellCount()); ++i) {
        core.cells[i].vx = vx;
        core.cells[i].vy = vy;
        core.cells[i].vz = vz;
    }
}

bool Blocked(const CFluidCore& core, int cell)
{
    return (core.cells[cell].neighbours & CELL::kAdvectionMark) != 0;
}

TEST(GridTrace, SolidNormalPointsAwayFromAtLeastTwoClosedSides)
{
    struct Case {
        uint16_t closed;  // sides, bit 0 = -x
        bool found;
        float n[3];
    };
    const float h = 0.7071068f;
    const Case cases[] = {
        {0x01, false, {}},                // one closed side
        {0x03, true, {h, h, 0.0f}},       // -x and -y
        {0x09, false, {}},                // -x and +x cancel
        {0x38, true, {-0.57735026f, -0.57735026f, -0.57735026f}},
        {0x3f, false, {}},                // nothing open
    };
    for (const Case& c : cases) {
        CFluidCore core(nullptr);
        LayGrid(core, IntPoint(3, 3, 3));
        const int centre = IntPoint(1, 1, 1).LinearIndex(core.gridSize);
        for (int side = 0; side < 6; ++side) {
            if ((c.closed & (1 << side)) != 0)
                core.cells[centre].neighbours &= uint16_t(~CELL::OpenBit(side));
        }
        float n[3] = {9, 9, 9};
        ASSERT_EQ(core.SolidNormal(centre, n), c.found) << c.closed;
        if (c.found) {
            for (int a = 0; a < 3; ++a)
                EXPECT_FLOAT_EQ(n[a], c.n[a]) << c.closed;
        }
    }
}

// The path is cut into half-cell steps and ends after floor(2 limit + 1) of
// them, enough for the step limit's cells: on a wrapping row, far beyond one
// lap.
TEST(GridTrace, StepBudgetBoundsThePathLength)
{
    struct Case {
        float limit;
        float cells;  // path length the budget allows
    };
    for (const Case& c : {Case{0.5f, 1.0f}, Case{1000.0f, 1000.5f}, Case{-7.0f, 0.5f}}) {
        CFluidCore core(nullptr);
        core.params.wrapMask = 0x09;
        core.params.advectionStepLimit = c.limit;
        LayGrid(core, IntPoint(16, 1, 1));
        Uniform(core, 10000.0f, 0.0f, 0.0f);
        AdvectionKernels kernels(core);
        float f[3] = {0.0f, 0.0f, 0.0f};
        const int end = kernels.Trace(0, f, 1.0f);
        const float expected = std::fmod(c.cells, 16.0f);
        EXPECT_NEAR(float(end) + f[0], expected == 0.0f ? 16.0f : expected, 2e-3f) << c.limit;
    }
}

TEST(GridTrace, SolidsStopTheEnteringSideButNotTheLeavingSide)
{
    CFluidCore core(nullptr);
    LayGrid(core, IntPoint(6, 1, 1));
    core.AddSolidMark(2);
    Uniform(core, 1.0f, 0.0f, 0.0f);
    AdvectionKernels kernels(core);
    // Forward from cell 1 toward the solid: refused just short of it.
    float f[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(kernels.Trace(1, f, 1.2f), 1);
    EXPECT_FLOAT_EQ(f[0], 0.9999f);
    EXPECT_TRUE(Blocked(core, 1));
    // Backward from cell 3 into the solid: the cell being left is fluid.
    float g[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(kernels.Trace(3, g, -0.5f), 2);
    EXPECT_FLOAT_EQ(g[0], 0.5f);
    EXPECT_FALSE(Blocked(core, 3));
    // An axis one cell wide keeps its fraction at 0.
    Uniform(core, 1.0f, 3.0f, -2.0f);
    float h[3] = {0.0f, 0.0f, 0.0f};
    kernels.Trace(4, h, -0.3f);
    EXPECT_EQ(h[1], 0.0f);
    EXPECT_EQ(h[2], 0.0f);
}

// In liquid mode a source weighs its share by its mass, except against a
// closed border, where the weight stays 1.
TEST(GridTrace, LiquidSplatWeighsByMassAwayFromClosedBorders)
{
    CFluidCore core(nullptr);
    core.params.liquidMode = 1;
    core.params.liquidDensity = 1000.0f;
    const IntPoint size(6, 3, 3);
    LayGrid(core, size);
    const auto at = [&](int x) { return IntPoint(x, 1, 1).LinearIndex(size); };
    core.cells[at(0)].T = 1.0f;
    core.cells[at(2)].T = 1.0f;
    AdvectionKernels kernels(core);
    const float f[3] = {0.25f, 0.0f, 0.0f};
    kernels.Splat(at(2), at(3), f);
    EXPECT_FLOAT_EQ(core.cells[at(3)].volume, 750.0f);
    EXPECT_FLOAT_EQ(core.cells[at(4)].volume, 250.0f);
    kernels.Splat(at(0), at(1), f);
    EXPECT_FLOAT_EQ(core.cells[at(1)].volume, 0.75f);
    EXPECT_FLOAT_EQ(core.cells[at(2)].volume, 0.25f);
}

}  // namespace

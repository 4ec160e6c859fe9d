#include "solver/stages/LiquidStep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/cache/SolverFlags.h"
#include "solver/AdvectionType.h"
#include "solver/stages/Conservation.h"
#include "solver/stages/LiquidViscosity.h"
#include "solver/tests/StageTestGrid.h"
#include "solver/tests/ThreadParity.h"

namespace {

using namespace stagetest;

// A liquid-mode grid with the shipped liquid settings.
void LiquidGrid(CFluidCore& core, const IntPoint& size)
{
    core.params.liquidMode = 1;
    core.params.advectionType = AdvectionType::kForwardTransfer;
    core.dt = 0.02f;
    LayGrid(core, size);
}

// A pool: full below height, a velocity field that stirs it, and a few
// overfull cells and spray above.
void StirredPool(CFluidCore& core, const IntPoint& size, int height)
{
    LiquidGrid(core, size);
    for (int c = 0; c < core.CellCount(); ++c) {
        CELL& cell = core.cells[c];
        const IntPoint p = CellFromIndex(c, size);
        cell.T = p.z < height ? 1.0f : p.z == height ? 0.4f : 0.0f;
        if (p.z < height && c % 11 == 0)
            cell.T = 1.6f;
        if (p.z > height + 1 && c % 13 == 0)
            cell.T = 0.3f;
        cell.vx = Pattern(c, 1) / 223.0f - 0.5f;
        cell.vy = Pattern(c, 2) / 223.0f - 0.5f;
        cell.vz = Pattern(c, 3) / 223.0f - 0.5f;
    }
}

double TotalLiquid(const CFluidCore& core)
{
    double sum = 0.0;
    for (int c = 0; c < core.CellCount(); ++c)
        sum += core.cells[c].T;
    return sum;
}

TEST(LiquidStep, LiquidAtRestStaysAtRest)
{
    CFluidCore core(nullptr);
    LiquidGrid(core, IntPoint(8, 6, 10));
    for (int c = 0; c < core.CellCount(); ++c)
        core.cells[c].T = CellFromIndex(c, core.gridSize).z < 5 ? 1.0f : 0.0f;
    LiquidStep(core, -1);
    for (int c = 0; c < core.CellCount(); ++c) {
        const CELL& cell = core.cells[c];
        ASSERT_EQ(cell.T, CellFromIndex(c, core.gridSize).z < 5 ? 1.0f : 0.0f) << c;
        EXPECT_EQ(cell.vx, 0.0f) << c;
        EXPECT_EQ(cell.vy, 0.0f) << c;
        EXPECT_EQ(cell.vz, 0.0f) << c;
    }
    EXPECT_EQ(core.liquidWork, nullptr);
}

TEST(LiquidStep, WithoutLiquidStepsOnlyTheSweepsAndSurfaceTensionRun)
{
    CFluidCore stage(nullptr), sweeps(nullptr);
    for (CFluidCore* core : {&stage, &sweeps}) {
        StirredPool(*core, IntPoint(7, 6, 8), 4);
        core->params.liquidSteps = 0;
        core->params.liquidViscosity = 0.5f;
    }
    LiquidStep(stage, -1);
    ViscositySweeps(sweeps, -1);
    EXPECT_EQ(stage.liquidWork, nullptr);
    for (int c = 0; c < stage.CellCount(); ++c) {
        ASSERT_EQ(stage.cells[c].T, sweeps.cells[c].T) << c;
        ASSERT_EQ(stage.cells[c].vx, sweeps.cells[c].vx) << c;
        ASSERT_EQ(stage.cells[c].vz, sweeps.cells[c].vz) << c;
    }
}

// The push of surface tension, worked out from the blurred fraction the
// stage leaves in the work value: a cell at L = 0.01 is pushed, one below is
// not, and only a cell with all six sides open has its push scaled by
// |g| / (|gx| + |gy| + |gz|).
TEST(LiquidStep, SurfaceTensionPushesAlongTheBlurredGradient)
{
    CFluidCore core(nullptr);
    LiquidGrid(core, IntPoint(10, 10, 10));
    core.params.surfaceTension = 0.05f;
    core.params.liquidSteps = 0;
    core.params.liquidViscosity = 0.0f;
    for (int c = 0; c < core.CellCount(); ++c) {
        const IntPoint p = CellFromIndex(c, core.gridSize);
        core.cells[c].T = p.x + p.y + p.z < 12 ? 1.0f : 0.0f;
    }
    const int atThreshold = IntPoint(5, 4, 3).LinearIndex(core.gridSize);
    const int below = IntPoint(3, 5, 4).LinearIndex(core.gridSize);
    const int besideSolid = IntPoint(4, 3, 5).LinearIndex(core.gridSize);
    core.cells[atThreshold].T = 0.01f;
    core.cells[below].T = 0.0099f;
    core.AddSolidMark(IntPoint(4, 3, 6).LinearIndex(core.gridSize));
    core.cells[besideSolid].T = 0.5f;
    LiquidStep(core, -1);
    const auto expected = [&](int cell) {
        const CELL* c = core.cells;
        const GlimraUtils::Vector g(c[core.Neighbour(cell, 3)].frameT - c[core.Neighbour(cell, 0)].frameT,
                                    c[core.Neighbour(cell, 4)].frameT - c[core.Neighbour(cell, 1)].frameT,
                                    c[core.Neighbour(cell, 5)].frameT - c[core.Neighbour(cell, 2)].frameT);
        float s = core.dt * std::fmin(c[cell].T, 1.0f);
        if ((c[cell].neighbours & CELL::kOpenBits) == CELL::kOpenBits)
            s *= g.Length() / (std::fabs(g.x) + std::fabs(g.y) + std::fabs(g.z));
        return g * (10000.0f * 0.05f * s);
    };
    for (int cell : {atThreshold, besideSolid}) {
        const GlimraUtils::Vector v = expected(cell);
        EXPECT_NE(v.x, 0.0f);
        EXPECT_NEAR(core.cells[cell].vx, v.x, 1e-4f * std::fabs(v.x)) << cell;
        EXPECT_NEAR(core.cells[cell].vz, v.z, 1e-4f * std::fabs(v.z)) << cell;
    }
    EXPECT_EQ(core.cells[below].vx, 0.0f);
    EXPECT_EQ(core.cells[below].vz, 0.0f);
}

// A liquid lighter than air, or "lqdens" 0: the densities are floored, so
// overfull cells keep finite velocities and the transport its liquid; the
// conservation stage gives such a cell its own fraction back.
TEST(LiquidStep, LightLiquidsStayFiniteAndKeepTheirVolume)
{
    for (float density : {0.0f, 0.5f}) {
        CFluidCore core(nullptr);
        StirredPool(core, IntPoint(8, 7, 9), 5);
        core.params.liquidDensity = density;
        core.params.liquidSteps = 3;
        core.params.liquidViscosity = 0.3f;
        for (int c = 0; c < core.CellCount(); ++c)
            if (core.cells[c].T == 0.3f)
                core.cells[c].T = 0.0f;
        const double before = TotalLiquid(core);
        LiquidStep(core, -1);
        EXPECT_NEAR(TotalLiquid(core), before, 1e-4 * before) << density;
        for (int c = 0; c < core.CellCount(); ++c) {
            const CELL& cell = core.cells[c];
            ASSERT_TRUE(std::isfinite(cell.vx) && std::isfinite(cell.vy) && std::isfinite(cell.vz))
                << "density " << density << ", cell " << c;
        }
        const int overfull = IntPoint(4, 3, 2).LinearIndex(core.gridSize);
        core.cells[overfull].T = 2.5f;
        Conserve(core, -1);
        EXPECT_EQ(core.cells[overfull].T, 2.5f) << density;
    }
}

TEST(LiquidStep, GivesTheBitsOfOneThread)
{
    for (int wrap : {0, 0x12}) {
        ExpectSameBitsForAnyThreadCount(
            [wrap](CFluidCore& core) {
                StirredPool(core, IntPoint(12, 9, 14), 7);
                core.params.wrapMask = wrap;
                core.params.liquidSteps = 2;
                core.params.liquidSmoothingRadius = 1;
                core.params.surfaceTension = 0.02f;
                core.featureFlags.Set(FeatureFlag::kWetting);
                for (int c = 0; c < core.CellCount(); c += 19)
                    core.AddSolidMark(c);
            },
            [](CFluidCore& core, int thread) { LiquidStep(core, thread); });
    }
}

}  // namespace

#include "solver/stages/LiquidStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/cache/SolverFlags.h"
#include "solver/AdvectionType.h"
#include "solver/LiquidDensity.h"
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

// Surface tension of water-like settings on a grid of 1 cm cells.
void TensionGrid(CFluidCore& core)
{
    LiquidGrid(core, IntPoint(24, 24, 24));
    core.params.surfaceTension = 0.05f;
    core.params.cellSize = 0.01f;
    core.params.liquidDensity = 1000.0f;
    core.params.liquidSteps = 0;
    core.params.liquidViscosity = 0.0f;
}

// Across the surface the push adds up to the Laplace pressure: a ball of R
// cells, its momentum summed along a radius, gives sigma (2 / R) / rho
// (here in cells per second squared); a flat surface is not pushed at all.
TEST(LiquidStep, SurfaceTensionGivesTheLaplacePressure)
{
    constexpr float kRadius = 7.0f, kCentre = 12.0f;
    CFluidCore ball(nullptr);
    TensionGrid(ball);
    for (int c = 0; c < ball.CellCount(); ++c) {
        const IntPoint p = CellFromIndex(c, ball.gridSize);
        const float r = std::hypot(p.x - kCentre, p.y - kCentre, p.z - kCentre);
        ball.cells[c].T = std::clamp(kRadius + 0.5f - r, 0.0f, 1.0f);
    }
    LiquidStep(ball, -1);
    const double laplace = 0.05 * (2.0 / kRadius) / (1000.0 * 1e-6);
    for (int axis = 0; axis < 3; ++axis) {
        double sum = 0.0;
        for (int d = 0; d < 12; ++d) {
            IntPoint p(12, 12, 12);
            (axis == 0 ? p.x : axis == 1 ? p.y : p.z) += d;
            const CELL& c = ball.cells[p.LinearIndex(ball.gridSize)];
            const double mass = MixtureDensity(1000.0f, c.T) / 1000.0;
            sum += mass * (axis == 0 ? c.vx : axis == 1 ? c.vy : c.vz) / ball.dt;
        }
        EXPECT_NEAR(sum, -laplace, 0.03 * laplace) << axis;
    }

    CFluidCore layer(nullptr);
    TensionGrid(layer);
    for (int c = 0; c < layer.CellCount(); ++c)
        layer.cells[c].T = std::clamp(10.3f - float(CellFromIndex(c, layer.gridSize).z), 0.0f, 1.0f);
    LiquidStep(layer, -1);
    for (int c = 0; c < layer.CellCount(); ++c) {
        const IntPoint p = CellFromIndex(c, layer.gridSize);
        // The height columns reach four cells: the grid's edges curve the
        // layer near them.
        if (std::min({p.x, p.y, p.z}) < 6 || std::max(p.x, p.y) > 17 || p.z > 14)
            continue;
        const CELL& cell = layer.cells[c];
        ASSERT_LT(std::fabs(cell.vx) + std::fabs(cell.vy) + std::fabs(cell.vz), 1e-4f * laplace * layer.dt) << c;
    }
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

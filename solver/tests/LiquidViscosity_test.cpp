/*
 * Checks the viscous exchange between liquid cells mainly through what it must conserve or lose,
 * not through exact velocities. A box filled by LiquidWithMomentum is either swept step by step,
 * with WavefrontSweep driving a ViscosityKernel and Sum totalling the grid after each sweep, or
 * handed to ViscositySweeps, which runs the stage as a whole. Further tests cover the number of
 * sweeps, the part solids play under wetting, and equal results for different thread counts.
 */
#include "solver/stages/LiquidViscosity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/cache/SolverFlags.h"
#include "solver/stages/WavefrontSweep.h"
#include "solver/tests/StageTestGrid.h"
#include "solver/tests/ThreadParity.h"

namespace {

using namespace stagetest;

TEST(LiquidViscosity, SweepCountGrowsWithViscosityAndStep)
{
    struct Case {
        float viscosity, dt;
        int sweeps;
    };
    // The count rises far faster than the viscosity: at dt 0.04, doubling it from 0.5 to 1.0 takes
    // 57 sweeps to 1468. A small viscosity such as 0.001 gives no sweep, just as zero does.
    for (const Case& c : {Case{0.5f, 0.04f, 57}, Case{0.1f, 0.01f, 11}, Case{1.0f, 0.04f, 1468},
                          Case{0.001f, 0.04f, 0}, Case{0.0f, 0.04f, 0}})
        EXPECT_EQ(ViscositySweepCount(c.viscosity, c.dt), c.sweeps) << c.viscosity << " " << c.dt;
}

// A full liquid with a net momentum in a closed box, every cell a different
// velocity.
void LiquidWithMomentum(CFluidCore& core, const IntPoint& size)
{
    core.params.liquidMode = 1;
    core.params.liquidViscosity = 0.5f;
    core.dt = 0.01f;
    LayGrid(core, size);
    for (int c = 0; c < core.CellCount(); ++c) {
        CELL& cell = core.cells[c];
        // Equal fill gives the cells equal weight, which lets Sum treat plain velocity totals as
        // momentum.
        cell.T = 1.0f;
        cell.vx = Pattern(c, 1) / 223.0f + 0.3f;
        cell.vy = Pattern(c, 2) / 223.0f - 0.5f;
        cell.vz = Pattern(c, 3) / 223.0f - 0.2f;
    }
}

struct Totals {
    double momentum[3] = {};
    double energy = 0.0;
};

// Leaves T out, so the totals are momentum and energy only while the cells are equally full.
// Widening to double before multiplying keeps float rounding out of the energy.
Totals Sum(const CFluidCore& core)
{
    Totals t;
    for (int c = 0; c < core.CellCount(); ++c) {
        const CELL& cell = core.cells[c];
        t.momentum[0] += cell.vx;
        t.momentum[1] += cell.vy;
        t.momentum[2] += cell.vz;
        t.energy += 0.5 * (double(cell.vx) * cell.vx + double(cell.vy) * cell.vy + double(cell.vz) * cell.vz);
    }
    return t;
}

// One sweep at a time: the exchange keeps the momentum, and a pair scales
// the relative normal velocity by 1 - 2b with b <= 1, so no sweep adds
// energy.
TEST(LiquidViscosity, SweepsKeepMomentumAndNeverAddEnergy)
{
    for (float viscosity : {0.5f, 1.0f}) {
        CFluidCore core(nullptr);
        LiquidWithMomentum(core, IntPoint(7, 6, 5));
        core.params.liquidViscosity = viscosity;
        const Totals start = Sum(core);
        const ViscosityKernel kernel(core);
        double energy = start.energy;
        for (int sweep = 0; sweep < 20; ++sweep) {
            // The flag flips from one sweep to the next, so the bounds are tested for both of its
            // values.
            WavefrontSweep(core, -1, sweep % 2 == 0, kernel);
            const Totals now = Sum(core);
            // Compares with the previous sweep, not with the start, so a single sweep that gains
            // energy shows up even after large losses. The factor leaves room for float rounding.
            EXPECT_LE(now.energy, energy * (1.0 + 1e-6)) << "sweep " << sweep;
            energy = now.energy;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(now.momentum[k], start.momentum[k], 1e-5 * std::fabs(start.momentum[k]))
                    << "axis " << k << ", sweep " << sweep;
        }
        // The mean flow's energy stays; what the sweeps take is the rest.
        const double n = double(core.CellCount());
        // With momentum fixed, the least energy is that of all cells moving alike, |P|^2 / (2n).
        // Two cells at 1 and 3 have P = 4 and energy 5; the mean flow holds 16 / 4 = 4, so only 1
        // can be lost.
        const double mean = 0.5 *
                            (start.momentum[0] * start.momentum[0] + start.momentum[1] * start.momentum[1] +
                             start.momentum[2] * start.momentum[2]) /
                            n;
        // At viscosity 0.5 the twenty sweeps must take more than half of the removable energy. At
        // 1.0 any loss will do, because a pair with b near 1 has its relative velocity scaled by
        // nearly -1, which keeps almost all of its energy.
        EXPECT_LT(energy - mean, (viscosity < 1.0f ? 0.5 : 1.0) * (start.energy - mean));
    }
}

TEST(LiquidViscosity, AShearLayerLosesEnergyEverySweep)
{
    CFluidCore core(nullptr);
    LiquidWithMomentum(core, IntPoint(4, 4, 12));
    for (int c = 0; c < core.CellCount(); ++c) {
        CELL& cell = core.cells[c];
        // Two halves slide past each other between z = 5 and z = 6. Their momenta cancel, so no
        // mean flow holds energy back and each sweep can be required to lose some, without a
        // tolerance.
        cell.vx = CellFromIndex(c, core.gridSize).z < 6 ? 1.0f : -1.0f;
        cell.vy = cell.vz = 0.0f;
    }
    const ViscosityKernel kernel(core);
    double energy = Sum(core).energy;
    for (int sweep = 0; sweep < 30; ++sweep) {
        WavefrontSweep(core, -1, sweep % 2 == 0, kernel);
        const double now = Sum(core).energy;
        EXPECT_LT(now, energy) << "sweep " << sweep;
        energy = now;
    }
}

TEST(LiquidViscosity, NoSweepsAtNegligibleViscosity)
{
    CFluidCore core(nullptr);
    LiquidWithMomentum(core, IntPoint(5, 5, 5));
    core.params.liquidViscosity = 0.001f;
    const std::vector<uint8_t> before = GridBytes(core);
    // False reports that nothing ran. Comparing the bytes also catches changes that velocity
    // totals would miss.
    EXPECT_FALSE(ViscositySweeps(core, -1));
    EXPECT_EQ(GridBytes(core), before);
}

// With wetting on, liquid beside a moving solid is dragged towards the
// solid's velocity, and the solid keeps its own; with wetting off the solid
// takes no part.
TEST(LiquidViscosity, WettingDragsLiquidAlongAMovingSolid)
{
    for (bool wetting : {false, true}) {
        CFluidCore core(nullptr);
        core.params.liquidMode = 1;
        core.params.liquidViscosity = 0.5f;
        core.dt = 0.04f;
        LayGrid(core, IntPoint(6, 6, 6));
        core.featureFlags.Assign(FeatureFlag::kWetting, wetting);
        for (int c = 0; c < core.CellCount(); ++c) {
            CELL& cell = core.cells[c];
            cell.T = 1.0f;
            // The floor layer becomes the moving solid; it stays full, like the liquid above it.
            if (CellFromIndex(c, core.gridSize).z == 0) {
                core.AddSolidMark(c);
                cell.vx = 2.0f;
            }
        }
        // The cell directly above the floor, where the drag acts first.
        const int beside = IntPoint(3, 3, 1).LinearIndex(core.gridSize);
        ViscositySweeps(core, -1);
        EXPECT_FLOAT_EQ(core.cells[IntPoint(3, 3, 0).LinearIndex(core.gridSize)].vx, 2.0f);
        if (wetting) {
            EXPECT_GT(core.cells[beside].vx, 0.5f);
            // Drag may bring the liquid up to the solid's speed but not past it, apart from
            // rounding.
            EXPECT_LE(core.cells[beside].vx, 2.0f + 1e-4f);
        } else {
            EXPECT_EQ(core.cells[beside].vx, 0.0f);
        }
    }
}

TEST(LiquidViscosity, SweepsGiveTheBitsOfOneThread)
{
    for (int wrap : {0, 0x3f}) {
        ExpectSameBitsForAnyThreadCount(
            [wrap](CFluidCore& core) {
                LiquidWithMomentum(core, IntPoint(9, 10, 11));
                // 0 wraps no side and 0x3f sets the bits of all six.
                core.params.wrapMask = wrap;
                core.featureFlags.Set(FeatureFlag::kWetting);
                for (int c = 0; c < core.CellCount(); c += 17)
                    core.AddSolidMark(c);
                // Nearly empty cells are mixed in after the solids, so a cell such as 85, a
                // multiple of both 17 and 5, is a solid with little liquid.
                for (int c = 0; c < core.CellCount(); c += 5)
                    core.cells[c].T = 0.005f;
            },
            [](CFluidCore& core, int thread) { ViscositySweeps(core, thread); });
    }
}

}  // namespace

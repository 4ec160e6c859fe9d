/*
 * Pins down the data model of the solver core: record sizes and member offsets, default settings,
 * the state right after construction, and flag changes made by two threads at once. The solvers
 * here are built on a null pointer or a stub host and never run a simulation step. Expected values
 * are compared exactly, so a changed default or record layout has to be matched here.
 */
#include "solver/FluidCore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(FluidCoreDataModel, RecordSizesAreFixed)
{
    EXPECT_EQ(sizeof(SolverState), 392u);
    EXPECT_EQ(sizeof(CFluidCore::CELL), 44u);
    EXPECT_EQ(offsetof(CFluidCore::CELL, solid), 32u);
    EXPECT_EQ(offsetof(CFluidCore::CELL, volume), 36u);
    // The last checked member starts at 40 and the record ends at 44, which leaves at most four
    // bytes for pressure and anything behind it.
    EXPECT_EQ(offsetof(CFluidCore::CELL, pressure), 40u);
    // Every one of the 93 settings is four bytes wide.
    EXPECT_EQ(sizeof(SolverParams), 93u * 4u);
}

TEST(FluidCoreDataModel, SettingsDefaults)
{
    SolverParams p;
    struct Expected {
        const char* name;
        double value;
        double actual;
    };
    // Both columns are widened to double and compared exactly, so defaults with no exact binary
    // form carry the f suffix: 0.1f widened to double is not equal to the double 0.1, while 8.0 or
    // 700.0 are the same in both types.
    const Expected table[] = {
        {"gravity axis", -1, double(p.gravityAxis)},
        {"cell size", 1.0, p.cellSize},
        {"cells per unit", 1.0, p.cellsPerUnit},
        {"gravity x", 0.0, p.gravity[0]},
        {"gravity y", 0.0, p.gravity[1]},
        {"gravity z", -9.8f, p.gravity[2]},
        {"conservation quality", 4, double(p.conservationQuality)},
        {"advection step limit", 8.0, p.advectionStepLimit},
        {"minimum steps per frame", 0.1f, p.minStepsPerFrame},
        {"maximum steps per frame", 1000.0, p.maxStepsPerFrame},
        {"vorticity", 0.05f, p.vorticity},
        {"frame duration", 1.0, p.frameDuration},
        {"adaptive channel", 1, double(p.adaptiveChannel)},
        {"adaptive threshold", 700.0, p.adaptiveThreshold},
        {"cooling", 1.0, p.cooling},
        {"forces mass multiplier", 1.0, p.forcesMassMultiplier},
        {"fuel energy", 10.0, p.fuelEnergy},
        {"liquid steps", 1, double(p.liquidSteps)},
        {"liquid sharpness", 1.0, p.liquidSharpness},
        {"liquid density", 1000.0, p.liquidDensity},
        {"liquid viscosity", 0.8f, p.liquidViscosity},
        {"foam birth", 4.0, p.foamBirth},
        {"foam birth threshold", 50.0, p.foamBirthThreshold},
        {"foam half-life", 1.0, p.foamHalfLife},
        {"foam size distribution", 100.0, p.foamSizeDistribution},
        {"foam cycles", 8, double(p.foamCycles)},
        {"foam sticky distance", 1.0, p.foamStickyDistance},
        {"foam pattern size", 10.0, p.foamPatternSize},
        {"splash birth", 4.0, p.splashBirth},
        {"splash birth threshold", 50.0, p.splashBirthThreshold},
        {"air friction", 1.0, p.airFriction},
        {"splash velocity multiplier", 1.0, p.splashVelocityMultiplier},
        {"wavelet strength", 3.0, p.waveletStrength},
        {"wavelet cutoff", 0.001f, p.waveletCutoff},
        {"inertia multiplier", 1.0, p.inertiaMultiplier},
        {"near strength", 1.0, p.nearStrength},
        {"far strength", 1.0, p.farStrength},
        {"near zone", 3, double(p.nearZone)},
    };
    for (const Expected& e : table)
        EXPECT_EQ(e.actual, e.value) << e.name;
    // INT_MAX, not zero: clearing a settings record to zero bytes therefore does not give the
    // defaults.
    for (int limit : p.expansionLimits)
        EXPECT_EQ(limit, INT_MAX);
    // The rest starts at zero.
    EXPECT_EQ(p.strongSurface, 0);
    EXPECT_EQ(p.wallMask, 0u);
    EXPECT_EQ(p.liquidMode, 0);
    EXPECT_EQ(p.fillLevel, 0.0f);
    EXPECT_EQ(p.smokeDissipation, 0.0f);
}

TEST(FluidCoreDataModel, NewSolverState)
{
    CFluidCore solver(nullptr);
    EXPECT_EQ(solver.dt, 0.001f);
    EXPECT_EQ(solver.runFlags.Load(), RunFlag::kGravity | RunFlag::kActive);
    EXPECT_EQ(solver.featureFlags.Load(), 0);
    EXPECT_EQ(solver.modeFlags.Load(), 0);
    EXPECT_EQ(solver.outputFlags.Load(), 0);
    EXPECT_EQ(solver.stepFlags.Load(), StepFlag::kFullStep);
    EXPECT_EQ(solver.operators.Count(), 0);
    EXPECT_EQ(solver.state.cycle, 0);
    EXPECT_EQ(solver.state.time, 0.0);
    EXPECT_EQ(solver.channelMask, 0u);
    EXPECT_EQ(solver.cells, nullptr);
    EXPECT_EQ(solver.synchronizer, nullptr);
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
            // Steps from x to y and z through a pointer, which relies on the three floats lying
            // next to each other. gridTransform starts as the identity, so row 1 reads 0, 1, 0,
            // while the two motion matrices start as all zeros.
            const float* row = &solver.gridTransform.matrix.axis[k].x;
            EXPECT_EQ(row[j], k == j ? 1.0f : 0.0f);
            EXPECT_EQ((&solver.containerMotion.matrix.axis[k].x)[j], 0.0f);
            EXPECT_EQ((&solver.motionChange.matrix.axis[k].x)[j], 0.0f);
        }
    }
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(solver.expansionOffsets[k], 0);
        EXPECT_EQ(solver.lastExpansion[k], 0);
    }
    EXPECT_FALSE(solver.Stopped());
}

// A synchronizer that never blocks: only its constant clock matters, and 42.5 has an exact binary
// form, so the test can compare with equality.
class ClockOnly : public IFluidCore::ISynchronizer {
public:
    double Clock() override { return 42.5; }
    void Barrier(bool) override {}
    void ReleaseWaiting() override {}
    void WaitAllArrived() override {}
};

TEST(FluidCoreDataModel, TheHostsClockIsTheFirstPhaseMark)
{
    ClockOnly host;
    CFluidCore solver(&host);
    EXPECT_EQ(solver.synchronizer, &host);
    EXPECT_EQ(solver.state.lastPhaseClock, 42.5);
}

// The user-interface thread sets the stop bit while thread 0 changes other
// bits of the same byte: neither change may be lost.
TEST(FluidCoreDataModel, FlagChangesOnTwoThreadsAreNotLost)
{
    CFluidCore solver(nullptr);
    // Set and Clear come in pairs, so this thread leaves kExpanded clear whatever the
    // interleaving.
    std::thread other([&] {
        for (int i = 0; i < 100000; ++i) {
            solver.runFlags.Set(RunFlag::kExpanded);
            solver.runFlags.Clear(RunFlag::kExpanded);
        }
    });
    solver.RequestStop();
    // The last pass has i = 99999, which is odd, so kBackupFrame ends cleared and the final value
    // can be given exactly. A read-modify-write that was not atomic could bring back an old byte
    // and drop kStop.
    for (int i = 0; i < 100000; ++i)
        solver.runFlags.Assign(RunFlag::kBackupFrame, (i & 1) == 0);
    other.join();
    EXPECT_EQ(solver.runFlags.Load(), RunFlag::kStop | RunFlag::kGravity | RunFlag::kActive);
}

}  // namespace

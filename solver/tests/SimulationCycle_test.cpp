#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "solver/AdvectionType.h"
#include "solver/FluidSimW.h"
#include "solver/stages/Buoyancy.h"
#include "solver/tests/SolverTestSupport.h"

namespace {

using namespace solver_test;
using namespace std::chrono_literals;

// A frame as the user-interface thread sees it when the host hands it over.
struct Frame {
    double frameTime;  // the boundary being emitted
    double time;       // t, the start of the current step
    float dt;
    bool stateIsFrame;
    int step;  // how many step hand-offs came before it
};

// A host running the real cycle on a small grid, with the test thread as its
// user-interface thread.
class CycleRun {
public:
    explicit CycleRun(int nx = 6, int ny = 5, int nz = 4)
    {
        core().SetGridSize(nx, ny, nz, 0);
    }

    CFluidCore& core() { return *host.solver; }

    // Answers every hand-off and records each frame, until count frames came.
    // atStep, when given, looks at the solver at every step hand-off.
    std::vector<Frame> RunFrames(int threads, size_t count, const std::function<void(CFluidCore&)>& atStep = {})
    {
        std::vector<Frame> frames;
        int steps = 0;
        host.Start(threads, &window, 0, 0);
        uint32_t message = 0;
        while (frames.size() < count && window.Next(message, kPatience)) {
            if (message == CFluidSimW::kStepMessage) {
                ++steps;
                if (atStep)
                    atStep(core());
            } else {
                frames.push_back(Describe(steps));
            }
            host.Continue();
        }
        host.Stop();
        return frames;
    }

    // Answers hand-offs until the solver stops by itself; returns the
    // number of frames handed over.
    int RunUntilStopped(int threads)
    {
        int frames = 0;
        host.Start(threads, &window, 0, 0);
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        uint32_t message = 0;
        while (!core().Stopped() && std::chrono::steady_clock::now() < deadline) {
            if (!window.Next(message, 10ms))
                continue;
            frames += message == CFluidSimW::kFrameMessage ? 1 : 0;
            host.Continue();
        }
        host.Stop();
        return frames;
    }

private:
    Frame Describe(int steps)
    {
        CFluidCore& c = core();
        return {c.state.nextFrameTime, c.state.time, c.dt, c.stepFlags.Test(StepFlag::kFrameIsState), steps};
    }

    CFluidSimW host;
    QueueWindow window;
};

// Every frame k comes at k frame durations, in order, none missing, and is
// taken at its own time: either the state itself is at the frame (the step
// ended within 1 % of it) or the frame lies inside the step, whose copy is
// advected to it.
void ExpectFramesOnTime(const std::vector<Frame>& frames, double frame, size_t count)
{
    ASSERT_EQ(frames.size(), count);
    const double tolerance = 0.01 * frame;
    for (size_t k = 0; k < frames.size(); ++k) {
        const Frame& f = frames[k];
        EXPECT_EQ(f.frameTime, double(k) * frame) << "frame " << k;
        if (f.stateIsFrame)
            EXPECT_LT(std::fabs(f.time - f.frameTime), tolerance) << "frame " << k;
        else
            EXPECT_TRUE(f.time < f.frameTime && f.frameTime < f.time + f.dt - tolerance) << "frame " << k;
    }
}

// Steps of 2.5 frames: some frames fall inside a step, some at its end.
TEST(SimulationCycle, FramesComeInOrderAtTheirTimesOnAnyThreadCount)
{
    constexpr double kFrame = 0.25;
    constexpr size_t kFrames = 12;
    for (int threads : {1, 4, 8}) {
        CycleRun run;
        CFluidCore& core = run.core();
        core.params.frameDuration = float(kFrame);
        core.params.minStepsPerFrame = 0.4f;
        // Slow, so the minimum steps per frame sets the step.
        for (int c = 0; c < int(core.CellCount()); ++c)
            core.cells[c].vx = 0.01f;
        const std::vector<Frame> frames = run.RunFrames(threads, kFrames);
        SCOPED_TRACE(threads);
        ExpectFramesOnTime(frames, kFrame, kFrames);
        EXPECT_EQ(frames.back().dt, float(kFrame / 0.4));
    }
}

// Slow fluid and 0.1 steps per frame at least: every step lasts ten frames,
// each emitted from the same t.
TEST(SimulationCycle, AStepOfSeveralFramesEmitsEachOfThem)
{
    CycleRun run;
    CFluidCore& core = run.core();
    core.params.frameDuration = 0.5f;
    core.params.minStepsPerFrame = 0.1f;
    for (int c = 0; c < int(core.CellCount()); ++c)
        core.cells[c].vx = 0.01f;
    const std::vector<Frame> frames = run.RunFrames(2, 12);
    ExpectFramesOnTime(frames, 0.5, 12);
    // Frame 0 is the starting state, before the first step hand-off; frames 1
    // to 9 lie inside the first step; frame 10 is its end.
    EXPECT_EQ(frames[0].step, 0);
    for (int k = 1; k <= 9; ++k) {
        EXPECT_EQ(frames[size_t(k)].step, 1) << k;
        EXPECT_EQ(frames[size_t(k)].time, 0.0) << k;
        EXPECT_FALSE(frames[size_t(k)].stateIsFrame) << k;
    }
    EXPECT_EQ(frames[10].step, 1);
    EXPECT_EQ(frames[10].time, 5.0);
    EXPECT_TRUE(frames[10].stateIsFrame);
    EXPECT_EQ(frames[11].step, 2);
}

// The multi-pass scratch lives from the first advection that moves anything
// to the end of the run, and the memory count holds it all along.
TEST(SimulationCycle, MultiPassScratchLastsUntilTheRunEnds)
{
    CycleRun run(8, 6, 5);
    CFluidCore& core = run.core();
    core.params.advectionType = AdvectionType::kMultiPass;
    core.params.adaptiveChannel = 0;
    core.params.frameDuration = 0.25f;
    // Two steps a frame, so that steps follow full-step advections.
    core.params.minStepsPerFrame = 2.0f;
    for (int c = 0; c < int(core.CellCount()); ++c)
        core.cells[c].vx = 1.5f;
    const int64_t usage = core.GetMemoryUsage();
    int stepsWithScratch = 0;
    run.RunFrames(3, 4, [&](CFluidCore& solver) {
        stepsWithScratch += solver.advectionScratch != nullptr ? 1 : 0;
        EXPECT_EQ(solver.GetMemoryUsage(), usage);
    });
    EXPECT_GT(stepsWithScratch, 0);
    EXPECT_EQ(core.advectionScratch, nullptr);
    EXPECT_EQ(core.GetMemoryUsage(), usage);
}

TEST(SimulationCycle, NonFiniteVelocityInAMiddleCellStopsTheRun)
{
    LogCapture log;
    CycleRun run(8, 8, 8);
    CFluidCore& core = run.core();
    const int middle = 4 * 64 + 3 * 8 + 5;
    core.cells[middle].vy = std::numeric_limits<float>::quiet_NaN();
    const int frames = run.RunUntilStopped(4);

    EXPECT_TRUE(core.Stopped());
    EXPECT_EQ(frames, 1) << "only the starting state";
    EXPECT_TRUE(core.featureFlags.Test(FeatureFlag::kNumericalDivergence));
    EXPECT_TRUE(core.modeFlags.Test(ModeFlag::kLogNotice));
    EXPECT_FALSE(core.runFlags.Test(RunFlag::kActive));
    // No other bit of those bytes.
    EXPECT_EQ(core.featureFlags.Load(), FeatureFlag::kNumericalDivergence);
    EXPECT_EQ(core.modeFlags.Load(), ModeFlag::kLogNotice);
    EXPECT_TRUE(log.Contains("NAN!!!\n"));
}

TEST(SimulationCycle, StepSize)
{
    struct Case {
        const char* name;
        float speed, frame, minSteps, maxSteps;
        float dt;
        bool active;
    };
    const Case cases[] = {
        // 8 cells at 400 cells per second take 0.02 s: two steps a frame.
        {"fast", 400.0f, 1.0f / 25, 1.0f, 1000.0f, 0.02f, true},
        {"at rest", 0.0f, 1.0f / 25, 1.0f, 1000.0f, 1.0f / 25, false},
        {"slow: one step a frame", 1e-3f, 1.0f / 25, 1.0f, 1000.0f, 1.0f / 25, true},
        {"very fast: the maximum steps per frame", 1e6f, 1.0f / 25, 1.0f, 1000.0f, 1.0f / 25 / 1000, true},
        {"below 1e-9: motion stops", 0.0f, 1e-12f, 1.0f, 1000.0f, 1e-9f, false},
    };
    for (const Case& c : cases) {
        CFluidCore core(nullptr);
        core.SetGridSize(4, 3, 2, 0);
        core.params.frameDuration = c.frame;
        core.params.minStepsPerFrame = c.minSteps;
        core.params.maxStepsPerFrame = c.maxSteps;
        core.cells[13].vz = -c.speed;
        core.ComputeStepSize(-1);
        EXPECT_FLOAT_EQ(core.dt, c.dt) << c.name;
        EXPECT_FLOAT_EQ(core.state.stepsPerFrame, c.frame / c.dt) << c.name;
        EXPECT_EQ(core.runFlags.Test(RunFlag::kActive), c.active) << c.name;
        EXPECT_FALSE(core.Stopped()) << c.name;
    }
}

// In liquid mode the step follows the fastest cell holding liquid (2 cells
// a step here) and the surface waves of gravity over five cells' depth (a
// cell a step): in cells of 1 cm, g = 980 cells/s^2 and the waves run
// sqrt(5 g) = 70 cells/s. The air around the liquid may run faster.
TEST(SimulationCycle, LiquidStepFollowsTheLiquidAndTheWavesOfGravity)
{
    struct Case {
        const char* name;
        float liquid, speed;
        bool gravity;
        float dt;
    };
    const float frame = 1.0f / 24;
    const Case cases[] = {
        {"still liquid: the waves", 1.0f, 0.0f, true, 1.0f / 70},
        {"fast liquid: two cells a step", 1.0f, 400.0f, true, 0.005f},
        {"fast air beside still liquid: the waves", 0.0f, 1e4f, true, 1.0f / 70},
        {"still liquid without gravity: a frame", 1.0f, 0.0f, false, frame},
    };
    for (const Case& c : cases) {
        CFluidCore core(nullptr);
        core.SetGridSize(4, 3, 2, 0);
        core.params.liquidMode = 1;
        core.params.cellSize = 0.01f;
        core.params.advectionStepLimit = 2.0f;
        core.params.frameDuration = frame;
        core.params.minStepsPerFrame = 1.0f;
        core.params.maxStepsPerFrame = 100.0f;
        core.runFlags.Assign(RunFlag::kGravity, c.gravity);
        for (int cell = 0; cell < 24; ++cell)
            core.cells[cell].T = 1.0f;
        core.cells[13].T = c.liquid;
        core.cells[13].vz = -c.speed;
        EXPECT_NEAR(core.FirstStepSize(), c.gravity ? 1.0f / 70 : frame, 1e-6f) << c.name;
        core.ComputeStepSize(-1);
        EXPECT_NEAR(core.dt, c.dt, 1e-6f) << c.name;
    }
}

// Hot gas rises: the buoyant acceleration is g (T - T0) / T0, here 9.8 m/s^2
// at 600 K, over dt, in cells of 0.5 m.
TEST(SimulationCycle, BuoyancyLiftsAHotColumnAndLeavesAmbientCellsAlone)
{
    CFluidCore core(nullptr);
    core.SetGridSize(3, 3, 5, 0);
    core.dt = 0.01f;
    core.params.cellSize = 0.5f;
    for (int z = 0; z < 5; ++z)
        core.cells[z * 9 + 4].T = 2.0f;
    ApplyBuoyancy(core, -1);
    for (int c = 0; c < 45; ++c) {
        const bool hot = c % 9 == 4;
        EXPECT_FLOAT_EQ(core.cells[c].vz, hot ? 9.8f * 0.01f / 0.5f : 0.0f) << c;
        EXPECT_EQ(core.cells[c].vx, 0.0f) << c;
        EXPECT_EQ(core.cells[c].vy, 0.0f) << c;
    }
}

// The starting state, handed over as frame 0, holds the initial fill.
TEST(SimulationCycle, FillLevelFillsTheCellsBelowIt)
{
    CFluidSimW host;
    CFluidCore& core = *host.solver;
    core.params.liquidMode = 1;
    core.SetGridSize(3, 2, 14, 0);
    core.params.fillLevel = 10.5f;
    QueueWindow window;
    host.Start(3, &window, 0, 0);
    uint32_t message = 0;
    ASSERT_TRUE(window.Next(message, kPatience));
    ASSERT_EQ(message, CFluidSimW::kFrameMessage);
    for (int z = 0; z < 14; ++z) {
        const float expected = z <= 9 ? 1.0f : z == 10 ? 0.5f : 0.0f;
        for (int c = z * 6; c < z * 6 + 6; ++c)
            EXPECT_EQ(core.cells[c].T, expected) << "z " << z;
    }
    host.Stop();
}

}  // namespace

#include "max/driver/SimDriver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "foundation/Log.h"
#include "max/driver/SimulatorSettings.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = std::chrono::seconds(20);

// Thread 0 hands off a step and a frame per cycle, as the simulation cycle
// does; the other threads wait at the barriers around the hand-offs.
class HandOffSolver : public CFluidCore {
public:
    explicit HandOffSolver(CFluidSimW* host) : CFluidCore(host), host(host) {}

    void RunThread(int thread) override
    {
        while (!Stopped()) {
            if (thread == 0)
                host->NotifyStep();
            host->Barrier(true);
            // Every thread reads what the step handler wrote.
            if (params.liquidSteps != cyclesSeen + 1)
                wrongReads.fetch_add(1);
            host->Barrier(true);
            if (thread == 0) {
                ++cyclesSeen;
                host->NotifyFrame();
            }
            host->Barrier(true);
        }
        returned.fetch_add(1);
    }

    int cyclesSeen = 0;  // written by thread 0 between barriers
    std::atomic<int> wrongReads{0};
    std::atomic<int> returned{0};

private:
    CFluidSimW* host;
};

TEST(SimDriver, RunsHandOffsUntilTheFrameHandlerEndsTheRun)
{
    CFluidSimW host(CFluidSimW::SolverSource::kAssignedByCreator);
    auto* solver = new HandOffSolver(&host);
    host.solver = solver;
    SimDriver driver(host);
    int steps = 0, frames = 0;
    driver.SetStepHandler([&](CFluidSimW& h) { h.solver->params.liquidSteps = ++steps; });
    driver.SetFrameHandler([&](CFluidSimW&) { return ++frames < 5; });

    host.Start(4, &driver, 0, 0);
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (host.HasThreads() && std::chrono::steady_clock::now() < deadline)
        driver.ProcessMessages(10ms);

    EXPECT_FALSE(host.HasThreads());
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(solver->returned.load(), 4);
    EXPECT_EQ(solver->wrongReads.load(), 0);
}

TEST(SimDriver, MessagesGoToTheLogAndTheHandler)
{
    auto dir = std::filesystem::temp_directory_path() / ("simdriver_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string log = (dir / "kindral.log").string();
    SetLogFilePath(log);

    CFluidSimW host(CFluidSimW::SolverSource::kAssignedByCreator);
    SimDriver driver(host);
    std::string shown, caption;
    driver.SetMessageHandler([&](const std::string& text, const std::string& title) {
        shown = text;
        caption = title;
    });
    driver.MessageBox("Can't write the simulation result!", CFluidSimW::kMessageCaption);

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    SetLogFilePath("");
    std::filesystem::remove_all(dir);
    EXPECT_EQ(shown, "Can't write the simulation result!");
    EXPECT_EQ(caption, "Kindralis");
    EXPECT_NE(text.str().find("Kindralis: Can't write the simulation result!"), std::string::npos);
}

TEST(SetSolverParams, DerivedSettings)
{
    SimulatorSettings sim;
    sim.unitScaleMetres = 0.01f;
    sim.frameRate = 25.0f;
    sim.gridSize.Set(10, 10, 40);
    sim.values = {{"cellsz", 2.0},  {"refltype", 13.0}, {"fsize", 4.0},   {"fshrink", 1.0},  {"timescale", 1.0},
                  {"spbthres", 30}, {"fl_ignition", 600}, {"initfill", 1}, {"flevel", 25.0}, {"strongsurf", 1},
                  {"liquid", 1},    {"foam", 1},        {"adv step", 0.0}, {"spflimit0", 2.0}, {"cooling", 0.0}};
    sim.boundary[1] = 4;
    CFluidCore solver(nullptr);
    SetSolverParams(sim, solver, SolverParamsCall::kFirstOfRun);
    const SolverParams& p = solver.params;

    EXPECT_FLOAT_EQ(p.cellSize, 0.02f);
    EXPECT_FLOAT_EQ(p.cellsPerUnit, 0.5f);
    EXPECT_FLOAT_EQ(p.foamSize, 2.0f);
    EXPECT_FLOAT_EQ(p.foamShrinkFactor, 0.5f);
    EXPECT_FLOAT_EQ(p.frameDuration, 0.04f);
    EXPECT_FLOAT_EQ(p.splashBirthThreshold, 0.3f);
    EXPECT_FLOAT_EQ(p.ignitionTemperature, 2.0f);
    EXPECT_FLOAT_EQ(p.fillLevel, 10.0f);
    EXPECT_EQ(p.liquidSharpness, 0.0f);
    // refltype 13 = 0b1101: sub-mode from bit 8, type from bits 1..3, the
    // reflection flag from bit 0.
    EXPECT_EQ(p.reflectionSubMode, 1);
    EXPECT_EQ(p.reflectionType, 6);
    EXPECT_TRUE(solver.runFlags.Test(RunFlag::kWallReflection));
    // "adv step" below 0.01: no step limit, and one fixed step count.
    EXPECT_EQ(p.advectionStepLimit, 1000.0f);
    EXPECT_EQ(p.maxStepsPerFrame, 2.0f);
    EXPECT_EQ(p.wrapMask, 0x12);
    EXPECT_EQ(p.gravity[2], -9.8f);
    for (int limit : p.expansionLimits)
        EXPECT_EQ(limit, INT_MAX);
    EXPECT_TRUE(solver.modeFlags.Test(ModeFlag::kFoamWanted));
    EXPECT_FALSE(solver.runFlags.Test(RunFlag::kCooling));
    EXPECT_TRUE(solver.runFlags.Test(RunFlag::kGravity));

    // Foam is wanted only for liquids; the run's fixed settings stay.
    sim.values["liquid"] = 0;
    sim.values["cellsz"] = 5.0;
    sim.vectors["extgrav"] = GlimraUtils::Vector(3.0f, 0.0f, 0.0f);
    SetSolverParams(sim, solver, SolverParamsCall::kDuringRun);
    EXPECT_TRUE(solver.modeFlags.Test(ModeFlag::kFoamWanted)) << "liquid mode is fixed for the run";
    EXPECT_FLOAT_EQ(p.cellSize, 0.02f);
    EXPECT_FLOAT_EQ(p.gravity[0], 3.0f);
    EXPECT_FLOAT_EQ(p.gravity[2], 0.0f);
}

// Settings that would poison the run are held to what the solver can use:
// smoke dissipation is a fraction, and steps-per-frame limits of 0 would
// give an infinite step.
TEST(SetSolverParams, SmokeDissipationAndStepLimitsAreBounded)
{
    struct Case {
        double smdiss, spflimit0, spflimit1;
        float dissipation, least, most;
    };
    const Case cases[] = {
        {5.0, 0.0, 0.0, 1.0f, 1e-3f, 1e-3f},
        {-2.0, 2.0, 9.0, 0.0f, 2.0f, 9.0f},
        {0.25, -1.0, 0.0, 0.25f, 1e-3f, 1e-3f},
    };
    for (const Case& c : cases) {
        SimulatorSettings sim;
        sim.values = {{"smdiss", c.smdiss}, {"spflimit0", c.spflimit0}, {"spflimit1", c.spflimit1}};
        CFluidCore solver(nullptr);
        SetSolverParams(sim, solver, SolverParamsCall::kFirstOfRun);
        EXPECT_EQ(solver.params.smokeDissipation, c.dissipation) << c.smdiss;
        EXPECT_EQ(solver.params.minStepsPerFrame, c.least) << c.spflimit0;
        EXPECT_EQ(solver.params.maxStepsPerFrame, c.most) << c.spflimit1;
        EXPECT_TRUE(std::isfinite(solver.params.frameDuration / solver.params.maxStepsPerFrame));
    }
}

// Each default is the table's: a simulator that sets every parameter to its
// default gives the solver what one that sets none gives, on the first call
// of a run and during it.
TEST(SetSolverParams, DefaultsComeFromTheTable)
{
    SimulatorSettings none, defaults;
    none.gridSize.Set(8, 8, 8);
    defaults.gridSize.Set(8, 8, 8);
    for (const std::string& name : SolverParamNames())
        defaults.values[name] = SolverParamDefault(name);
    EXPECT_EQ(defaults.values.size(), SolverParamNames().size());
    EXPECT_EQ(SolverParamDefault("vorticity"), 0.05);
    EXPECT_EQ(SolverParamDefault("spflimit1"), 1000.0);
    EXPECT_EQ(SolverParamDefault("no such name"), 0.0);
    CFluidCore fromNone(nullptr), fromDefaults(nullptr);
    for (SolverParamsCall call : {SolverParamsCall::kFirstOfRun, SolverParamsCall::kDuringRun}) {
        SetSolverParams(none, fromNone, call);
        SetSolverParams(defaults, fromDefaults, call);
        EXPECT_EQ(std::memcmp(&fromNone.params, &fromDefaults.params, sizeof(SolverParams)), 0);
        EXPECT_EQ(fromNone.runFlags.Load(), fromDefaults.runFlags.Load());
        EXPECT_EQ(fromNone.featureFlags.Load(), fromDefaults.featureFlags.Load());
        EXPECT_EQ(fromNone.modeFlags.Load(), fromDefaults.modeFlags.Load());
        EXPECT_EQ(fromNone.outputFlags.Load(), fromDefaults.outputFlags.Load());
    }
}


// Before an import: turbulence only for an amplified grid resimulation with
// a wavelet method and a frame that has the band; the notice when the band
// is missing.
TEST(SetSolverParams, ImportSettingsFollowTheMethodAndTheFrame)
{
    const struct {
        const char* name;
        double method, amplification, liquid;
        bool hasBand;
        bool turbulence, bySource, notice;
    } cases[] = {
        {"nice", 2, 1, 0, true, true, true, false},
        {"fast", 1, 1, 0, true, true, false, false},
        {"interpolate", 0, 1, 0, true, false, false, false},
        {"same resolution", 2, 0, 0, true, false, false, false},
        {"liquid", 2, 1, 1, true, false, false, false},
        {"no band", 2, 1, 0, false, false, false, true},
    };
    for (const auto& test : cases) {
        SimulatorSettings sim;
        sim.values = {{"resim_resimulate_grid", 1}, {"resim_ampres", test.amplification},
                      {"resim_ampmeth", test.method}, {"liquid", test.liquid}, {"resim_wvstr", 5.0},
                      {"resim_wvcut", 0.25}};
        CFluidCore solver(nullptr);
        SetSolverParams(sim, solver, SolverParamsCall::kFirstOfRun);
        solver.outputFlags.Set(OutputFlag::kWaveletTurbulence | OutputFlag::kWaveletBySourceCell);
        EXPECT_EQ(SetImportParams(sim, solver, test.hasBand), test.notice) << test.name;
        EXPECT_EQ(solver.outputFlags.Test(OutputFlag::kWaveletTurbulence), test.turbulence) << test.name;
        EXPECT_EQ(solver.outputFlags.Test(OutputFlag::kWaveletBySourceCell), test.bySource) << test.name;
        EXPECT_EQ(solver.params.waveletStrength, 5.0f);
        EXPECT_EQ(solver.params.waveletCutoff, 0.25f);
    }
    EXPECT_EQ(std::string(kWaveletChannelMissing).substr(0, 26), "Wavelet channel not found,");
}

}  // namespace

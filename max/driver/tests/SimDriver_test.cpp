/*
 * Runs SimDriver against a small threaded solver, then checks message boxes and the solver's
 * parameter defaults. In the first test the solver's thread 0 queues steps and frames while the
 * test's own thread answers them, until the fifth frame ends the run. The second follows one
 * message to both the log file and the callback. The third compares two solvers, one set up from
 * empty settings and one from settings that spell out every default.
 */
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

// Bounds the polling loop, so that a lost hand-off ends it and shows up as a failed expectation.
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
            // Holds every thread until the step is answered. In the first cycle the handler has
            // then set liquidSteps to 1, which matches cyclesSeen + 1 with cyclesSeen still 0.
            host->Barrier(true);
            // Every thread reads what the step handler wrote.
            if (params.liquidSteps != cyclesSeen + 1)
                wrongReads.fetch_add(1);
            // Keeps thread 0 from raising cyclesSeen while another thread is still comparing
            // against it.
            host->Barrier(true);
            if (thread == 0) {
                ++cyclesSeen;
                host->NotifyFrame();
            }
            host->Barrier(true);
        }
        // Reached only by leaving the loop, so the total shows how many threads saw the stop.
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
    // Frames 1 to 4 return true; the fifth gives 5 < 5, false, and ends the run. Each cycle queues
    // its step before its frame, so the steps also come to 5.
    driver.SetFrameHandler([&](CFluidSimW&) { return ++frames < 5; });

    host.Start(4, &driver, 0, 0);
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The short wait lets the loop look at HasThreads again when no further message comes.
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
    // The process id keeps test runs going on at the same time out of each other's directory.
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
    // Both solvers live through both calls, so the second round applies kDuringRun on top of what
    // kFirstOfRun left.
    CFluidCore fromNone(nullptr), fromDefaults(nullptr);
    for (SolverParamsCall call : {SolverParamsCall::kFirstOfRun, SolverParamsCall::kDuringRun}) {
        SetSolverParams(none, fromNone, call);
        SetSolverParams(defaults, fromDefaults, call);
        // Compares the whole struct as bytes, so a new field is covered without a change here.
        EXPECT_EQ(std::memcmp(&fromNone.params, &fromDefaults.params, sizeof(SolverParams)), 0);
        EXPECT_EQ(fromNone.runFlags.Load(), fromDefaults.runFlags.Load());
        EXPECT_EQ(fromNone.featureFlags.Load(), fromDefaults.featureFlags.Load());
        EXPECT_EQ(fromNone.modeFlags.Load(), fromDefaults.modeFlags.Load());
        EXPECT_EQ(fromNone.outputFlags.Load(), fromDefaults.outputFlags.Load());
    }
}


}  // namespace

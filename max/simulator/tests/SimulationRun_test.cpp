/*
 * Runs simulations from start to stop inside the test host and checks what a run leaves visible:
 * the worker, the process-wide running flag, the panel's buttons, the message boxes and the
 * scripts executed. The fixture builds a small simulator, writes backup frames where that
 * simulator looks for them, and begins a run through the same entry for a plain start, a load and
 * a restore. A refused run leaves no worker and one message. Backup files and parameters have to
 * be in place before the run begins, and taking the messages empties their list.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FolderLock.h"
#include "foundation/ThreadManager.h"
#include "foundation/Utf.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "max/framework/ModuleHandle.h"
#include "max/resources/RolloutLayouts.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/run/SimulationRun.h"
#include "max/simulator/run/SimulationStart.h"
#include "max/simulator/scene/SceneNotifications.h"
#include "max/simulator/scripts/ScriptCallback.h"
#include "max/simulator/scripts/ScriptPrologue.h"
#include "max/simulator/scripts/SimulatorScripts.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/ScriptHost.h"
#include "platform/win/gui/Window.h"
#include "solver/FluidSimW.h"

namespace {

using namespace runbutton;

// The Simulation rollout as far as a run sees it: a window with the five
// run buttons.
HWND MakePanel()
{
    // A window class name can be registered once per process, while each test makes its own panel,
    // so the result is kept in a static.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"SimulationPanelTest";
        return RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    HWND panel = CreateWindowExW(0, L"SimulationPanelTest", L"Simulation", 0, 0, 0, 200, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    // For a child window the menu argument carries its control id, which is what GetDlgItem later
    // finds the button by.
    for (int id : {kStart, kStop, kRestore, kPause, kLoadAndStart})
        CreateWindowExW(0, L"BUTTON", L"", WS_CHILD, 0, 0, 50, 20, panel, reinterpret_cast<HMENU>(intptr_t(id)),
                        nullptr, nullptr);
    return panel;
}

bool Enabled(HWND panel, int id) { return IsWindowEnabled(GetDlgItem(panel, id)) != 0; }

// The ids of this process's threads of that name prefix.
std::vector<pid_t> ThreadsNamed(const std::string& prefix)
{
    // Linux lists one directory per thread here, with the thread's name in its comm file. The
    // kernel cuts names to 15 characters, so a longer prefix would match nothing.
    std::vector<pid_t> found;
    DIR* tasks = opendir("/proc/self/task");
    // If the directory cannot be opened the loop ends at once and the result is empty.
    while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
        // Skips the "." and ".." entries, which are not thread ids and would make stoi throw.
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        // Searching backwards from position 0 tests for a prefix. A thread that ended since it was
        // listed leaves the name empty and is passed over.
        if (name.rfind(prefix, 0) == 0)
            found.push_back(pid_t(std::stoi(entry->d_name)));
    }
    if (tasks)
        closedir(tasks);
    return found;
}

// Whether this process's threads of that name prefix are gone within a
// second. A joined thread can stay listed for a moment: the kernel wakes its
// joiner before it takes the thread's entry away.
bool ThreadsNamedEnd(const std::string& prefix)
{
    // A steady clock, so a change of the system time cannot shorten or stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!ThreadsNamed(prefix).empty()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Bit n of the result stands for processor n, and processors from 64 up are left out. A tid of 0
// means the calling thread.
uint64_t AffinityOf(pid_t tid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(tid, sizeof set, &set);
    uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= uint64_t(1) << cpu;
    return mask;
}

// Gives each test a panel window and a cleared script host with the simulator's script functions
// registered. Tests reach a run through Begin and read its refusals through Messages.
class SimulationRunTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        // The script host is one object for the whole process, so texts and listener lines of an
        // earlier test are cleared before this one starts.
        ScriptHost::Get().Clear();
        RegisterSimulatorScriptFunctions();
        panel = MakePanel();
    }
    void TearDown() override
    {
        // The scene goes first: deleting a simulator ends its run, and that run reports to the
        // panel, so the window has to outlive it.
        core().ResetScene();
        DestroyWindow(panel);
        ScriptHost::Get().Clear();
        SimulatorFixture::TearDown();
    }

    // A small simulator writing its cache into the test's folder.
    CSimulator* Small(const wchar_t* name)
    {
        // A grid setting of 6 in each direction and two threads keep the runs light enough to
        // start and stop many times.
        CSimulator* simulator = NewSimulator(name);
        IParamBlock2& sim = *simulator->SimPB();
        for (ParamID id : {simpb::xc, simpb::yc, simpb::zc})
            sim.SetValue(id, 0, 6);
        // The last part is a file name prefix, not a folder: frames are named like smoke_4.ylk and
        // lie in "out". The folder lock test and the cleanup between refusal cases rely on that
        // folder.
        sim.SetValue(simpb::simoutput, 0, (folder / "out" / "smoke").wstring());
        sim.SetValue(simpb::maxthreads, 0, 2);
        return simulator;
    }

    // A backup frame with velocity at frame of the simulator's output.
    void WriteBackupFrame(CSimulator& simulator, int frame, int32_t mask = int32_t(0x80000074u))
    {
        // Asking the simulator for the prefix puts the file where its own restore will look. The
        // folder is created here because no run may have made it yet.
        const std::string prefix = simulator.GetNodeExtender().GetCachePath(false, false);
        std::filesystem::create_directories(std::filesystem::path(prefix).parent_path());
        ylktest::FileParts parts;
        parts.mask = mask;
        // The time in the file is in ticks and has to agree with the frame number in its name: a
        // restore takes up the run at this time.
        parts.time = frame * Interface::GetTicksPerFrame();
        ylktest::WriteFileBytes(prefix + "_" + std::to_string(frame) + ".ylk", ylktest::CanonicalFile(parts));
    }

    // The defaults make a plain start. A path makes it a load, and a frame other than
    // kNoRestoreFrame a restore up to that frame.
    void Begin(CSimulator& simulator, const wchar_t* loadPath = nullptr,
               int restore = CSimulator::NodeExtender::kNoRestoreFrame)
    {
        simulator.GetNodeExtender().OnSimulationBegin(panel, loadPath, restore);
    }

    // Taking the texts also removes them, so a second call returns just what was shown since the
    // first. The tests that loop over cases depend on this to see one message per case.
    static std::vector<std::string> Messages()
    {
        std::vector<std::string> texts;
        for (const auto& shown : MessageBoxes::TakeShown())
            texts.push_back(shown.text);
        return texts;
    }

    HWND panel = nullptr;
};

TEST_F(SimulationRunTest, AStartRunsThreadsAndAStopReturnsThePanelToIdle)
{
    CSimulator* simulator = Small(L"Fire");
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    Begin(*simulator);
    ASSERT_NE(extender.worker, nullptr);
    EXPECT_TRUE(extender.worker->HasThreads());
    EXPECT_TRUE(*SimulationRunningFlag());
    EXPECT_EQ(simulator->isSimStarted(), 1);
    // A fresh run stands one frame before time 0, whereas a restored one stands at the time of its
    // backup frame.
    EXPECT_EQ(extender.Sim().frameTime, -Interface::GetTicksPerFrame());
    // While a run goes on, stop and pause are the usable buttons and the other three are disabled.
    // The stop below must turn round all five.
    for (int id : {kStop, kPause})
        EXPECT_TRUE(Enabled(panel, id)) << id;
    for (int id : {kStart, kRestore, kLoadAndStart})
        EXPECT_FALSE(Enabled(panel, id)) << id;

    // The stop is complete when the call returns: the worker and the solver are gone and the flag
    // is down, so the checks need no waiting.
    simulator->StopSim();
    EXPECT_EQ(extender.worker, nullptr);
    EXPECT_EQ(extender.Sim().solver, nullptr);
    EXPECT_FALSE(*SimulationRunningFlag());
    EXPECT_EQ(simulator->flags & CSimulator::kFlagSimulating, 0u);
    for (int id : {kStart, kRestore, kLoadAndStart})
        EXPECT_TRUE(Enabled(panel, id)) << id;
    for (int id : {kStop, kPause})
        EXPECT_FALSE(Enabled(panel, id)) << id;
    EXPECT_TRUE(Messages().empty());
}

// A script starts a run as the Start button does, opening the Simulation
// rollout the run reports to.
TEST_F(SimulationRunTest, AScriptStartOpensTheSimulationRolloutAndRuns)
{
    // This start opens a real rollout instead of using the fixture's panel, so the layouts are
    // registered first.
    RegisterRolloutLayouts(GetModuleHandleOfPlugin());
    CSimulator* simulator = Small(L"Fire");
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    ASSERT_EQ(simulator->SimulationPanel(), nullptr);
    ASSERT_TRUE(ExecuteMAXScriptScript(L"A_StartSim $Fire"));
    ASSERT_NE(extender.worker, nullptr);
    IParamMap2* rollout = simulator->SimulationPanel();
    ASSERT_NE(rollout, nullptr);
    // The buttons are looked up in the rollout's own window, since a script start does not know
    // the panel that the fixture made.
    EXPECT_TRUE(Enabled(rollout->GetHWnd(), kStop));
    EXPECT_FALSE(Enabled(rollout->GetHWnd(), kStart));
    ASSERT_TRUE(ExecuteMAXScriptScript(L"A_StopSim $Fire"));
    EXPECT_EQ(extender.worker, nullptr);
    EXPECT_EQ(simulator->SimulationPanel(), nullptr) << "closed with the run, as the command panel is";
    // A number is not a node: the call fails and says so in the listener instead of starting
    // anything.
    EXPECT_FALSE(ExecuteMAXScriptScript(L"A_StartSim 5"));
    EXPECT_EQ(ScriptHost::Get().Listener().back(), "-- Not a Kindral object");
}

// Starts as true, so the false expected at the end can only come from the notification having been
// sent with the flag already down.
bool runningAtOpen = true;
void NoteRunAtOpen(void*, NotifyInfo*) { runningAtOpen = *SimulationRunningFlag(); }

TEST_F(SimulationRunTest, OpeningASceneDuringARunEndsTheRunFirst)
{
    // Saved before any simulator exists, so the file holds an empty scene and the node count after
    // opening it is 0.
    const std::string other = (folder / "other.scn").string();
    ASSERT_TRUE(core().SaveToFile(other)) << core().LastFileError();
    core().ResetScene();
    CSimulator* simulator = Small(L"Fire");
    Begin(*simulator);
    ASSERT_NE(simulator->GetNodeExtender().worker, nullptr);
    // Both callbacks listen to the same notification. The stopping one is registered first so that
    // the recording one, called after it, sees the flag as the stop left it.
    RegisterNotification(StopSimulationsOnSceneChange, nullptr, NOTIFY_FILE_PRE_OPEN);
    RegisterNotification(NoteRunAtOpen, nullptr, NOTIFY_FILE_PRE_OPEN);
    const bool opened = core().LoadFromFile(other);
    // Both are removed before the assertion on the result, because a failed ASSERT leaves the test
    // at once and would keep them registered for later tests.
    UnRegisterNotification(NoteRunAtOpen, nullptr, NOTIFY_FILE_PRE_OPEN);
    UnRegisterNotification(StopSimulationsOnSceneChange, nullptr, NOTIFY_FILE_PRE_OPEN);
    ASSERT_TRUE(opened) << core().LastFileError();
    EXPECT_FALSE(runningAtOpen) << "the run ended before the scene went";
    EXPECT_EQ(core().NodeCount(), 0);
}

TEST_F(SimulationRunTest, StartDuringAPauseResumesTheSameRunAndStopDuringAPauseEndsIt)
{
    CSimulator* simulator = Small(L"Fire");
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    Begin(*simulator);
    CFluidSimW* worker = extender.worker;
    ASSERT_NE(worker, nullptr);
    worker->Pause();
    // Beginning while paused makes no second worker: the pointer stays the same and the pause
    // count returns from 1 to 0.
    Begin(*simulator);
    EXPECT_EQ(extender.worker, worker);
    EXPECT_EQ(worker->PauseCount(), 0);
    // Stopping has to work on a paused run too, without a resume before it.
    worker->Pause();
    simulator->StopSim();
    EXPECT_EQ(extender.worker, nullptr);
    Begin(*simulator);
    // Compared with null rather than with the old pointer, because a new worker may be allocated
    // at the address the deleted one had.
    EXPECT_NE(extender.worker, nullptr);
    simulator->StopSim();
}

TEST_F(SimulationRunTest, EachRefusalShowsOneMessageAndLeavesNoWorker)
{
    // Both texts keep a %s for the verb, which differs between start, load and restore.
    const std::string noBackup = "Cannot find a backup marker to %s the Simulation!\n\nPlease make sure the "
                                 "simulation was run with a positive Backup Interval under the 'Output' rollout, "
                                 "and that the *.ylk cache files exist.";
    const std::string noVelocity = "Cannot %s the Re-Simulation!\n\nPlease make sure the simulation was run with "
                                   "the 'Velocity' channel checked under the 'Output' rollout, and that the *.ylk "
                                   "cache files exist.";
    // Takes the text by value, so the templates stay as they are for the next case. The text must
    // contain %s: otherwise find returns npos and replace throws.
    auto with = [](std::string text, const char* verb) { return text.replace(text.find("%s"), 2, verb); };
    struct Case {
        const char* what;
        bool resimulate;
        int backupFrame;  // -1: none written
        int32_t mask;
        std::wstring load;
        int restore;
        std::string message;
    };
    const int none = CSimulator::NodeExtender::kNoRestoreFrame;
    const std::wstring missing = (folder / "nothing_3.ylk").wstring();
    // The usual mask of a backup frame without its top bit. That bit marks a frame as a backup, so
    // this file exists and still cannot be restored from.
    const int32_t noMarker = 0x74;
    for (const Case& c : {
             // In the cases with resimulation on, load and restore have no backup either, yet the
             // message is the one about velocity: the missing input is reported ahead of the
             // missing backup.
             Case{"restore, no files", false, -1, 0, L"", 5, with(noBackup, "restore")},
             Case{"restore, no marker", false, 2, noMarker, L"", 5, with(noBackup, "restore")},
             Case{"load, missing file", false, -1, 0, missing, none, with(noBackup, "load")},
             Case{"resimulation start, no input", true, -1, 0, L"", none, with(noVelocity, "start")},
             Case{"resimulation load, no input", true, -1, 0, missing, none, with(noVelocity, "load")},
             Case{"resimulation restore, no input", true, -1, 0, L"", 5, with(noVelocity, "restore")},
         }) {
        SCOPED_TRACE(c.what);
        CSimulator* simulator = Small(L"Fire");
        simulator->SimPB()->SetValue(simpb::resim_resimulate_grid, 0, c.resimulate ? 1 : 0);
        if (c.backupFrame >= 0)
            WriteBackupFrame(*simulator, c.backupFrame, c.mask);
        // An empty path in the table stands for no load and has to become a null pointer, as a
        // pointer to an empty string would still be a path.
        Begin(*simulator, c.load.empty() ? nullptr : c.load.c_str(), c.restore);
        EXPECT_EQ(simulator->GetNodeExtender().worker, nullptr);
        EXPECT_FALSE(*SimulationRunningFlag());
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        // The scene and the written files are dropped after each case, so the unmarked frame 2
        // cannot be found by the cases after it and the name Fire is free again.
        core().ResetScene();
        std::filesystem::remove_all(folder / "out");
    }
}

TEST_F(SimulationRunTest, ARestoreTakesTheLatestBackupFrameButNotOneBeforeTheStartFrame)
{
    CSimulator* simulator = Small(L"Fire");
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    for (int frame : {2, 4, 7})
        WriteBackupFrame(*simulator, frame);
    // Of the backups 2, 4 and 7, frame 7 lies past the requested 6, so the run takes up at 4.
    Begin(*simulator, nullptr, 6);
    ASSERT_NE(extender.worker, nullptr) << ::testing::PrintToString(Messages());
    EXPECT_EQ(extender.Sim().frameTime, 4 * Interface::GetTicksPerFrame());
    EXPECT_TRUE(extender.worker->solver->modeFlags.Test(ModeFlag::kRestored));
    simulator->StopSim();

    // The latest backup up to frame 6 is still 4, now before the start at 5. The restore is
    // refused rather than moved on to frame 7, and the stop at 9 keeps the range itself in order.
    simulator->SimPB()->SetValue(simpb::startframe, 0, 5);
    simulator->SimPB()->SetValue(simpb::stopframe, 0, 9);
    Begin(*simulator, nullptr, 6);
    EXPECT_EQ(extender.worker, nullptr);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Restore frame is before the simulation Start Frame!"});
}

TEST_F(SimulationRunTest, ASecondSimulatorIsRefusedWhileOneRuns)
{
    CSimulator* first = Small(L"First");
    CSimulator* second = Small(L"Second");
    Begin(*first);
    ASSERT_NE(first->GetNodeExtender().worker, nullptr);
    // The refusal rests on a state shared by the process, not by the simulator: the second has no
    // run of its own and its settings are fine. The first is still the one to stop afterwards.
    Begin(*second);
    EXPECT_EQ(second->GetNodeExtender().worker, nullptr);
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "Simultaneous simulations are no longer supported! Please stop the other simulator."});
    first->StopSim();
    EXPECT_FALSE(*SimulationRunningFlag());
}

// Another writer of this process holding the frames' folder (a simulator of
// a second copy of the plug-in, a front end) is refused as another process
// is: one lock per folder per process.
TEST_F(SimulationRunTest, AFolderAnotherWriterOfThisProcessHoldsIsRefused)
{
    CSimulator* simulator = Small(L"Fire");
    std::filesystem::create_directories(folder / "out");
    // Optional so that the lock can be released in the middle of the test while the simulator
    // lives on.
    std::optional<FolderLock> held;
    held.emplace((folder / "out").string(), "another simulation");
    // An empty reason means the lock was obtained. Without it the refusal below would prove
    // nothing.
    ASSERT_EQ(held->Reason(), "");
    Begin(*simulator);
    EXPECT_EQ(simulator->GetNodeExtender().worker, nullptr);
    EXPECT_FALSE(*SimulationRunningFlag());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot write the frames into " + (folder / "out").string() +
                                                   ": another simulation is writing into it."});
    // Releasing the lock is the sole change before the second start, so its success also shows
    // that the refused one left nothing behind that blocks the folder.
    held.reset();
    Begin(*simulator);
    ASSERT_NE(simulator->GetNodeExtender().worker, nullptr) << ::testing::PrintToString(Messages());
    simulator->StopSim();
}

TEST_F(SimulationRunTest, AGridTooLargeToAllocateIsRefusedAndTheWorkerDeleted)
{
    CSimulator* simulator = Small(L"Fire");
    IParamBlock2& sim = *simulator->SimPB();
    // The three settings multiply to 4,000,000,000 cells, more than a signed 32-bit integer can
    // count, and a single float per cell would already take 16 GB.
    sim.SetValue(simpb::xc, 0, 2000);
    sim.SetValue(simpb::yc, 0, 2000);
    sim.SetValue(simpb::zc, 0, 1000);
    Begin(*simulator);
    EXPECT_EQ(simulator->GetNodeExtender().worker, nullptr);
    EXPECT_FALSE(*SimulationRunningFlag());
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"Fatal error during simulation restore! Probably memory allocation error."});
}

TEST_F(SimulationRunTest, TheRangeIsTheAnimationRangeUnlessTheStartAndStopFramesAreSet)
{
    CSimulator* simulator = Small(L"Fire");
    IParamBlock2& sim = *simulator->SimPB();
    const int f = Interface::GetTicksPerFrame();
    core().SetAnimRange(Interval(10 * f, 50 * f));
    struct Case {
        int start, stop;
        Interval range;
    };
    // A start of 0 means the animation's start. A stop counts only if it is greater than the start
    // as set, otherwise the animation's end is used: 3 and 3, or 6 and 2, both end at 50. With 0
    // and 8 the stop counts, since 8 is greater than 0, and the range comes out reversed, from 10
    // to 8.
    for (Case c : {Case{0, 0, Interval(10 * f, 50 * f)}, Case{3, 0, Interval(3 * f, 50 * f)},
                   Case{3, 3, Interval(3 * f, 50 * f)}, Case{3, 8, Interval(3 * f, 8 * f)},
                   Case{0, 8, Interval(10 * f, 8 * f)}, Case{6, 2, Interval(6 * f, 50 * f)}}) {
        sim.SetValue(simpb::startframe, 0, c.start);
        sim.SetValue(simpb::stopframe, 0, c.stop);
        Interval range;
        simulator->GetSimulationRange(&range);
        EXPECT_EQ(range, c.range) << c.start << " " << c.stop;
    }
}

// Frames past what the rows offer count at their ends, so a frame times the
// ticks of a frame always fits a time, at the slowest frame rate too.
TEST_F(SimulationRunTest, FramesPastTheRowsRangeCountAtItsEnds)
{
    CSimulator* simulator = Small(L"Fire");
    IParamBlock2& sim = *simulator->SimPB();
    const int f = Interface::GetTicksPerFrame();
    struct Case {
        int start, stop;
        Interval range;
    };
    // Frames are held to between -1000000 and 1000000. In the first case both ends become 1000000
    // and the stop still counts, although a stop set equal to the start, such as 3 and 3, gives
    // way to the animation's end.
    for (Case c : {Case{1000000000, 2000000000, Interval(1000000 * f, 1000000 * f)},
                   Case{-2000000000, 5, Interval(-1000000 * f, 5 * f)}}) {
        sim.SetValue(simpb::startframe, 0, c.start);
        sim.SetValue(simpb::stopframe, 0, c.stop);
        Interval range;
        simulator->GetSimulationRange(&range);
        EXPECT_EQ(range, c.range) << c.start << " " << c.stop;
    }
    // At one frame per second a frame is as many ticks as a whole second, which makes the products
    // largest. Both ends must still land near the limits of a 32-bit time, each on its own side of
    // zero.
    ASSERT_TRUE(Interface::SetFrameRate(1));
    sim.SetValue(simpb::startframe, 0, -1000000);
    sim.SetValue(simpb::stopframe, 0, 1000000);
    Interval range;
    simulator->GetSimulationRange(&range);
    EXPECT_LT(range.Start(), -2000000000);
    EXPECT_GT(range.End(), 2000000000);
    // The frame rate is shared by the process and has to be put back. The ticks per frame in f
    // were read before the change, so the quotient is the earlier rate.
    ASSERT_TRUE(Interface::SetFrameRate(TIME_TICKSPERSEC / f));
}

// A stop before the start is refused, not run to the animation's end.
TEST_F(SimulationRunTest, AStopBeforeTheStartIsRefused)
{
    CSimulator* simulator = Small(L"Fire");
    IParamBlock2& sim = *simulator->SimPB();
    core().SetAnimRange(Interval(10 * Interface::GetTicksPerFrame(), 50 * Interface::GetTicksPerFrame()));
    // Two ways to be reversed. With 10 and 2 the stop set is below the start set, although the
    // range alone would fall back to the animation's end at 50. With 0 and 8 the start comes from
    // the animation, at 10, and passes the stop.
    for (auto [start, stop] : {std::pair{10, 2}, std::pair{0, 8}}) {
        sim.SetValue(simpb::startframe, 0, start);
        sim.SetValue(simpb::stopframe, 0, stop);
        Begin(*simulator);
        EXPECT_EQ(simulator->GetNodeExtender().worker, nullptr) << start << " " << stop;
        EXPECT_FALSE(*SimulationRunningFlag());
        EXPECT_EQ(Messages(), std::vector<std::string>{"The Stop Frame is before the Start Frame!"});
    }
}

TEST_F(SimulationRunTest, AFrameNumberIsTheNumberAfterTheLastUnderscore)
{
    struct Case {
        const char* path;
        bool has;
        int number;
    };
    // Only the text after the last underscore counts: in /a_1/b_x.ylk that is x, so the 1 in the
    // folder name is not taken. Leading zeros are allowed, 0042 being 42, and an extension is not
    // required.
    for (Case c : {Case{"/sim/smoke_0042.ylk", true, 42}, Case{"/sim/smoke.ylk", false, 0},
                   Case{"/a_1/b_x.ylk", false, 0}, Case{"", false, 0}, Case{"/s/a_7", true, 7}}) {
        int number = 0;
        EXPECT_EQ(TrailingFrameNumber(c.path, &number), c.has) << c.path;
        // The number is compared only where one was found, so the table leaves open what the
        // output holds after a failure.
        if (c.has) {
            EXPECT_EQ(number, c.number) << c.path;
        }
    }
}

TEST_F(SimulationRunTest, ThreadsTakeTheChosenProcessorsAndTheHostThreadKeepsItsOwn)
{
    // Read before the run begins, to be compared with the same thread's processors while the run
    // is going.
    const uint64_t own = AffinityOf(0);
    if (std::popcount(own) < 3)
        GTEST_SKIP() << "fewer than three processors";
    // Picks the three lowest processors this thread may use. With processors 1 to 4 allowed, a
    // mask of 30, the choice is 1 to 3, a mask of 14.
    uint64_t chosen = 0;
    for (int cpu = 0; cpu < 64 && std::popcount(chosen) < 3; ++cpu)
        if (own & (uint64_t(1) << cpu))
            chosen |= uint64_t(1) << cpu;
    CSimulator* simulator = Small(L"Fire");
    // Undoes the limit of two threads set by Small, so that the number of chosen processors
    // decides the count.
    simulator->SimPB()->SetValue(simpb::maxthreads, 0, 0);
    simulator->processorMask = chosen;
    Begin(*simulator);
    ASSERT_NE(simulator->GetNodeExtender().worker, nullptr);
    const std::vector<pid_t> threads = ThreadsNamed("sim thread");
    // One thread per chosen processor, but not more than the default count where that is lower
    // than three.
    EXPECT_EQ(int(threads.size()), std::min(3, GetDefaultThreadCount()));
    for (pid_t tid : threads)
        EXPECT_EQ(AffinityOf(tid), chosen);
    EXPECT_EQ(AffinityOf(0), own);
    simulator->StopSim();
}

TEST_F(SimulationRunTest, TheBeginAndEndScriptsRunOncePerRunAndNotForARestore)
{
    // The name has a space and double quotes, so the prologue must quote it to reach the node. The
    // expected text puts it in single quotes and leaves the double ones as they are.
    CSimulator* simulator = Small(L"My \"Fire\"");
    IParamBlock2& sim = *simulator->SimPB();
    sim.SetValue(simpb::use_script, 0, 1);
    sim.SetValue(simpb::script, 0, std::wstring(L"fn OnSimulationBegin=( print this )\n"
                                                L"fn OnSimulationEnd=( print t )"));
    // The first simulator of a process runs the macroScripts.
    ScriptHost::Get().Clear();
    Begin(*simulator);
    simulator->StopSim();
    const std::wstring prologue = L"this=$'My \"Fire\"'\nt=0.0\ndt=0.0001";
    // The begin callback takes three steps: the prologue that sets the variables, the user's
    // script that defines the functions, then the call. The end callback repeats the prologue and
    // the call but not the script, whose definitions are still there.
    EXPECT_EQ(ScriptHost::Get().Texts(), (std::vector<std::wstring>{prologue, sim.GetStr(simpb::script),
                                                                    L"OnSimulationBegin()", prologue,
                                                                    L"OnSimulationEnd()"}));
    EXPECT_EQ(ScriptHost::Get().Variable(L"this")->to_node(), simulator->GetNodeExtender().GetNode());

    ScriptHost::Get().Clear();
    RegisterSimulatorScriptFunctions();
    // Written after the first run has ended, at the very frame the restore asks for, so the backup
    // is found without going further back.
    WriteBackupFrame(*simulator, 3);
    Begin(*simulator, nullptr, 3);
    ASSERT_NE(simulator->GetNodeExtender().worker, nullptr);
    simulator->StopSim();
    const auto& texts = ScriptHost::Get().Texts();
    // A restore runs no begin function, yet its stop runs the end function like that of a fresh
    // run.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), L"OnSimulationBegin()"), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), L"OnSimulationEnd()"), 1);
}

// Which simulator each callback that called Probe() ran for.
std::vector<CSimulator::NodeExtender*> probed;
// Called from the scripts' begin and end functions. It records the simulator current at that
// moment and returns a plain success value, so the script carries on.
ValuePtr Probe(const std::vector<ValuePtr>&)
{
    probed.push_back(CurrentScriptSimulator());
    return Value::Ok();
}

TEST_F(SimulationRunTest, EachCallbackRunsForItsSimulatorWhichStaysCurrentUntilItGoes)
{
    const Primitive probe(L"Probe", &Probe);
    // The list is a global and may hold entries from an earlier pass of this test in the same
    // process.
    probed.clear();
    CSimulator* one = Small(L"One");
    CSimulator* two = Small(L"Two");
    // Both simulators get the same script text, so what the probe records can differ only through
    // the simulator set as current.
    for (CSimulator* simulator : {one, two}) {
        simulator->SimPB()->SetValue(simpb::use_script, 0, 1);
        simulator->SimPB()->SetValue(simpb::script, 0,
                                     std::wstring(L"fn OnSimulationBegin=( Probe() )\nfn OnSimulationEnd=( Probe() )"));
    }
    CSimulator::NodeExtender* first = &one->GetNodeExtender();
    CSimulator::NodeExtender* second = &two->GetNodeExtender();
    EXPECT_EQ(CurrentScriptSimulator(), nullptr);  // no callback ran yet
    Begin(*one);
    one->StopSim();
    Begin(*two);
    two->StopSim();
    // Two entries per run, one from the begin function and one from the end function, in the order
    // of the runs.
    EXPECT_EQ(probed, (std::vector<CSimulator::NodeExtender*>{first, first, second, second}));
    // A restore runs no begin callback: the last end's simulator stays.
    WriteBackupFrame(*one, 0);
    // Frame 0 is a real frame to restore, distinct from kNoRestoreFrame, so this is a restore and
    // not a fresh start.
    Begin(*one, nullptr, 0);
    ASSERT_NE(first->worker, nullptr);
    EXPECT_EQ(CurrentScriptSimulator(), second);
    one->StopSim();
    // The end function does run for a restored run, and its callback makes this simulator the
    // current one.
    EXPECT_EQ(CurrentScriptSimulator(), first);
    core().ResetScene();
    // Deleting the simulators clears the current one, so a later script call cannot reach a
    // deleted object through it.
    EXPECT_EQ(CurrentScriptSimulator(), nullptr);
}

TEST_F(SimulationRunTest, ANodeNameInAPrologueNamesTheNodeAndRunsNoCode)
{
    // Each name would break a careless quoting in its own way: double quotes, a line break
    // followed by a print, a backslash before a quote, and a quote that closes the name ahead of
    // an assignment.
    for (const wchar_t* name : {L"My \"Fire\"", L"it's\nprint 666\n", L"back\\slash'", L"'\nx=1\n'"}) {
        INode* node = nullptr;
        NewSimulator(name, &node);
        ScriptHost::Get().Clear();
        EXPECT_TRUE(ExecuteMAXScriptScript(BeginScriptPrologue(name).c_str())) << WideToUtf8(name);
        EXPECT_EQ(ScriptHost::Get().Variable(L"this")->to_node(), node) << WideToUtf8(name);
        // An empty listener shows that the print inside the second name was not executed.
        EXPECT_TRUE(ScriptHost::Get().Listener().empty()) << WideToUtf8(name);
        // The fourth name contains x=1 on a line of its own. An undefined x shows that it stayed
        // part of the name.
        EXPECT_EQ(ScriptHost::Get().Variable(L"x")->GetKind(), Value::Kind::Undefined);
    }
}

TEST_F(SimulationRunTest, AStopSimStopsTheNodesRunAndRefusesOtherValues)
{
    CSimulator* simulator = Small(L"Fire");
    Begin(*simulator);
    ASSERT_NE(simulator->GetNodeExtender().worker, nullptr);
    EXPECT_TRUE(ExecuteMAXScriptScript(L"A_StopSim $Fire"));
    EXPECT_EQ(simulator->GetNodeExtender().worker, nullptr);
    EXPECT_FALSE(*SimulationRunningFlag());
    // A string is refused even when it spells the name of a node: the function wants the node
    // itself. The call without arguments fails as well.
    EXPECT_FALSE(ExecuteMAXScriptScript(L"A_StopSim \"Fire\""));
    EXPECT_EQ(ScriptHost::Get().Listener().back(), "-- Not a Kindral object");
    EXPECT_FALSE(ExecuteMAXScriptScript(L"A_StopSim()"));
}

TEST_F(SimulationRunTest, DeletingARunningSimulatorEndsItsRun)
{
    CSimulator* simulator = Small(L"Fire");
    Begin(*simulator);
    ASSERT_NE(simulator->GetNodeExtender().worker, nullptr);
    // The simulator is deleted here, so its pointer must not be used any more. What remains to
    // check is state of the process: the running flag and the threads.
    core().ResetScene();
    EXPECT_FALSE(*SimulationRunningFlag());
    EXPECT_TRUE(ThreadsNamedEnd("sim thread"));
}

}  // namespace

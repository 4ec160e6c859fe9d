/*
 * Exercises the simulation host's threading: starting and stopping, barriers, nested pauses,
 * hand-offs to the user-interface side, the spin lock and detaching a thread that will not end.
 * ScriptedSolver replaces the simulation cycle with a function chosen by the test, which the host
 * runs on its threads, while the test thread plays the user interface through host calls and
 * TestWindow's queue. Shared counters show how far the threads have come. The solver has to be in
 * place before Start, since the threads run on it.
 */
#include "solver/FluidSimW.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "foundation/tests/FreshFolder.h"

namespace {

using namespace std::chrono_literals;

// Generous bound for "does it finish"; never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(20);

// Polls every millisecond and asks the predicate once more at the end, so a condition met just at
// the deadline still counts. On success the predicate therefore runs at least twice and must not
// have side effects that matter.
template <typename Predicate>
bool WaitUntil(Predicate done)
{
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return done();
}

// WaitUntil for long runs: the bound applies to a stall of progress, not to
// the whole run, so a loaded machine only makes the test take longer.
template <typename Predicate, typename Progress>
bool WaitWhileMoving(Predicate done, Progress progress)
{
    auto seen = progress();
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        const auto now = progress();
        if (now != seen) {
            seen = now;
            deadline = std::chrono::steady_clock::now() + kPatience;
        }
    }
    return done();
}

// A solver whose threads run a test's loop in place of the simulation cycle.
class ScriptedSolver : public CFluidCore {
public:
    using Body = std::function<void(ScriptedSolver&, int thread)>;

    ScriptedSolver(CFluidSimW* host, Body body) : CFluidCore(host), body(std::move(body)) {}

    void RunThread(int thread) override
    {
        body(*this, thread);
        // Counts only after the body has come back, so a value equal to the thread count means
        // that no thread is still inside the script's loop.
        returned.fetch_add(1);
    }

    std::atomic<int> returned{0};

private:
    Body body;
};

// The user-interface side: queues the hand-offs for the test thread, which
// plays the user-interface thread.
class TestWindow : public CFluidSimW::Window {
public:
    struct Message {
        uint32_t id;
        uint64_t wParam, lParam;
    };

    // Runs on a solver thread and only queues the message; the wait for the answer is not here but
    // in the host, until the test calls Continue or Stop.
    void SendNotifyMessage(uint32_t message, uint64_t wParam, uint64_t lParam) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back({message, wParam, lParam});
        arrived.notify_all();
    }

    // Records the box instead of showing it and copies both strings, so the pointers need to be
    // valid only during the call.
    void MessageBox(const char* text, const char* caption) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        boxes.emplace_back(text, caption);
    }

    // Takes the oldest message. The wait checks the queue first, so a message sent before this
    // call is not missed; after 20 seconds without one it returns false and leaves out unchanged.
    bool NextMessage(Message& out)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!arrived.wait_for(lock, kPatience, [&] { return !queue.empty(); }))
            return false;
        out = queue.front();
        queue.pop_front();
        return true;
    }

    size_t Pending()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return queue.size();
    }

    std::vector<std::pair<std::string, std::string>> Boxes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return boxes;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Message> queue;
    std::vector<std::pair<std::string, std::string>> boxes;
};

class SimHostTest : public ::testing::Test {
protected:
    ScriptedSolver* Install(ScriptedSolver::Body body)
    {
        auto* solver = new ScriptedSolver(&host, std::move(body));
        host.solver = solver;
        return solver;
    }

    // Threads that loop over barriers until stopped, counting rounds.
    ScriptedSolver* InstallBarrierLoop()
    {
        return Install([this](ScriptedSolver& s, int) {
            while (!s.Stopped()) {
                progress.fetch_add(1);
                host.Barrier(true);
            }
        });
    }

    // All threads wait at one barrier: the count is a whole number of rounds
    // and no longer moves.
    bool ParkedAtBarrier(int threads)
    {
        // Takes two readings 50 ms apart. With four threads a steady 403 means that one thread has
        // yet to count its round and is merely slow; a steady 404 is 101 full rounds.
        return WaitUntil([&] {
            int64_t before = progress.load();
            std::this_thread::sleep_for(50ms);
            return before == progress.load() && before % threads == 0;
        });
    }

    CFluidSimW host{CFluidSimW::SolverSource::kAssignedByCreator};
    std::atomic<int64_t> progress{0};
};

TEST_F(SimHostTest, EightThreadsPassManyBarriersWithoutLosingACount)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 100000;
    std::atomic<int64_t> counter{0};
    std::atomic<int> violations{0};
    ScriptedSolver* solver = Install([&](ScriptedSolver& s, int) {
        for (int r = 0; r < kRounds && !s.Stopped(); ++r) {
            counter.fetch_add(1, std::memory_order_relaxed);
            host.Barrier(true);
            // Every thread counted round r; none can count beyond round r + 1
            // before this thread reaches the next barrier.
            int64_t c = counter.load(std::memory_order_relaxed);
            // In round 0 the valid range is 8 to 15: all eight counts of this round, plus at most
            // seven from other threads that already entered round 1. A count of 7 means the
            // barrier opened early, 16 that some thread got a round ahead.
            if (c < int64_t(r + 1) * kThreads || c >= int64_t(r + 2) * kThreads)
                violations.fetch_add(1);
        }
    });
    host.Start(kThreads, nullptr, 0, 0);
    ASSERT_TRUE(WaitWhileMoving([&] { return solver->returned.load() == kThreads; }, [&] { return counter.load(); }))
        << counter.load();
    EXPECT_EQ(counter.load(), int64_t(kThreads) * kRounds);
    EXPECT_EQ(violations.load(), 0);
    host.Stop();
}

// A barrier without release holds every thread until ReleaseWaiting, which
// the user-interface side calls once WaitAllArrived says that all are there.
TEST_F(SimHostTest, ABarrierWithoutReleaseOpensAtReleaseWaiting)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::atomic<int> counter{0};
    std::atomic<int> leftEarly{0};
    ScriptedSolver* solver = Install([&](ScriptedSolver& s, int) {
        for (int r = 1; r <= kRounds && !s.Stopped(); ++r) {
            counter.fetch_add(1);
            host.Barrier(false);
            // Only too low a count is an error: for r = 1 it must be at least 4, and threads that
            // left sooner may already have added theirs for round 2.
            if (counter.load() < r * kThreads)
                leftEarly.fetch_add(1);
        }
    });
    host.Start(kThreads, nullptr, 0, 0);
    for (int r = 1; r <= kRounds; ++r) {
        // Waiting first is what makes the exact comparison possible: with all four threads held,
        // the count rests at 4, 8, 12 and so on until the release.
        host.WaitAllArrived();
        EXPECT_EQ(counter.load(), r * kThreads) << r;
        host.ReleaseWaiting();
    }
    ASSERT_TRUE(WaitUntil([&] { return solver->returned.load() == kThreads; }));
    EXPECT_EQ(leftEarly.load(), 0);
    host.Stop();
}

TEST_F(SimHostTest, OneThreadPassesEveryBarrierAlone)
{
    // The single arriving thread is also the last one, so each barrier has to open at once instead
    // of waiting for a partner.
    ScriptedSolver* solver = Install([&](ScriptedSolver&, int) {
        for (int r = 0; r < 1000; ++r)
            host.Barrier(true);
    });
    host.Start(1, nullptr, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return solver->returned.load() == 1; }));
}

TEST_F(SimHostTest, TwoPausesNeedTwoResumes)
{
    constexpr int kThreads = 4;
    InstallBarrierLoop();
    host.Start(kThreads, nullptr, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return progress.load() > 100; }));

    host.Pause();
    host.Pause();
    ASSERT_TRUE(ParkedAtBarrier(kThreads));
    int64_t parked = progress.load();

    host.Resume();
    EXPECT_EQ(host.PauseCount(), 1);
    // The absence of movement can only be watched for a while: 100 ms may miss a very late release
    // but cannot fail a correct host.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(progress.load(), parked) << "one resume released a double pause";

    host.Resume();
    EXPECT_EQ(host.PauseCount(), 0);
    EXPECT_TRUE(WaitUntil([&] { return progress.load() > parked; }));
    // A resume without a pause does not count below zero.
    host.Resume();
    EXPECT_EQ(host.PauseCount(), 0);
    host.Stop();
}

TEST_F(SimHostTest, StopWhilePausedEndsEveryThread)
{
    constexpr int kThreads = 4;
    ScriptedSolver* solver = InstallBarrierLoop();
    host.Start(kThreads, nullptr, 0, 0);
    host.Pause();
    // Without this wait Stop could catch the threads on the way between barriers and would not
    // have to wake any that are held by the pause.
    ASSERT_TRUE(ParkedAtBarrier(kThreads));

    host.Stop();
    // Joined, not detached: every thread came back from the solver.
    EXPECT_EQ(solver->returned.load(), kThreads);
    EXPECT_FALSE(host.HasThreads());
    EXPECT_EQ(host.threadCount, 0);
    EXPECT_EQ(host.PauseCount(), 0);
    EXPECT_TRUE(solver->Stopped());
}

TEST_F(SimHostTest, StopDuringAnUnansweredHandOffEndsEveryThread)
{
    for (uint32_t message : {CFluidSimW::kStepMessage, CFluidSimW::kFrameMessage}) {
        CFluidSimW local(CFluidSimW::SolverSource::kAssignedByCreator);
        TestWindow window;
        auto* solver = new ScriptedSolver(&local, [&](ScriptedSolver& s, int thread) {
            while (!s.Stopped()) {
                // Thread 0 hands off while the other two go to the barrier, so Stop meets both
                // kinds of waiting at once: one thread waits for an answer that never comes, the
                // others for thread 0.
                if (thread == 0)
                    message == CFluidSimW::kStepMessage ? local.NotifyStep() : local.NotifyFrame();
                local.Barrier(true);
            }
        });
        local.solver = solver;
        local.Start(3, &window, 0, 0);
        TestWindow::Message received{};
        ASSERT_TRUE(window.NextMessage(received));
        EXPECT_EQ(received.id, message);

        local.Stop();
        EXPECT_EQ(solver->returned.load(), 3) << message;
        EXPECT_FALSE(local.HasThreads());
    }
}

// While thread 0 waits for the answer and the others wait at the barrier, the
// user-interface thread changes the solver without a lock; every thread then
// sees the change.
TEST_F(SimHostTest, HandOffsLetTheUserInterfaceChangeTheSolver)
{
    constexpr int kThreads = 4;
    constexpr int kSteps = 50;
    TestWindow window;
    std::atomic<int> wrongReads{0};
    ScriptedSolver* solver = Install([&](ScriptedSolver& s, int thread) {
        for (int step = 1; step <= kSteps && !s.Stopped(); ++step) {
            if (thread == 0)
                host.NotifyStep();
            host.Barrier(true);
            if (s.params.liquidSteps != step)
                wrongReads.fetch_add(1);
            // Keeps thread 0 from starting the next hand-off until every thread has compared.
            // Without it the test thread could write step + 1 while a slow thread still checks for
            // step.
            host.Barrier(true);
        }
    });
    // The last two arguments come back in the message in reverse order: 9 as lParam, 7 as wParam.
    host.Start(kThreads, &window, 9, 7);
    for (int step = 1; step <= kSteps; ++step) {
        TestWindow::Message m{};
        ASSERT_TRUE(window.NextMessage(m));
        EXPECT_EQ(m.id, CFluidSimW::kStepMessage);
        EXPECT_EQ(m.wParam, 7u);
        EXPECT_EQ(m.lParam, 9u);
        solver->params.liquidSteps = step;
        host.Continue();
    }
    ASSERT_TRUE(WaitUntil([&] { return solver->returned.load() == kThreads; }));
    EXPECT_EQ(wrongReads.load(), 0);
}

TEST_F(SimHostTest, SecondStartChangesNothing)
{
    TestWindow first, second;
    ScriptedSolver* solver = Install([&](ScriptedSolver& s, int thread) {
        if (thread == 0)
            host.NotifyStep();
        while (!s.Stopped())
            host.Barrier(true);
    });
    host.Start(2, &first, 1, 2);
    // Asks for five threads and another window; the host must keep the two threads, the window and
    // the message values of the first call.
    host.Start(5, &second, 3, 4);
    EXPECT_EQ(host.threadCount, 2);

    TestWindow::Message m{};
    ASSERT_TRUE(first.NextMessage(m));
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_EQ(m.lParam, 1u);
    EXPECT_EQ(second.Pending(), 0u);
    host.Continue();
    host.Stop();
    EXPECT_EQ(solver->returned.load(), 2);
}

TEST_F(SimHostTest, SpinLockExcludesThreads)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    // A plain int, so only the lock keeps increments from being lost; 8 threads times 20000 rounds
    // must give exactly 160000.
    int guarded = 0;
    ScriptedSolver* solver = Install([&](ScriptedSolver& s, int) {
        for (int r = 0; r < kRounds; ++r) {
            host.SpinLock(&s.rigidBodyLock);
            ++guarded;
            host.SpinUnlock(&s.rigidBodyLock);
        }
    });
    host.Start(kThreads, nullptr, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return solver->returned.load() == kThreads; }));
    host.Stop();
    EXPECT_EQ(guarded, kThreads * kRounds);
    EXPECT_EQ(solver->rigidBodyLock, 0);
}

TEST_F(SimHostTest, ThreadsAreNamedLoweredAndSplitTheGrid)
{
    constexpr int kThreads = 3;
    std::atomic<int> started{0};
    std::atomic<bool> finish{false};
    std::vector<int> niceness(kThreads);
    ScriptedSolver* solver = Install([&](ScriptedSolver&, int thread) {
        // On Linux niceness belongs to the thread, so passing the id from gettid reads this
        // thread's value and not that of the main thread.
        niceness[size_t(thread)] = getpriority(PRIO_PROCESS, gettid());
        started.fetch_add(1);
        while (!finish.load())
            std::this_thread::sleep_for(1ms);
    });
    solver->gridSize.Set(5, 2, 1);
    int processNice = getpriority(PRIO_PROCESS, 0);
    host.Start(kThreads, nullptr, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return started.load() == kThreads; }));

    for (int i = 0; i < kThreads; ++i) {
        const auto& record = host.threads[i];
        // Linux lists a thread's name here only while the thread lives, which is why the bodies
        // wait for finish.
        std::ifstream comm("/proc/self/task/" + std::to_string(record.threadId) + "/comm");
        std::string name;
        std::getline(comm, name);
        EXPECT_EQ(name, "sim thread " + std::to_string(i));
        if (processNice < 19) {
            EXPECT_EQ(niceness[size_t(i)], processNice + 1);
        }
        // An empty box is stored inside out, so the first cell merged with min and max replaces
        // both bounds.
        EXPECT_EQ(record.boxMin[0], INT_MAX);
        EXPECT_EQ(record.boxMax[2], INT_MIN);
    }
    // 10 cells over 3 threads.
    EXPECT_EQ(host.threads[0].cellCount, 3);
    // Ten cells do not divide evenly by three: the first share is 3, the second starts right
    // behind it at 3, and the last ends at 10, so no cell is left over.
    EXPECT_EQ(host.threads[1].firstCell, 3);
    EXPECT_EQ(host.threads[2].firstCell + host.threads[2].cellCount, 10);
    // These bodies do not look at the stop flag, so they must be let go before Stop tries to join
    // them.
    finish.store(true);
    host.Stop();
}

TEST_F(SimHostTest, MessagesCarryTheCaption)
{
    TestWindow window;
    ScriptedSolver* solver =
        Install([&](ScriptedSolver&, int) { host.ShowMessage("Can't write the simulation result!"); });
    host.Start(1, &window, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return solver->returned.load() == 1; }));
    host.Stop();
    auto boxes = window.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Can't write the simulation result!");
    EXPECT_EQ(boxes[0].second, "Kindralis");
}

TEST(SimHostLifetime, NewHostOwnsAnIdleSolver)
{
    CFluidSimW host;
    ASSERT_NE(host.solver, nullptr);
    EXPECT_EQ(host.solver->synchronizer, &host);
    EXPECT_FALSE(host.HasThreads());
    // Stop without Start has nothing to join, yet must return and set the solver's stop flag.
    host.Stop();
    EXPECT_TRUE(host.solver->Stopped());
}

// A file that cannot be opened gives an empty string, so the search for the expected log line then
// fails.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A thread that ignores the stop flag is logged and detached; Stop still
// returns, and the solver the thread runs on stays alive.
TEST(SimHostLifetime, ThreadThatDoesNotEndIsDetached)
{
    const auto dir = testsupport::FreshFolder("simhost_test");
    std::string log = (dir / "kindral.log").string();
    SetLogFilePath(log);

    auto* host = new CFluidSimW(CFluidSimW::SolverSource::kAssignedByCreator);
    std::atomic<bool> letGo{false};
    auto* solver = new ScriptedSolver(host, [&](ScriptedSolver& s, int thread) {
        // Thread 0 looks only at letGo and touches neither the host nor the barrier, so it can go
        // on after the host is deleted.
        if (thread == 0) {
            while (!letGo.load())
                std::this_thread::sleep_for(1ms);
            return;
        }
        while (!s.Stopped())
            host->Barrier(true);
    });
    host->solver = solver;
    host->Start(2, nullptr, 0, 0);

    host->Stop();
    EXPECT_FALSE(host->HasThreads());
    EXPECT_EQ(solver->returned.load(), 1);
    delete host;  // keeps the solver: thread 0 still runs on it

    letGo.store(true);
    // Both threads must have left the body before the solver, which owns it, is deleted.
    ASSERT_TRUE(WaitUntil([&] { return solver->returned.load() == 2; }));
    delete solver;

    std::string text = ReadFile(log);
    SetLogFilePath("");
    std::filesystem::remove_all(dir);
    EXPECT_NE(text.find("sim thread 0 did not end within a second; detached"), std::string::npos) << text;
    EXPECT_EQ(text.find("sim thread 1 did not end"), std::string::npos) << text;
}

}  // namespace

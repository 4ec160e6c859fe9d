/*
 * Exercises a manager that splits a procedure into slices and runs them on pooled threads, and the
 * processor counts that decide the default number of slices. Small ThreadProcedure types record
 * what their slices saw, and the tests read those records once Run has returned or an event has
 * been signalled. Procedures outlive the runs that use them, because the workers write straight
 * into their fields. The later tests cover progress and abort through a callback, detached runs,
 * termination, and a worker that outlives its manager.
 */
#include "foundation/WinThreadManager.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ThreadTestSupport.h"
#include "foundation/ProgressCallback.h"

using GlimraUtils::ProgressCallback;
using GlimraUtils::ThreadProcedure;
using GlimraUtils::WinThreadManager;

namespace {

TEST(DefaultThreadCount, ComesFromTheVariableOrTheProcessors)
{
    int processors = GetProcessorCount();
    ASSERT_GE(processors, 1);
    EXPECT_EQ(DefaultThreadCountFrom("3"), 3);
    EXPECT_EQ(DefaultThreadCountFrom(" 12"), 12);
    // Unset, empty, zero, non-numeric, negative and too large for an int: each falls back to the
    // processor count instead of giving an unusable thread count.
    for (const char* value : {static_cast<const char*>(nullptr), "", "0", "x", "-2", "99999999999"})
        EXPECT_EQ(DefaultThreadCountFrom(value), processors) << (value ? value : "unset");
    // The expected value is worked out from the environment as it stands, so the test holds
    // whether or not the variable is set.
    const char* now = std::getenv("GLIMRA_NUM_THREADS");
    EXPECT_EQ(GetDefaultThreadCount(), DefaultThreadCountFrom(now));
}

// Records which thread ran which slice, and the index the manager reports.
struct WhoRan : ThreadProcedure {
    explicit WhoRan(WinThreadManager& manager) : manager(manager) {}

    void Execute(void*, std::atomic<int32_t>*, int threadIndex, int threadCount) override
    {
        // Slices run at the same time and std::set is not thread-safe, so the lock covers all four
        // inserts.
        std::lock_guard<std::mutex> guard(mutex);
        indices.insert(threadIndex);
        reportedIndices.insert(manager.GetThreadIndex());
        threads.insert(gettid());
        counts.insert(threadCount);
    }

    WinThreadManager& manager;
    std::mutex mutex;
    std::set<int> indices, reportedIndices, counts;
    std::set<pid_t> threads;
};

// The indices a run of n slices should report: Range(3) is {0, 1, 2}, and Range(0) is empty.
std::set<int> Range(int n)
{
    std::set<int> values;
    for (int i = 0; i < n; ++i)
        values.insert(i);
    return values;
}

// A thread held to some processors counts those, whatever the machine has;
// the mask is the caller's own, so a thread it starts counts the same.
TEST(CallerProcessorCount, CountsTheProcessorsTheThreadMayRunOn)
{
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    EXPECT_EQ(GetCallerProcessorCount(), std::min(CPU_COUNT(&own), GetProcessorCount()));
    // At most two processors are picked from the thread's own mask, since it may not be allowed
    // others. With a single one, the loop below runs once.
    std::vector<int> held;
    for (int cpu = 0; cpu < CPU_SETSIZE && held.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &own))
            held.push_back(cpu);
    for (size_t n = 1; n <= held.size(); ++n) {
        int counted = 0, inherited = 0;
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (size_t k = 0; k < n; ++k)
                CPU_SET(held[k], &set);
            // A failed ASSERT leaves only this lambda, not the test. counted and inherited then
            // stay 0 and the checks after the join fail.
            ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
            counted = GetCallerProcessorCount();
            // A new thread inherits its creator's affinity mask, so the inner thread must count
            // the same n processors.
            std::thread([&] { inherited = GetCallerProcessorCount(); }).join();
        }).join();
        EXPECT_EQ(counted, int(n));
        EXPECT_EQ(inherited, int(n));
    }
}

TEST(WinThreadManager, RunGivesEachSliceItsIndex)
{
    WinThreadManager manager;
    // A count of 0 asks for the default number of threads, any other value is taken as given.
    for (int n : {3, 0}) {
        int expected = n == 0 ? GetDefaultThreadCount() : n;
        WhoRan proc(manager);
        EXPECT_EQ(manager.Run(n, &proc, nullptr, false), 0);
        EXPECT_EQ(proc.indices, Range(expected));
        EXPECT_EQ(proc.reportedIndices, Range(expected));
        EXPECT_EQ(proc.counts, std::set<int>{expected});
        // The set drops duplicate thread ids, so its size equals the slice count only if no thread
        // ran two slices.
        EXPECT_EQ(proc.threads.size(), size_t(expected));
    }
    // The test's own thread is no worker, so it has no index and gets -1.
    EXPECT_EQ(manager.GetThreadIndex(), -1);
}

TEST(WinThreadManager, ReusesIdleWorkers)
{
    WinThreadManager manager;
    WhoRan first(manager), second(manager), third(manager);
    manager.Run(4, &first, nullptr, false);
    manager.Run(4, &second, nullptr, false);
    EXPECT_EQ(second.threads, first.threads);
    manager.Run(6, &third, nullptr, false);
    EXPECT_EQ(third.threads.size(), 6u);
    // Growing from 4 to 6 slices must keep the four existing workers and add two, not start six
    // new ones.
    for (pid_t thread : first.threads)
        EXPECT_EQ(third.threads.count(thread), 1u);
}

// Each slice sums every threadCount-th value from its index.
struct StridedSum : ThreadProcedure {
    std::vector<int64_t> values;
    std::vector<int64_t> partial;

    void Execute(void*, std::atomic<int32_t>*, int threadIndex, int threadCount) override
    {
        // With 3 slices, index 1 adds values 1, 4, 7 and so on. Each slice writes only its own
        // element of partial, so no lock is needed, but partial must hold threadCount elements
        // before the run starts.
        for (size_t i = size_t(threadIndex); i < values.size(); i += size_t(threadCount))
            partial[size_t(threadIndex)] += values[i];
    }
    int64_t Total() const
    {
        int64_t total = 0;
        for (int64_t p : partial)
            total += p;
        return total;
    }
};

int64_t SerialSum(const std::vector<int64_t>& values)
{
    int64_t total = 0;
    for (int64_t v : values)
        total += v;
    return total;
}

// Two threads drive runs on one manager at the same time.
TEST(WinThreadManager, ConcurrentRunsSumCorrectly)
{
    WinThreadManager manager;
    // Each driving thread has its own procedure and its own error count, so the manager is the
    // only thing they share.
    auto drive = [&](int n, int64_t scale, int& wrong) {
        for (int round = 0; round < 20; ++round) {
            StridedSum proc;
            for (int i = 0; i < 5000; ++i)
                proc.values.push_back(scale * i);
            proc.partial.assign(size_t(n), 0);
            manager.Run(n, &proc, nullptr, false);
            wrong += proc.Total() != SerialSum(proc.values);
        }
    };
    int wrongA = 0, wrongB = 0;
    // std::thread copies its arguments; std::ref makes the lambda write to wrongB itself.
    std::thread other(drive, 3, 7, std::ref(wrongB));
    drive(5, 1, wrongA);
    other.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}

// Counts progress, then waits for the abort word the callback sets.
struct CountThenWait : ThreadProcedure {
    static constexpr int kSteps = 10;
    void Execute(void* arg, std::atomic<int32_t>* progressCounter, int, int) override
    {
        for (int i = 0; i < kSteps; ++i)
            ++*progressCounter;
        // In a run with a callback the data pointer leads to the abort word, which turns nonzero
        // once GetAbort has asked for a stop.
        auto* abortWord = static_cast<std::atomic<int32_t>*>(arg);
        sawAbort += threadtest::WaitUntil([&] { return *abortWord != 0; });
    }
    std::atomic<int> sawAbort{0};
};

// Stops the run once the summed progress of all slices has been reported.
struct StopWhenAllCounted : ProgressCallback {
    explicit StopWhenAllCounted(int expectedProgress) : expectedProgress(expectedProgress) {}

    void SetTotal(int) override { Note(); }
    void SetProgress(int progress) override
    {
        Note();
        // The flag latches, so a later report cannot clear it. With 3 slices of 10 steps the
        // expected sum is 30.
        allCounted |= progress == expectedProgress;
    }
    void SetText(const char*) override { Note(); }
    int GetAbort() override
    {
        Note();
        // Any nonzero value would stop the run; 7 is distinctive enough to recognise when Run
        // returns it.
        return allCounted ? 7 : 0;
    }
    bool WantsUpdates() override { return true; }
    void Update() override { Note(); }
    void Message(int, int level, const char* fmt, ...) override
    {
        Note();
        char text[256];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        messages.push_back(std::to_string(level) + " " + text);
    }
    void BeginThreads() override { ++begins; }
    void EndThreads() override { ++ends; }

    // Latches if a call arrives on a thread other than the one that built this object. The
    // callback must therefore be created on the thread that calls Run.
    void Note() { calledElsewhere |= std::this_thread::get_id() != caller; }

    const int expectedProgress;
    bool allCounted = false;
    std::vector<std::string> messages;
    int begins = 0, ends = 0;
    std::thread::id caller = std::this_thread::get_id();
    bool calledElsewhere = false;
};

TEST(WinThreadManager, CallbackSeesProgressAndStopsTheRun)
{
    WinThreadManager manager;
    CountThenWait proc;
    StopWhenAllCounted callback(3 * CountThenWait::kSteps);
    EXPECT_EQ(manager.Run(3, &proc, &callback, true), 7);
    EXPECT_EQ(proc.sawAbort, 3);
    EXPECT_EQ(callback.messages,
              (std::vector<std::string>{"30000 Setting up 3 thread(s)\n", "30000 Threads completed\n"}));
    EXPECT_EQ(callback.begins, 1);
    EXPECT_EQ(callback.ends, 1);
    EXPECT_FALSE(callback.calledElsewhere);
}

// Reports its data pointer, index and thread name, then signals.
struct Detached : ThreadProcedure {
    explicit Detached(WinThreadManager& manager) : manager(manager) {}

    void Execute(void* arg, std::atomic<int32_t>*, int, int threadCount) override
    {
        // The fields are filled before done is set, so the test may read them without a lock once
        // its wait succeeds.
        data = arg;
        index = manager.GetThreadIndex();
        count = threadCount;
        pthread_getname_np(pthread_self(), name, sizeof name);
        // On Linux a thread id is accepted here and gives that thread's nice value; above 0 means
        // lowered priority.
        priority = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        done.Set();
    }
    const char* GetName() override { return "KindralDetachedJob"; }

    WinThreadManager& manager;
    GlimraUtils::Event done{true};
    void* data = nullptr;
    // index starts at -2 so that an unwritten field differs from both a real index and the -1 of a
    // thread without one.
    int index = -2, count = 0, priority = 0;
    char name[32] = {};
};

TEST(WinThreadManager, RunDetachedReturnsAtOnceAndNamesTheThread)
{
    WinThreadManager manager;
    manager.SetLowPriority(true);
    Detached proc(manager);
    int cookie = 0;
    EXPECT_EQ(manager.RunDetached(&proc, &cookie), 0);
    ASSERT_TRUE(proc.done.WaitFor(10000));
    EXPECT_EQ(proc.data, &cookie);
    EXPECT_EQ(proc.index, 0);
    EXPECT_EQ(proc.count, 1);
    EXPECT_STREQ(proc.name, "KindralDetached");  // cut to the system's 15 characters
    EXPECT_GT(proc.priority, 0);
}

TEST(WinThreadManager, TerminateAllLetsLaterRunsStartAfresh)
{
    WinThreadManager manager;
    manager.TerminateAll(false);  // no workers yet
    WhoRan first(manager), second(manager);
    manager.Run(2, &first, nullptr, false);
    manager.TerminateAll(true);
    manager.Run(2, &second, nullptr, false);
    EXPECT_EQ(second.indices, Range(2));
}

TEST(WinThreadManager, DeletedManagerLeavesNoThreads)
{
    // Taken before the first manager exists, so that threads already running are not counted as
    // leaks.
    int before = threadtest::BaselineThreadCount();
    for (int round = 0; round < 5; ++round) {
        WinThreadManager* manager = NewWinThreadManager();
        WhoRan proc(*manager);
        manager->Run(6, &proc, nullptr, false);
        DeleteThreadManager(manager);
    }
    // Deleting a null manager must be harmless.
    DeleteThreadManager(nullptr);
    EXPECT_TRUE(threadtest::ThreadCountFallsTo(before));
}

// Blocks until released, so that its worker misses the terminate timeout.
struct Stubborn : ThreadProcedure {
    void Execute(void*, std::atomic<int32_t>*, int, int) override
    {
        // The id is stored before started is set, which lets the test read it after waiting for
        // that event.
        thread = gettid();
        started.Set();
        release.Wait();
        ended.Set();
    }
    GlimraUtils::Event started{true}, release{true}, ended{true};
    pid_t thread = 0;
};

// The worker is left running on its own and ends once its body returns;
// the sanitizers check that it touches no freed memory on the way out.
TEST(WinThreadManager, WorkerThatWillNotStopIsLeftToEndOnItsOwn)
{
    // Declared outside the manager's scope because the abandoned worker goes on using it after the
    // manager is gone.
    auto proc = std::make_unique<Stubborn>();
    {
        WinThreadManager manager;
        ASSERT_EQ(manager.RunDetached(proc.get(), nullptr), 0);
        ASSERT_TRUE(proc->started.WaitFor(10000));
    }  // waits 2 s for the worker, then leaves it
    EXPECT_TRUE(threadtest::ThreadIsAlive(proc->thread));
    proc->release.Set();
    ASSERT_TRUE(proc->ended.WaitFor(10000));
    // ended is set from inside Execute, so the thread may still be unwinding. Polling until it is
    // gone also keeps proc from being destroyed under it.
    EXPECT_TRUE(threadtest::WaitUntil([&] { return !threadtest::ThreadIsAlive(proc->thread); }));
}

}  // namespace

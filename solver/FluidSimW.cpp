#include "solver/FluidSimW.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
#include <new>

#include "foundation/Log.h"
#include "foundation/ShortTimeSlice.h"
#include "foundation/cache/VisualData.h"

namespace {

constexpr auto kStopPatience = std::chrono::seconds(1);
constexpr auto kStopPoll = std::chrono::milliseconds(10);
// One step below the thread's current priority, so that the host application
// stays responsive.
void LowerPriority(pid_t tid)
{
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && setpriority(PRIO_PROCESS, tid, nice + 1) != 0)
        LogPrintf("sim thread priority not lowered (errno %d)\n", errno);
}

// Binds the calling thread to the processors of mask; 0 leaves it free.
void BindToProcessors(uint64_t mask)
{
    if (mask == 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; ++cpu)
        if (mask & (uint64_t(1) << cpu))
            CPU_SET(cpu, &set);
    int error = pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    if (error != 0)
        LogPrintf("sim thread affinity not set (error %d)\n", error);
}

void ClearRecord(IFluidCore::ISynchronizer::ThreadRecord& record)
{
    record.threadId = 0;
    std::fill(std::begin(record.scratch), std::end(record.scratch), 0.0);
    std::fill(std::begin(record.boxMin), std::end(record.boxMin), INT_MAX);
    std::fill(std::begin(record.boxMax), std::end(record.boxMax), INT_MIN);
}

}  // namespace

CFluidSimW::CFluidSimW(SolverSource source)
{
    if (source == SolverSource::kCreateOwn)
        solver = new CFluidCore(this);
}

CFluidSimW::~CFluidSimW()
{
    Stop();
    if (abandoned) {
        // A detached thread may still run on it.
        LogPrintf("sim host: solver kept for a thread that did not end\n");
        return;
    }
    delete solver;
}

void CFluidSimW::Start(int n, Window* targetWindow, uint64_t messageLParam, uint64_t messageWParam,
                       uint64_t affinity)
{
    if (HasThreads())
        return;
    if (solver == nullptr || n < 1) {
        LogPrintf("sim not started: %s\n", solver == nullptr ? "no solver" : "no threads requested");
        return;
    }
    records.reset(new (std::nothrow) ThreadRecord[n]);
    if (!records) {
        LogPrintf("sim not started: out of memory\n");
        return;
    }
    window = targetWindow;
    affinityMask = affinity;
    lParam = messageLParam;
    wParam = messageWParam;
    arrivals.store(0);
    threadCount = n;
    threads = records.get();
    for (int i = 0; i < n; ++i)
        ClearRecord(threads[i]);
    SplitRangeAmongThreads(int(std::min<int64_t>(solver->CellCount(), INT_MAX)), threads, n);

    for (int i = 0; i < n; ++i) {
        if (!LaunchWorker(i)) {
            // The threads already running wait at their first barrier.
            LogPrintf("sim not started: thread %d could not be created\n", i);
            AwaitThreadStart();
            Stop();
            return;
        }
    }
    AwaitThreadStart();
    LogPrintf("sim started \n");
}

bool CFluidSimW::LaunchWorker(int index)
{
    try {
        if (workers.empty())
            workers.reserve(size_t(threadCount));
        auto state = std::make_shared<WorkerState>();
        // Reserved above, so adding the worker cannot throw and leave a
        // joinable thread behind.
        workers.push_back(Worker{std::thread(ThreadMain, this, index, state), state});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void CFluidSimW::ThreadMain(CFluidSimW* host, int index, std::shared_ptr<WorkerState> state)
{
    pid_t tid = gettid();
    host->threads[index].threadId = uint32_t(tid);
    CFluidCore* solver = host->solver;
    LowerPriority(tid);
    // The sweeps' threads wait on each other thousands of times a step.
    RequestShortTimeSlice(tid);
    BindToProcessors(host->affinityMask);
    char name[16];
    std::snprintf(name, sizeof name, "sim thread %d", index);
    pthread_setname_np(pthread_self(), name);
    state->started.store(true, std::memory_order_release);

    solver->RunThread(index);
    // The last act: a detached thread must not touch the host afterwards.
    state->ended.store(true, std::memory_order_release);
}

// Every thread's id is in its record when Start returns.
void CFluidSimW::AwaitThreadStart() const
{
    for (const Worker& w : workers) {
        while (!w.state->started.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
}

void CFluidSimW::Pause()
{
    std::lock_guard<std::mutex> lock(pauseMutex);
    pauseGate.Reset();
    ++pauseCount;
}

void CFluidSimW::Resume()
{
    std::lock_guard<std::mutex> lock(pauseMutex);
    if (pauseCount > 0 && --pauseCount == 0)
        pauseGate.Set();
}

int CFluidSimW::PauseCount() const
{
    std::lock_guard<std::mutex> lock(pauseMutex);
    return pauseCount;
}

void CFluidSimW::Stop()
{
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        if (pauseCount > 0) {
            pauseCount = 0;
            pauseGate.Set();
        }
    }
    if (solver != nullptr)
        solver->RequestStop();
    answer.Set();
    if (!HasThreads())
        return;

    // A wait can clear an event again after it was signalled (a hand-off that
    // began just as the stop came), so the signals repeat until every thread
    // has ended or the patience runs out.
    auto deadline = std::chrono::steady_clock::now() + kStopPatience;
    for (;;) {
        SignalAll();
        if (RunningWorkers() == 0 || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kStopPoll);
    }
    if (ReapWorkers() > 0) {
        abandoned = true;
        return;
    }
    // The run is over: what the stages kept between steps goes.
    if (solver != nullptr)
        solver->ReleaseAdvectionScratch();
    IFluidCore::VisualData::ReleaseFillArrays();
    records.reset();
    threads = nullptr;
    threadCount = 0;
}

void CFluidSimW::SignalAll()
{
    pauseGate.Set();
    releaseGate.Set();
    allArrived.Set();
    answer.Set();
    barrierRound.Increment();
}

int CFluidSimW::RunningWorkers() const
{
    return int(std::count_if(workers.begin(), workers.end(),
                             [](const Worker& w) { return !w.state->ended.load(std::memory_order_acquire); }));
}

int CFluidSimW::ReapWorkers()
{
    int detached = 0;
    for (size_t i = 0; i < workers.size(); ++i) {
        Worker& w = workers[i];
        if (w.state->ended.load(std::memory_order_acquire)) {
            w.thread.join();
        } else {
            LogPrintf("sim thread %d did not end within a second; detached\n", int(i));
            w.thread.detach();
            ++detached;
        }
    }
    workers.clear();
    return detached;
}

void CFluidSimW::HandOff(uint32_t message)
{
    if (window == nullptr || Stopped())
        return;
    answer.Reset();
    window->SendNotifyMessage(message, wParam, lParam);
    answer.Wait();
}

double CFluidSimW::Clock()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

// Each thread notes the round it arrives in; the last arrival opens it, once
// ReleaseWaiting (for a barrier without release) and the pause gate let it.
// A fast thread that leaves and enters the next barrier counts into the next
// round, so one hand-over per barrier suffices.
void CFluidSimW::Barrier(bool releaseAll)
{
    if (Stopped())
        return;
    const uint32_t arrivedIn = barrierRound.Load();
    if (arrivals.fetch_add(1, std::memory_order_acq_rel) + 1 != threadCount) {
        AwaitRound(arrivedIn);
        return;
    }
    if (!releaseAll) {
        allArrived.Set();
        releaseGate.Wait();
        releaseGate.Reset();
    }
    pauseGate.Wait();
    if (!Stopped())
        OpenRound();
}

void CFluidSimW::OpenRound()
{
    arrivals.store(0, std::memory_order_relaxed);
    // Publishes the count of 0 and everything the threads wrote before they
    // arrived.
    barrierRound.Increment();
}

// Stop moves the round on too, so a stopped run wakes every waiter.
void CFluidSimW::AwaitRound(uint32_t arrivedIn) const
{
    barrierRound.WaitUntil([&](uint32_t round) { return round != arrivedIn || Stopped(); });
}

void CFluidSimW::ReleaseWaiting()
{
    allArrived.Reset();
    releaseGate.Set();
}

void CFluidSimW::WaitAllArrived()
{
    if (!Stopped())
        allArrived.Wait();
}

void CFluidSimW::SpinLock(int* lockWord)
{
    std::atomic_ref<int> word(*lockWord);
    while (word.exchange(1, std::memory_order_acquire) != 0) {
    }
}

void CFluidSimW::SpinUnlock(int* lockWord)
{
    std::atomic_ref<int>(*lockWord).exchange(0, std::memory_order_release);
}

void CFluidSimW::ShowMessage(const char* text)
{
    if (text == nullptr)
        return;
    if (window != nullptr)
        window->MessageBox(text, kMessageCaption);
    else
        LogPrintf("%s\n", text);
}

#include "foundation/WinThreadManager.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/DebugOutput.h"
#include "foundation/ProgressCallback.h"

namespace GlimraUtils {

namespace {

enum Command : int32_t {
    kRunSlice = 4096,
    kTerminate = 4097,
    kRunDetached = 4098,
};

enum WorkerState : int32_t {
    kIdle = 0,
    kBusy = 1,
    kTerminated = 2,
    kReserved = 3,
    kStarting = 4,
};

constexpr int kMessageLevel = 30000;
constexpr int kRunPollMs = 200;
constexpr auto kTerminateTimeout = std::chrono::milliseconds(2000);
constexpr int kBelowNormalNice = 1;
constexpr int kCommandBlockSize = 100;
constexpr size_t kMaxThreadNameLength = 15;

struct ThreadCommand {
    int32_t command = 0;
    ThreadCommand* next = nullptr;
};

void NameThisThread(const char* name)
{
    if (name == nullptr)
        return;
    char shortName[kMaxThreadNameLength + 1] = {};
    std::strncpy(shortName, name, kMaxThreadNameLength);
    pthread_setname_np(pthread_self(), shortName);
}

}  // namespace

// One worker: its thread, its command queue and the settings of the
// command it runs. The manager holds one reference and the running thread
// another; whoever drops the last one deletes the record, so a worker left
// running on its own never touches freed memory.
struct alignas(128) WinThreadManager::ThreadData {
    explicit ThreadData(WinThreadManager* manager) : manager(manager) {}

    void Work();
    int32_t TakeCommand();
    bool Enqueue(int32_t command);
    void RunSlice();
    void RunDetachedJob();
    void ApplyPriority();
    void Release()
    {
        if (refCount.fetch_sub(1) == 1)
            delete this;
    }

    // Settings of the next command, written by the thread that reserved the
    // worker before it enqueues the command.
    ThreadProcedure* proc = nullptr;
    std::atomic<int32_t>* abortWord = nullptr;
    std::atomic<int32_t> progressCounter{0};
    int32_t index = 0;
    SyncRecord* sync = nullptr;
    int32_t threadCount = 0;
    ThreadProcedure* detachedProc = nullptr;
    void* detachedData = nullptr;
    bool lowPriority = false;

    std::atomic<int32_t> state{kStarting};  // a WorkerState
    pthread_t thread{};
    WinThreadManager* const manager;
    int appliedNice = 0;  // worker thread only

    // Commands: nodes come from the pool and are recycled through freeList.
    Sequence<ThreadCommand> commands{kCommandBlockSize};
    ThreadCommand* head = nullptr;
    ThreadCommand* tail = nullptr;
    ThreadCommand* freeList = nullptr;
    Event wake{false};
    CriticalSection queueLock;
    std::atomic<int32_t> refCount{2};
};

namespace {

thread_local WinThreadManager::ThreadData* currentWorker = nullptr;

bool ReserveIfIdle(WinThreadManager::ThreadData& worker)
{
    int32_t idle = kIdle;
    return worker.state.compare_exchange_strong(idle, kReserved);
}

// A worker that does not reach its terminate command in time, because a
// body still runs, is detached: it ends on its own once the body returns.
void StopWorker(WinThreadManager::ThreadData& worker)
{
    bool sent = worker.Enqueue(kTerminate);
    FormatDebugOutput("[WinThreadManager] Waiting for ZGL thread to finish...\n");
    auto deadline = std::chrono::steady_clock::now() + kTerminateTimeout;
    while (sent && worker.state.load() != kTerminated && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (worker.state.load() == kTerminated) {
        pthread_join(worker.thread, nullptr);
    } else {
        FormatDebugOutput("[WinThreadManager] Thread did not terminate for the timeout interval\n");
        pthread_detach(worker.thread);
    }
    worker.Release();
}

void* WorkerMain(void* arg)
{
    static_cast<WinThreadManager::ThreadData*>(arg)->Work();
    return nullptr;
}

}  // namespace

void WinThreadManager::ThreadData::Work()
{
    currentWorker = this;
    state = kReserved;
    for (;;) {
        int32_t command = TakeCommand();
        if (command == kRunSlice) {
            RunSlice();
        } else if (command == kRunDetached) {
            RunDetachedJob();
        } else if (command == kTerminate) {
            FormatDebugOutput("[WinThreadManager] Terminating thread %i\n", index);
            state = kTerminated;
            break;
        }
    }
    FormatDebugOutput("[WinThreadManager] Thread is terminating\n");
    currentWorker = nullptr;
    Release();
}

// The wake event is cleared under the queue lock before the wait, so a
// command enqueued after the check still wakes the worker.
int32_t WinThreadManager::ThreadData::TakeCommand()
{
    for (;;) {
        queueLock.Enter();
        ThreadCommand* node = head;
        if (node != nullptr) {
            head = node->next;
            if (head == nullptr)
                tail = nullptr;
            node->next = freeList;
            freeList = node;
        } else {
            wake.Reset();
        }
        int32_t command = node != nullptr ? node->command : 0;
        queueLock.Leave();
        if (node != nullptr)
            return command;
        wake.Wait();
    }
}

bool WinThreadManager::ThreadData::Enqueue(int32_t command)
{
    queueLock.Enter();
    ThreadCommand* node = freeList;
    if (node != nullptr)
        freeList = node->next;
    else
        node = commands.NewItem();
    if (node != nullptr) {
        node->command = command;
        node->next = nullptr;
        (tail != nullptr ? tail->next : head) = node;
        tail = node;
    }
    queueLock.Leave();
    if (node == nullptr)
        return false;
    wake.Set();
    return true;
}

// The worker stays busy after its slice: the run marks its workers idle
// when it ends, so that no run hands two slices to one thread (slices may
// wait for each other) and the next run finds all of them free.
void WinThreadManager::ThreadData::RunSlice()
{
    state = kBusy;
    ApplyPriority();
    if (abortWord->load() == 0) {
        NameThisThread(proc->GetName());
        proc->Execute(abortWord, &progressCounter, index, threadCount);
    }
    sync->done.CountDown();
}

void WinThreadManager::ThreadData::RunDetachedJob()
{
    state = kBusy;
    ApplyPriority();
    NameThisThread(detachedProc->GetName());
    detachedProc->Execute(detachedData, &progressCounter, 0, 1);
    state = kIdle;
}

// Linux threads carry their own nice value. Going back to normal may need
// a privilege the process lacks; the worker then stays below normal.
void WinThreadManager::ThreadData::ApplyPriority()
{
    int nice = lowPriority ? kBelowNormalNice : 0;
    if (nice == appliedNice)
        return;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0)
        appliedNice = nice;
}

WinThreadManager::WinThreadManager() { FormatDebugOutput("[WinThreadManager] Constructor.\n"); }

WinThreadManager::~WinThreadManager()
{
    FormatDebugOutput("[WinThreadManager] Destructor.\n");
    TerminateAll(false);
}

int WinThreadManager::Run(int n, ThreadProcedure* proc, ProgressCallback* progress, bool reportProgress)
{
    if (proc == nullptr)
        return 0;
    if (n <= 0)
        n = GetDefaultThreadCount();
    proc->result = 0;
    proc->progress = 0;
    if (progress != nullptr) {
        progress->Message(0, kMessageLevel, "Setting up %i thread(s)\n", n);
        progress->BeginThreads();
    }
    SyncRecord* sync = TakeSyncRecord(n);
    if (sync == nullptr) {
        FormatDebugOutput("[WinThreadManager] Could not allocate a run record\n");
        return -1;
    }
    std::vector<ThreadData*> slices(static_cast<size_t>(n), nullptr);
    StartSlices(n, *proc, *sync, progress, slices.data());
    WaitForRun(n, *proc, *sync, progress, reportProgress, slices.data());
    for (ThreadData* worker : slices)
        if (worker != nullptr)
            worker->state = kIdle;
    ReleaseSyncRecord(*sync);
    if (progress != nullptr) {
        progress->EndThreads();
        progress->Message(0, kMessageLevel, "Threads completed\n");
        if (progress->WantsUpdates())
            progress->Update();
    }
    return proc->result;
}

// A slice whose worker cannot be had is counted down at once and fails the
// run with -1, unless an abort value is already set.
void WinThreadManager::StartSlices(int n, ThreadProcedure& proc, SyncRecord& sync, ProgressCallback* progress,
                                   ThreadData** slices)
{
    for (int j = 0; j < n; ++j) {
        ThreadData* worker = AcquireWorker(progress);
        if (worker != nullptr) {
            worker->proc = &proc;
            worker->abortWord = &proc.result;
            worker->progressCounter = 0;
            worker->sync = &sync;
            worker->threadCount = n;
            worker->index = j;
            worker->lowPriority = lowPriority;
            if (worker->Enqueue(kRunSlice)) {
                slices[j] = worker;
                continue;
            }
            worker->state = kIdle;
        }
        int32_t none = 0;
        proc.result.compare_exchange_strong(none, -1);
        sync.done.CountDown();
    }
}

void WinThreadManager::WaitForRun(int n, ThreadProcedure& proc, SyncRecord& sync, ProgressCallback* progress,
                                  bool reportProgress, ThreadData* const* slices)
{
    while (!sync.done.WaitFor(kRunPollMs)) {
        if (progress == nullptr)
            continue;
        if (reportProgress) {
            int32_t total = proc.progress;
            for (int j = 0; j < n; ++j)
                if (slices[j] != nullptr)
                    total += slices[j]->progressCounter;
            progress->SetProgress(total);
        }
        if (int abort = progress->GetAbort())
            proc.result = abort;
        if (progress->WantsUpdates())
            progress->Update();
    }
}

int WinThreadManager::RunDetached(ThreadProcedure* proc, void* data)
{
    if (proc == nullptr)
        return -1;
    ThreadData* worker = AcquireWorker(nullptr);
    if (worker == nullptr)
        return -1;
    worker->detachedProc = proc;
    worker->detachedData = data;
    worker->proc = nullptr;
    worker->abortWord = nullptr;
    worker->progressCounter = 0;
    worker->sync = nullptr;
    worker->index = 0;
    worker->threadCount = 1;
    worker->lowPriority = lowPriority;
    if (worker->Enqueue(kRunDetached))
        return 0;
    worker->state = kIdle;
    return -1;
}

int WinThreadManager::GetThreadIndex()
{
    ThreadData* worker = currentWorker;
    return worker != nullptr && worker->manager == this ? worker->index : -1;
}

// The first idle worker, reserved for the caller, else a new one.
WinThreadManager::ThreadData* WinThreadManager::AcquireWorker(ProgressCallback* progress)
{
    lock.Enter();
    workers.Rewind();
    while (ThreadData** slot = workers.Next()) {
        if (*slot != nullptr && ReserveIfIdle(**slot)) {
            lock.Leave();
            return *slot;
        }
    }
    ThreadData* worker = StartWorker();
    lock.Leave();
    if (worker != nullptr && progress != nullptr && progress->WantsUpdates()) {
        while (worker->state.load() == kStarting) {
            progress->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return worker;
}

// Under the manager lock. The list slot is taken first so that a thread
// once started is always listed, and stays null when the start fails.
WinThreadManager::ThreadData* WinThreadManager::StartWorker()
{
    ThreadData** slot = workers.NewItem();
    if (slot == nullptr)
        return nullptr;
    auto* worker = new (std::nothrow) ThreadData(this);
    if (worker == nullptr)
        return nullptr;
    int error = pthread_create(&worker->thread, nullptr, WorkerMain, worker);
    if (error != 0) {
        FormatDebugOutput("[WinThreadManager] Could not start a worker thread (%s)\n", std::strerror(error));
        delete worker;
        return nullptr;
    }
    *slot = worker;
    return worker;
}

// The first free record, else a new one, armed for n slices.
WinThreadManager::SyncRecord* WinThreadManager::TakeSyncRecord(int n)
{
    lock.Enter();
    SyncRecord* sync = nullptr;
    syncPool.Rewind();
    while (SyncRecord* record = syncPool.Next()) {
        if (record->flag == 0) {
            sync = record;
            break;
        }
    }
    if (sync == nullptr)
        sync = syncPool.NewItem();
    if (sync != nullptr) {
        sync->flag = 1;
        sync->done.Arm(n);
    }
    lock.Leave();
    return sync;
}

void WinThreadManager::ReleaseSyncRecord(SyncRecord& sync)
{
    lock.Enter();
    sync.flag = 0;
    lock.Leave();
}

void WinThreadManager::TerminateAll(bool /*force: workers are never killed*/)
{
    lock.Enter();
    std::vector<ThreadData*> stopping;
    workers.Rewind();
    while (ThreadData** slot = workers.Next())
        if (*slot != nullptr)
            stopping.push_back(*slot);
    workers.FreeAll();
    lock.Leave();

    FormatDebugOutput("[WinThreadManager] Terminating %i threads\n", static_cast<int>(stopping.size()));
    for (ThreadData* worker : stopping)
        StopWorker(*worker);

    lock.Enter();
    syncPool.FreeAll();
    lock.Leave();
    FormatDebugOutput("[WinThreadManager] All threads terminated\n");
}

}  // namespace GlimraUtils

int GetProcessorCount()
{
    unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? int(processors) : 1;
}

int GetCallerProcessorCount()
{
    cpu_set_t set;
    const int processors = GetProcessorCount();
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return processors;
    return std::clamp(CPU_COUNT(&set), 1, processors);
}

// Reads the number as atoi would (leading blanks, sign, digits up to the
// first other character); a number that does not fit an int counts as none.
int DefaultThreadCountFrom(const char* value)
{
    if (value != nullptr) {
        errno = 0;
        char* end = nullptr;
        long count = std::strtol(value, &end, 10);
        if (end != value && errno == 0 && count > 0 && count <= INT_MAX)
            return int(count);
    }
    return GetProcessorCount();
}

int GetDefaultThreadCount()
{
    static const int count = DefaultThreadCountFrom(std::getenv("GLIMRA_NUM_THREADS"));
    return count;
}

GlimraUtils::WinThreadManager* NewWinThreadManager() { return new GlimraUtils::WinThreadManager; }

void DeleteThreadManager(GlimraUtils::WinThreadManager* manager) { delete manager; }

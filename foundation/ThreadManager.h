#pragma once

#include <atomic>
#include <cstdint>

namespace GlimraUtils {

class ProgressCallback;

// Work handed to a thread manager: one object whose body runs on several
// workers at once (a run), or on one worker without waiting (detached).
class ThreadProcedure {
public:
    // The body. In a run, arg is the run's abort word (&result, as
    // std::atomic<int32_t>*), progressCounter is this worker's own counter,
    // which the body counts up, and threadIndex is 0 to threadCount - 1.
    // Detached, arg is the data pointer given to RunDetached, threadIndex 0
    // and threadCount 1.
    virtual void Execute(void* arg, std::atomic<int32_t>* progressCounter, int threadIndex, int threadCount) = 0;
    // A name for the worker thread while the body runs, or null.
    virtual const char* GetName() { return nullptr; }

    // Base value of the progress a run reports; Run sets it to 0.
    std::atomic<int32_t> progress{0};
    // The abort word shared by the workers of a run: non-zero stops the run.
    // Run sets it to 0 and returns it.
    std::atomic<int32_t> result{0};

protected:
    ~ThreadProcedure() = default;
};

// A pool of worker threads that are made on demand and reused.
class ThreadManager {
public:
    // Stops every worker; one that does not stop within 2 s (a detached job
    // still runs) is reported and left to end on its own. force is kept for
    // callers and changes nothing: a worker is never killed. Must not overlap
    // a Run; later runs start fresh workers.
    virtual void TerminateAll(bool force) = 0;
    // Runs proc on n workers, each slice on a thread of its own (0: the
    // default thread count), and returns its result word when all have
    // finished; -1 when a worker could not be started. With a callback, progress is
    // reported (when reportProgress is set) and abort requests are polled
    // every 200 ms, on the calling thread.
    virtual int Run(int n, ThreadProcedure* proc, ProgressCallback* progress, bool reportProgress) = 0;
    // Applies to the workers of later runs: below normal when set.
    virtual void SetLowPriority(bool low) = 0;
    // Hands proc to one worker and returns 0 at once; -1 when no worker
    // could be started.
    virtual int RunDetached(ThreadProcedure* proc, void* data) = 0;
    // The worker's index in its current run; -1 on threads that are not
    // workers of this manager.
    virtual int GetThreadIndex() = 0;

protected:
    ~ThreadManager() = default;
};

}  // namespace GlimraUtils

// Processors of this machine (at least 1).
int GetProcessorCount();
// Processors the calling thread may run on (at least 1, at most the
// machine's): the threads it starts inherit them, so a pool whose result
// does not depend on its worker count gains nothing from more workers.
int GetCallerProcessorCount();
// The thread count that GLIMRA_NUM_THREADS set to value asks for: the
// number when it reads as one above 0, else the processor count.
int DefaultThreadCountFrom(const char* value);
// The process-wide default thread count, from GLIMRA_NUM_THREADS as it was
// at first use.
int GetDefaultThreadCount();

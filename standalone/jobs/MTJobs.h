#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/Event.h"
#include "foundation/ThreadManager.h"
#include "foundation/WinThreadManager.h"

namespace GlimraUtils {
class ProgressCallback;
template <class Job>
struct JobChain;
}

namespace Standalone {

// The job pool of the stand-alone library: like the host plug-in's, but
// each pool runs its workers on a thread manager of its own, every pool is
// listed in JobPoolRegistry so that all of them can be stopped at once, and
// a stopped pool starts again on its next Start.
//
//   pool.Start(-1);
//   pool.Split(itemCount);
//   pool.Run(pass, callbackOrNull);
//
// One thread drives a pool: Start, Split, Run, Stop and destruction never
// overlap for one pool.
class MTJobs {
public:
    // One worker and its part of the range, run as a detached procedure of
    // the pool's thread manager.
    class Job : public GlimraUtils::ThreadProcedure {
    public:
        Job() = default;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        // Ends the worker and waits until it has left the job, whether or
        // not it had begun waiting; then deletes the rest of the chain.
        virtual ~Job();

        // The thread body: waits for a pass, runs the pool's body for it
        // (when the split gave it items) and signals done, until told to
        // quit.
        void Execute(void* arg, std::atomic<int32_t>* progressCounter, int threadIndex, int threadCount) override;
        // The pool's JobName.
        const char* GetName() override;

        MTJobs* owner = nullptr;
        int32_t index = 0;  // set by every Run, 0 for the first job of the chain
        int32_t first = 0;  // the part is [first, first + count)
        int32_t count = 1;
        int32_t pass = 0;
        std::atomic<int32_t> abort{0};
        Job* next = nullptr;  // owned by this job

    private:
        friend class MTJobs;
        template <class>
        friend struct GlimraUtils::JobChain;

        std::atomic<int32_t> quit{0};
        // The pool's name, taken when the job is handed over: the worker
        // reads it while the pool may already be going away.
        const char* name = "MTJob";
        bool handedOver = false;  // a worker took the job and will signal left
        GlimraUtils::Event done{false};
        GlimraUtils::Event start{false};
        GlimraUtils::Event left{true};
    };

    // Enters the pool in JobPoolRegistry.
    MTJobs();
    MTJobs(const MTJobs&) = delete;
    MTJobs& operator=(const MTJobs&) = delete;
    // Ends the workers and the thread manager, then leaves the registry.
    virtual ~MTJobs();

    // Workers wanted by Start(-1): GLIMRA_NUM_THREADS when above 0, else
    // the processor count; read at every start.
    virtual int NumThreads();
    // The job body: processes the job's part for job.pass.
    virtual void Run(Job& job) = 0;
    virtual Job* NewJob();
    virtual const char* JobName() { return "MTJob"; }

    // Starts n workers (-1: NumThreads) unless the pool has jobs; 0 or less
    // starts nothing. A worker that cannot be started ends the start with
    // the jobs started so far.
    void Start(int n);
    // Divides [0, total) into contiguous parts in chain order, the last
    // ending at total; returns total / threadCount, 0 without jobs.
    float Split(int total);
    // Runs one pass on every job and returns when all are done. With a
    // callback, reports progress and polls for an abort every 10 ms.
    void Run(int pass, GlimraUtils::ProgressCallback* progress);
    // Ends the workers and the thread manager; with terminate the manager
    // is first asked to end all its threads. The pool stays registered and
    // starts again on the next Start.
    void Stop(bool terminate);

    std::atomic<int32_t> progress{0};
    int32_t threadCount = 0;
    Job* chain = nullptr;
    GlimraUtils::WinThreadManager* threads = nullptr;  // owned
};

}  // namespace Standalone

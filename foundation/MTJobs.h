#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "foundation/Event.h"

namespace GlimraUtils {
class ProgressCallback;
template <class Job>
struct JobChain;
}

// The parallel-loop engine: one worker thread per job, made on the first
// Start and kept, asleep between passes, until the pool is destroyed. A
// parallel loop is a subclass that supplies the job body Run(Job&); the
// caller splits an index range over the jobs and runs one or more passes.
//
//   pool.Start(-1);
//   pool.Split(itemCount);
//   pool.Run(pass, callbackOrNull);
//
// A subclass that overrides the body hides the pass runner of the same
// name; it brings it back with `using MTJobs::Run;`. One thread drives a
// pool: Start, Split, Run and destruction never overlap.
class MTJobs {
public:
    // One worker and its part of the range. Subclasses that need state per
    // worker derive from it and return it from NewJob.
    class Job {
    public:
        Job() = default;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        // Stops and joins the worker, then deletes the rest of the chain.
        virtual ~Job();

        MTJobs* owner = nullptr;
        int32_t first = 0;  // the part is [first, first + count)
        int32_t count = 1;
        int32_t index = 0;  // 0 to threadCount - 1, in creation order
        int32_t pass = 0;   // the pass argument of the current Run
        // Set by the driving thread when the progress callback asks to stop;
        // bodies poll it and leave their loop early.
        std::atomic<int32_t> abort{0};
        Job* next = nullptr;  // owned by this job

    private:
        friend class MTJobs;
        template <class>
        friend struct GlimraUtils::JobChain;
        void Work();
        // Polls for up to patience for a quit request or a pass beyond the
        // passesRun this worker has run; true when one came.
        bool NewsWithin(uint32_t passesRun, std::chrono::microseconds patience) const;
        // Tells the worker to leave at its next wake-up, and wakes it.
        void AskToQuit();

        std::atomic<int32_t> quitFlag{0};
        // Passes given to this job; the worker runs one for each it has not
        // yet run.
        std::atomic<uint32_t> passesGiven{0};
        GlimraUtils::Event done{false};
        std::thread worker;
    };

    MTJobs() = default;
    MTJobs(const MTJobs&) = delete;
    MTJobs& operator=(const MTJobs&) = delete;
    // Stops every worker and waits until each has ended.
    virtual ~MTJobs();

    // Workers wanted by Start(-1): the processor count.
    virtual int NumThreads();
    // The job body: processes the job's part for job.pass.
    virtual void Run(Job& job) = 0;
    // A fresh job record, owned by the pool from then on; the base makes a
    // plain Job.
    virtual Job* NewJob();

    // Starts n workers (-1: NumThreads) once; a pool with jobs ignores it.
    // A job or worker that cannot be made ends the start with the jobs made
    // so far, which threadCount then counts.
    void Start(int n);
    // Divides [0, total) into contiguous parts, one per job in chain order
    // (the job with the highest index gets the part at 0); returns the share
    // total / threadCount, or 0 for a pool without jobs. A negative total
    // counts as 0.
    float Split(int total);
    // Runs one pass on every job and returns when all are done. With a
    // callback, polls it every 10 ms and passes an abort request to the job
    // being waited for.
    void Run(int pass, GlimraUtils::ProgressCallback* progress);

    // Stops every worker and deletes the chain, leaving the pool without
    // jobs. Every worker is told to quit before the first is waited for, so
    // the workers leave side by side, not one wake-up after another.
    void EndJobs();

    // Progress of the current pass: Run sets it to 0, bodies write it (by
    // convention only the job with index 0), the callback is shown it.
    std::atomic<int32_t> progress{0};
    int32_t threadCount = 0;
    Job* chain = nullptr;  // jobs from index threadCount - 1 down to 0

private:
    // Wakes every sleeping worker with one call, so that a short pass's
    // parts start together rather than one wake-up after another.
    void WakeWorkers();

    // Changes whenever a worker has something new to look at (a pass or a
    // quit request); the workers sleep on it.
    std::atomic<uint32_t> wakeups{0};
};

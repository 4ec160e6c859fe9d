#include "foundation/MTJobs.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "foundation/JobChain.h"
#include "foundation/Log.h"
#include "foundation/ShortTimeSlice.h"
#include "foundation/ThreadManager.h"

namespace {

// How long a worker out of passes looks for the next before it sleeps.
// Passes that follow each other closely then find their workers awake on
// their own cores; a sleeping worker is woken onto a core the scheduler
// picks, and beside other work it often picks one where another worker
// runs, whose part then waits a whole scheduler tick.
constexpr std::chrono::microseconds kSpinBeforeSleep{200};

}  // namespace

MTJobs::Job::~Job()
{
    AskToQuit();
    if (worker.joinable())
        worker.join();
    delete next;
}

bool MTJobs::Job::NewsWithin(uint32_t passesRun, std::chrono::microseconds patience) const
{
    const auto end = std::chrono::steady_clock::now() + patience;
    do {
        if (quitFlag.load(std::memory_order_relaxed) != 0 || passesGiven.load(std::memory_order_relaxed) != passesRun)
            return true;
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

void MTJobs::Job::Work()
{
    RequestShortTimeSlice(gettid());
    uint32_t passesRun = 0;
    for (;;) {
        // Read before the checks, so that a wake-up after them is not lost.
        const uint32_t seen = owner->wakeups.load(std::memory_order_acquire);
        if (quitFlag != 0)
            return;
        if (passesGiven.load(std::memory_order_acquire) != passesRun) {
            ++passesRun;
            owner->Run(*this);
            done.Set();
        } else if (!NewsWithin(passesRun, kSpinBeforeSleep)) {
            owner->wakeups.wait(seen, std::memory_order_acquire);
        }
    }
}

void MTJobs::Job::AskToQuit()
{
    quitFlag = 1;
    if (owner != nullptr)
        owner->WakeWorkers();
}

void MTJobs::WakeWorkers()
{
    wakeups.fetch_add(1, std::memory_order_release);
    wakeups.notify_all();
}

MTJobs::~MTJobs() { EndJobs(); }

void MTJobs::EndJobs()
{
    for (Job* job = chain; job != nullptr; job = job->next)
        job->AskToQuit();
    delete chain;
    chain = nullptr;
    threadCount = 0;
}

int MTJobs::NumThreads() { return GetProcessorCount(); }

MTJobs::Job* MTJobs::NewJob() { return new Job; }

void MTJobs::Start(int n)
{
    if (chain != nullptr)
        return;
    int wanted = n == -1 ? NumThreads() : n;
    threadCount = 0;
    for (int i = 0; i < wanted; ++i) {
        Job* job = NewJob();
        if (job == nullptr)
            return;
        job->index = i;
        job->owner = this;
        try {
            job->worker = std::thread(&Job::Work, job);
        } catch (const std::system_error& error) {
            LogPrintf("MTJobs: could not start worker %d of %d (%s)\n", i, wanted, error.what());
            delete job;
            return;
        }
        job->next = chain;
        chain = job;
        threadCount = i + 1;
    }
}

float MTJobs::Split(int total) { return GlimraUtils::JobChain<Job>::Split(chain, threadCount, total); }

void MTJobs::Run(int pass, GlimraUtils::ProgressCallback* callback)
{
    progress = 0;
    for (Job* job = chain; job != nullptr; job = job->next) {
        job->pass = pass;
        job->abort = 0;
        job->passesGiven.fetch_add(1, std::memory_order_release);
    }
    WakeWorkers();
    GlimraUtils::JobChain<Job>::WaitForAll(chain, progress, callback, GlimraUtils::PassUpdates::kCallUpdate);
}

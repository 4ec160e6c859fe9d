#include "standalone/jobs/MTJobs.h"

#include <cstdlib>

#include "foundation/JobChain.h"
#include "standalone/jobs/JobPoolRegistry.h"

namespace Standalone {

MTJobs::Job::~Job()
{
    quit.store(1);
    start.Set();
    if (handedOver)
        left.Wait();
    delete next;
}

void MTJobs::Job::Execute(void*, std::atomic<int32_t>*, int, int)
{
    for (;;) {
        start.Wait();
        if (quit.load() != 0)
            break;
        if (count != 0)
            owner->Run(*this);
        done.Set();
    }
    // The last touch of the job: its destructor may free it from here on.
    left.Set();
}

const char* MTJobs::Job::GetName() { return name; }

MTJobs::MTJobs() { JobPoolRegistry::Instance().Add(this); }

// Leaves the registry first, so a stop of all pools never meets a pool
// half destroyed.
MTJobs::~MTJobs()
{
    JobPoolRegistry::Instance().Remove(this);
    Stop(false);
}

int MTJobs::NumThreads() { return DefaultThreadCountFrom(std::getenv("GLIMRA_NUM_THREADS")); }

MTJobs::Job* MTJobs::NewJob() { return new Job; }

void MTJobs::Start(int n)
{
    if (chain != nullptr)
        return;
    const int wanted = n == -1 ? NumThreads() : n;
    if (wanted <= 0)
        return;
    if (threads == nullptr)
        threads = NewWinThreadManager();
    threadCount = 0;
    for (int i = 0; i < wanted; ++i) {
        Job* job = NewJob();
        job->owner = this;
        job->name = JobName();
        if (threads->RunDetached(job, nullptr) != 0) {
            delete job;
            return;
        }
        job->handedOver = true;
        job->next = chain;
        chain = job;
        threadCount = i + 1;
    }
}

float MTJobs::Split(int total) { return GlimraUtils::JobChain<Job>::Split(chain, threadCount, total); }

// The jobs are numbered afresh, in chain order, before every pass; the
// progress loop calls only SetProgress and GetAbort.
void MTJobs::Run(int pass, GlimraUtils::ProgressCallback* callback)
{
    int32_t index = 0;
    for (Job* job = chain; job != nullptr; job = job->next)
        job->index = index++;
    GlimraUtils::JobChain<Job>::Run(chain, pass, progress, callback, GlimraUtils::PassUpdates::kNone);
}

void MTJobs::Stop(bool terminate)
{
    delete chain;
    chain = nullptr;
    threadCount = 0;
    if (threads == nullptr)
        return;
    if (terminate)
        threads->TerminateAll(true);
    DeleteThreadManager(threads);
    threads = nullptr;
}

}  // namespace Standalone

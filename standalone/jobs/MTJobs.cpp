#include "standalone/jobs/MTJobs.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/ProgressCallback.h"
#include "standalone/jobs/JobPoolRegistry.h"

namespace Standalone {

namespace {
constexpr int kProgressPollMs = 10;
}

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

float MTJobs::Split(int total)
{
    if (threadCount < 1)
        return 0.0f;
    total = std::max(total, 0);
    const float share = float(total) / float(threadCount);
    int end = 0;
    int i = 1;
    for (Job* job = chain; job != nullptr; job = job->next, ++i) {
        job->first = end;
        end = i == threadCount ? total : int(float(i) * share);
        job->count = end - job->first;
    }
    return share;
}

void MTJobs::Run(int pass, GlimraUtils::ProgressCallback* callback)
{
    progress = 0;
    int32_t index = 0;
    for (Job* job = chain; job != nullptr; job = job->next) {
        job->index = index++;
        job->pass = pass;
        job->abort = 0;
        job->start.Set();
    }
    for (Job* job = chain; job != nullptr; job = job->next) {
        if (callback != nullptr)
            WaitWithProgress(*job, *callback);
        else
            job->done.Wait();
    }
}

void MTJobs::WaitWithProgress(Job& job, GlimraUtils::ProgressCallback& callback)
{
    while (!job.done.WaitFor(kProgressPollMs)) {
        callback.SetProgress(progress);
        if (callback.GetAbort() != 0)
            job.abort = 1;
    }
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

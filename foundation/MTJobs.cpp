#include "foundation/MTJobs.h"

#include <algorithm>
#include <system_error>

#include "foundation/Log.h"
#include "foundation/ProgressCallback.h"
#include "foundation/ThreadManager.h"

namespace {
constexpr int kProgressPollMs = 10;
}

MTJobs::Job::~Job()
{
    quitFlag = 1;
    start.Set();
    if (worker.joinable())
        worker.join();
    delete next;
}

void MTJobs::Job::Work()
{
    for (;;) {
        start.Wait();
        if (quitFlag != 0)
            return;
        owner->Run(*this);
        done.Set();
    }
}

MTJobs::~MTJobs() { delete chain; }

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

float MTJobs::Split(int total)
{
    if (threadCount < 1)
        return 0.0f;
    total = std::max(total, 0);
    float share = float(total) / float(threadCount);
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
    for (Job* job = chain; job != nullptr; job = job->next) {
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

// An abort request goes to the job being waited for; jobs that finished
// before their turn are left as they are.
void MTJobs::WaitWithProgress(Job& job, GlimraUtils::ProgressCallback& callback)
{
    while (!job.done.WaitFor(kProgressPollMs)) {
        callback.SetProgress(progress);
        callback.Update();
        if (callback.GetAbort() != 0)
            job.abort = 1;
    }
}

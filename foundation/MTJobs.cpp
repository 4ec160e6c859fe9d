#include "foundation/MTJobs.h"

#include <system_error>

#include "foundation/JobChain.h"
#include "foundation/Log.h"
#include "foundation/ThreadManager.h"

MTJobs::Job::~Job()
{
    AskToQuit();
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

void MTJobs::Job::AskToQuit()
{
    quitFlag = 1;
    start.Set();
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
    GlimraUtils::JobChain<Job>::Run(chain, pass, progress, callback, GlimraUtils::PassUpdates::kCallUpdate);
}

#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "foundation/ProgressCallback.h"

namespace GlimraUtils {

// What a pass's progress loop asks of the callback besides SetProgress and
// GetAbort.
enum class PassUpdates {
    kCallUpdate,  // Update after each SetProgress
    kNone,
};

// The split of a range and the wait for a pass that a job pool does on its
// chain of jobs. A Job has first, count, abort, next and the auto-reset event
// done; it names JobChain its friend.
template <class Job>
struct JobChain {
    static constexpr int kProgressPollMs = 10;

    // Divides [0, total) into contiguous parts, one per job in chain order,
    // the last ending at total; returns the share total / threadCount, or 0
    // for a pool without jobs. A negative total counts as 0.
    static float Split(Job* chain, int32_t threadCount, int total)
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

    // Returns when every job of a started pass is done. With a callback,
    // shows it progress every kProgressPollMs while it waits.
    static void WaitForAll(Job* chain, const std::atomic<int32_t>& progress, ProgressCallback* callback,
                           PassUpdates updates)
    {
        for (Job* job = chain; job != nullptr; job = job->next) {
            if (callback != nullptr)
                WaitWithProgress(*job, progress, *callback, updates);
            else
                job->done.Wait();
        }
    }

private:
    // An abort request goes to the job being waited for; jobs that finished
    // before their turn are left as they are.
    static void WaitWithProgress(Job& job, const std::atomic<int32_t>& progress, ProgressCallback& callback,
                                 PassUpdates updates)
    {
        while (!job.done.WaitFor(kProgressPollMs)) {
            callback.SetProgress(progress);
            if (updates == PassUpdates::kCallUpdate)
                callback.Update();
            if (callback.GetAbort() != 0)
                job.abort = 1;
        }
    }
};

}  // namespace GlimraUtils

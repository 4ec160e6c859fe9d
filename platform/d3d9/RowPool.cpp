/*
 * Shares numbered parts between worker threads and the caller: ForEach publishes a job under the
 * mutex and wakes the workers, all threads claim parts until none is left, and ForEach waits for
 * the last to finish.
 */
#include "platform/d3d9/RowPool.h"

namespace d3d9sw {

RowPool::RowPool(int threads)
{
    for (int k = 1; k < threads; ++k)
        workers_.emplace_back([this] { Work(); });
}

RowPool::~RowPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

// Parts are claimed one at a time under the lock: a part of a ray-marched
// picture costs far more than the claim.
void RowPool::TakeParts()
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++busy_;
    while (next_ < parts_) {
        const int k = next_++;
        lock.unlock();
        (*part_)(k);
        lock.lock();
    }
    if (--busy_ == 0)
        finished_.notify_all();
}

void RowPool::Work()
{
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing generations lets a worker that was not yet waiting at the notify still see
            // the new job.
            wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_)
                return;
            seen = generation_;
        }
        TakeParts();
    }
}

void RowPool::ForEach(int parts, const std::function<void(int)>& part)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        part_ = &part;
        parts_ = parts;
        next_ = 0;
        ++generation_;
    }
    wake_.notify_all();
    TakeParts();
    std::unique_lock<std::mutex> lock(mutex_);
    // Running out of parts is not enough: a claimed part may still be calling through part_.
    finished_.wait(lock, [&] { return busy_ == 0 && next_ >= parts_; });
    part_ = nullptr;
}

}  // namespace d3d9sw

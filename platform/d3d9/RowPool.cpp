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

// Rows are claimed one at a time under the lock: a row of a ray-marched
// picture costs far more than the claim.
void RowPool::TakeRows()
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++busy_;
    while (next_ < rows_) {
        const int y = next_++;
        lock.unlock();
        (*row_)(y);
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
            wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_)
                return;
            seen = generation_;
        }
        TakeRows();
    }
}

void RowPool::ForEachRow(int rows, const std::function<void(int)>& row)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        row_ = &row;
        rows_ = rows;
        next_ = 0;
        ++generation_;
    }
    wake_.notify_all();
    TakeRows();
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return busy_ == 0 && next_ >= rows_; });
    row_ = nullptr;
}

}  // namespace d3d9sw

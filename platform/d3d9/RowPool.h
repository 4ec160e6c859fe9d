#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace d3d9sw {

// Worker threads that share the parts of a draw: each part is shaded by one
// thread, whichever, so a picture does not depend on how many there are.
class RowPool {
public:
    explicit RowPool(int threads);
    ~RowPool();
    RowPool(const RowPool&) = delete;
    RowPool& operator=(const RowPool&) = delete;

    // part(k) for every k of [0, parts), the calling thread among the
    // workers; returns when every part is done.
    void ForEach(int parts, const std::function<void(int)>& part);
    int Threads() const { return int(workers_.size()) + 1; }

private:
    void Work();
    void TakeParts();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    const std::function<void(int)>* part_ = nullptr;
    int parts_ = 0, next_ = 0, busy_ = 0;
    unsigned generation_ = 0;
    bool quit_ = false;
};

}  // namespace d3d9sw

/*
 * Runs one body on several threads while the caller waits, and picks the default thread count.
 * Each worker signals its end through Finished; WaitReporting wakes at the last one, or at every
 * poll to pass progress out and an abort request in. Workers use stop, done and finished on Run's
 * stack, so Run joins every thread before returning.
 */
#include "platform/glimra/TilePool.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/ProgressCallback.h"

namespace GlimraUtils {

namespace {

// Below every level the stand-alone program prints.
constexpr int kThreadMessageLevel = 30000;

struct Finished {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;

    void One()
    {
        std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
    }
};

void WaitReporting(Finished& finished, std::atomic<int32_t>& stop, std::atomic<int32_t>& done,
                   ProgressCallback* progress)
{
    std::unique_lock lock(finished.mutex);
    // With a predicate, wait_for returns its result: false means the interval passed with workers
    // still running.
    while (!finished.changed.wait_for(lock, std::chrono::milliseconds(TilePool::kPollMs),
                                      [&] { return finished.running == 0; })) {
        if (progress == nullptr)
            continue;
        // Callbacks run unlocked, so a slow display does not hold up workers in One().
        lock.unlock();
        progress->SetProgress(done.load());
        if (int abort = progress->GetAbort())
            stop.store(abort);
        if (progress->WantsUpdates())
            progress->Update();
        lock.lock();
    }
}

}  // namespace

int TilePool::Run(int threads, const Slice& slice, ProgressCallback* progress)
{
    std::atomic<int32_t> stop{0}, done{0};
    if (progress != nullptr) {
        progress->Message(0, kThreadMessageLevel, "Setting up %i thread(s)\n", threads);
        progress->BeginThreads();
    }
    Finished finished;
    std::vector<std::thread> workers;
    // The count must not be negative: the cast would turn it into a huge size.
    workers.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i) {
        {
            std::lock_guard lock(finished.mutex);
            // Counted before the start, or a quick slice could take running below zero.
            ++finished.running;
        }
        try {
            workers.emplace_back([&, i] {
                // The slice must not throw: an exception leaving a thread's function ends the
                // program.
                slice(i, stop, done);
                finished.One();
            });
        } catch (const std::system_error&) {
            // Takes back the count of the thread that never started, without which the wait would
            // not end. The threads already running see stop and are joined as usual.
            finished.One();
            stop.store(-1);
            break;
        }
    }
    WaitReporting(finished, stop, done, progress);
    for (std::thread& worker : workers)
        worker.join();
    if (progress != nullptr) {
        progress->EndThreads();
        progress->Message(0, kThreadMessageLevel, "Threads completed\n");
        if (progress->WantsUpdates())
            progress->Update();
    }
    return stop.load();
}

// Read as atoi would (leading blanks, sign, digits up to the first other
// character); a number that does not fit an int counts as none.
int32_t DefaultRenderThreads()
{
    if (const char* value = std::getenv("GLIMRA_NUM_THREADS")) {
        errno = 0;
        char* end = nullptr;
        const long count = std::strtol(value, &end, 10);
        // Text without digits leaves end at value, and overflow sets errno; "8 cores" still gives
        // 8.
        if (end != value && errno == 0 && count > 0 && count <= INT_MAX)
            return int32_t(count);
    }
    // The library may return 0 when it cannot tell.
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? int32_t(processors) : 1;
}

}  // namespace GlimraUtils

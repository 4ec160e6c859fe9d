#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace GlimraUtils {

class ProgressCallback;

// The renderer's render threads. Run starts one thread per slice of the
// work and waits for them on the calling thread; meanwhile it reports the
// work done, keeps the display alive and passes a stop request on, every
// kPollMs.
class TilePool {
public:
    // The body of one slice: threadIndex is 0 to threads - 1; the body
    // counts its finished units into done and returns as soon as stop is
    // non-zero. A body may set stop itself (-1 for a failure).
    using Slice = std::function<void(int threadIndex, std::atomic<int32_t>& stop, std::atomic<int32_t>& done)>;

    // 0 when every slice finished; the progress callback's abort value
    // when it asked to stop; -1 when a thread could not be started or a
    // slice failed.
    static int Run(int threads, const Slice& slice, ProgressCallback* progress);

    static constexpr int kPollMs = 200;
};

// The thread count GLIMRA_NUM_THREADS asks for when it reads as a number
// above 0, else the processor count.
int32_t DefaultRenderThreads();

}  // namespace GlimraUtils

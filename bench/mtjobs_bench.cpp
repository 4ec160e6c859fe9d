// Dispatch overhead of the two thread pools: passes of empty jobs on a job
// pool, and round trips of an empty procedure through the thread manager.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "foundation/MTJobs.h"
#include "foundation/WinThreadManager.h"

namespace {

struct EmptyPool : MTJobs {
    using MTJobs::Run;
    void Run(Job&) override {}
};

struct EmptyProcedure : GlimraUtils::ThreadProcedure {
    void Execute(void*, std::atomic<int32_t>*, int, int) override {}
};

// items_per_second: empty jobs run per second (workers times passes).
void BM_MTJobsEmptyPass(benchmark::State& state)
{
    EmptyPool pool;
    pool.Start(int(state.range(0)));
    pool.Split(pool.threadCount);
    for (auto _ : state)
        pool.Run(0, nullptr);
    state.SetItemsProcessed(state.iterations() * pool.threadCount);
}
BENCHMARK(BM_MTJobsEmptyPass)->Arg(1)->Arg(2)->Arg(4)->Arg(-1)->UseRealTime();

// Jobs of about a millisecond each, as a short parallel loop does them; each
// job notes when its body began.
struct ShortPool : MTJobs {
    using Clock = std::chrono::steady_clock;
    using MTJobs::Run;
    void Run(Job& job) override
    {
        began[size_t(job.index)] = Clock::now();
        const Clock::time_point end = began[size_t(job.index)] + std::chrono::microseconds(1000);
        while (Clock::now() < end) {
        }
    }
    std::vector<Clock::time_point> began;
};

// start_spread_us: the mean time from the first job's start to the last's,
// the time short jobs lose to workers woken one after another.
void BM_MTJobsShortPass(benchmark::State& state)
{
    ShortPool pool;
    pool.Start(int(state.range(0)));
    pool.began.resize(size_t(pool.threadCount));
    pool.Split(pool.threadCount);
    double spread = 0;
    for (auto _ : state) {
        pool.Run(0, nullptr);
        const auto [first, last] = std::minmax_element(pool.began.begin(), pool.began.end());
        spread += std::chrono::duration<double, std::micro>(*last - *first).count();
    }
    state.counters["start_spread_us"] = spread / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_MTJobsShortPass)->Arg(2)->Arg(8)->UseRealTime();

// One Run on n workers and back; the workers are started before timing.
void BM_ThreadManagerRun(benchmark::State& state)
{
    GlimraUtils::WinThreadManager manager;
    EmptyProcedure proc;
    int n = int(state.range(0));
    manager.Run(n, &proc, nullptr, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.Run(n, &proc, nullptr, false));
    state.SetItemsProcessed(state.iterations() * (n > 0 ? n : GetDefaultThreadCount()));
}
BENCHMARK(BM_ThreadManagerRun)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->UseRealTime();

}  // namespace

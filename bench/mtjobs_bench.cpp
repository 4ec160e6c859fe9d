// Dispatch overhead of the two thread pools: passes of empty jobs on a job
// pool, and round trips of an empty procedure through the thread manager.

#include <benchmark/benchmark.h>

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

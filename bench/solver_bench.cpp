#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "bench/TimedHostRun.h"
#include "solver/FluidSimW.h"

namespace {

constexpr int kBarriersPerRun = 20000;

// Threads that meet at the host's barrier over and over; thread 0 times the
// rounds after a first barrier that waits out the thread start.
class BarrierSolver : public CFluidCore {
public:
    explicit BarrierSolver(CFluidSimW* host) : CFluidCore(host), host(host) {}

    void RunThread(int thread) override
    {
        host->Barrier(true);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBarriersPerRun; ++i)
            host->Barrier(true);
        if (thread == 0)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        returned.fetch_add(1);
    }

    std::atomic<int> returned{0};
    double seconds = 0.0;

private:
    CFluidSimW* host;
};

// One iteration is kBarriersPerRun round trips (every thread arrives and all
// leave); the counter gives the time of one.
void BM_HostBarrierRoundTrip(benchmark::State& state)
{
    int threads = int(state.range(0));
    double total = 0.0;
    for (auto _ : state) {
        CFluidSimW host(CFluidSimW::SolverSource::kAssignedByCreator);
        auto* solver = new BarrierSolver(&host);
        host.solver = solver;
        double seconds = TimedHostRun(host, *solver, threads);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["us_per_barrier"] = 1e6 * total / (double(state.iterations()) * kBarriersPerRun);
}

BENCHMARK(BM_HostBarrierRoundTrip)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

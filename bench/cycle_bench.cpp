#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "bench/TimedHostRun.h"
#include "solver/FluidSimW.h"

namespace {

constexpr int kGridSize = 128;
constexpr int kCyclesPerRun = 5;

// Runs the real simulation cycle a fixed number of times on every host
// thread; thread 0 times them after a first barrier that waits out the
// thread start.
class TimedCycles : public CFluidCore {
public:
    explicit TimedCycles(CFluidSimW* host) : CFluidCore(host) {}

    void RunThread(int thread) override
    {
        BarrierAndTestStop();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCyclesPerRun && !Stopped(); ++i)
            SimulationCycle(thread);
        if (thread == 0)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        returned.fetch_add(1);
    }

    std::atomic<int> returned{0};
    double seconds = 0.0;
};

// One iteration is kCyclesPerRun cycles of the stages built so far on an
// empty (ambient, at rest) but allocated 128^3 grid with a smoke channel; the
// counter gives the time of one cycle.
void BM_SimulationCycle(benchmark::State& state)
{
    const int threads = int(state.range(0));
    double total = 0.0;
    for (auto _ : state) {
        CFluidSimW host(CFluidSimW::SolverSource::kAssignedByCreator);
        auto* solver = new TimedCycles(&host);
        host.solver = solver;
        solver->SetGridSize(kGridSize, kGridSize, kGridSize, 1u << 2);
        solver->params.gravityAxis = 2;
        solver->params.smokeDissipation = 0.1f;
        double seconds = TimedHostRun(host, *solver, threads);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["ms_per_cycle"] = 1e3 * total / (double(state.iterations()) * kCyclesPerRun);
}

BENCHMARK(BM_SimulationCycle)->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// A 128^3 smoke plume with the solver's default stage settings: a hot,
// smoky sphere near the floor refreshed at every step hand-off, as the scene
// runner does it. Nothing random: the stages seed from the cycle count, so
// every run computes the same steps. Per thread count it reports the median
// time per step and per stage (from the solver's phase totals between two
// hand-offs), cells x steps per second, and the peak resident memory against
// what the solver counts as its own.
//
//   plume_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "solver/CyclePhase.h"
#include "solver/FluidSimW.h"
#include "foundation/cache/SolverUnits.h"

namespace {

constexpr int kGridSize = 128;
constexpr int kWarmUpSteps = 1;  // the first step also allocates the channels
constexpr int kTimedSteps = 10;
constexpr float kEmitterKelvin = 1500.0f;
constexpr float kEmitterRadius = 8.0f;

// Counter names of the phase slots that the plume reaches.
constexpr struct {
    int slot;
    const char* name;
} kStages[] = {
    {CyclePhase::kBookkeeping, "bookkeeping"}, {CyclePhase::kAdaptiveGrid, "adaptive"},
    {CyclePhase::kHousekeeping, "housekeep"},  {CyclePhase::kContainerMotion, "container"},
    {CyclePhase::kBuoyancy, "buoyancy"},       {CyclePhase::kLiquidOrBurning, "burn_cool"},
    {CyclePhase::kVorticity, "vorticity"},     {CyclePhase::kConservation, "conserve"},
    {CyclePhase::kSmokeDissipation, "smoke"},  {CyclePhase::kStepSize, "step_size"},
    {CyclePhase::kFrameSubSteps, "subframes"}, {CyclePhase::kAdvection, "advection"},
    {CyclePhase::kFrameEnd, "frame_end"},
};

using PhaseTimes = std::vector<double>;  // seconds per slot

// Raises temperature and smoke towards the emitter's inside its sphere.
void Inject(CFluidCore& solver)
{
    const IntPoint& n = solver.gridSize;
    const float center[3] = {0.5f * float(n.x), 0.5f * float(n.y), 0.1f * float(n.z)};
    const int extent[3] = {n.x, n.y, n.z};
    int low[3], high[3];
    for (int a = 0; a < 3; ++a) {
        low[a] = std::max(0, int(center[a] - kEmitterRadius));
        high[a] = std::min(extent[a] - 1, int(center[a] + kEmitterRadius) + 1);
    }
    for (int z = low[2]; z <= high[2]; ++z)
        for (int y = low[1]; y <= high[1]; ++y)
            for (int x = low[0]; x <= high[0]; ++x) {
                const float dx = float(x) + 0.5f - center[0], dy = float(y) + 0.5f - center[1],
                            dz = float(z) + 0.5f - center[2];
                const float w = 1.0f - (dx * dx + dy * dy + dz * dz) / (kEmitterRadius * kEmitterRadius);
                if (w <= 0.0f)
                    continue;
                const int cell = IntPoint(x, y, z).LinearIndex(n);
                const float wanted[2] = {kAmbientKelvin + w * (kEmitterKelvin - kAmbientKelvin), w};
                const int channels[2] = {GridChannel::kTemperature, GridChannel::kSmoke};
                for (int k = 0; k < 2; ++k) {
                    float current = 0.0f;
                    solver.GetCellValue(cell, channels[k], &current);
                    if (wanted[k] > current)
                        solver.SetCellValue(cell, channels[k], &wanted[k]);
                }
            }
}

// The host whose step hand-off, on thread 0 while the others wait, injects
// the emitter and takes the phase totals; it stops the run after the timed
// steps.
class PlumeHost : public CFluidSimW {
public:
    PlumeHost() : CFluidSimW(SolverSource::kCreateOwn) {}

    void NotifyStep() override
    {
        const double* totals = solver->state.phaseTotal;
        if (handOffs >= kWarmUpSteps) {
            PhaseTimes step(SolverState::kPhaseCount);
            for (int k = 0; k < SolverState::kPhaseCount; ++k)
                step[k] = totals[k] - previous[k];
            steps.push_back(step);
            cells.push_back(double(solver->CellCount()));
        }
        previous.assign(totals, totals + SolverState::kPhaseCount);
        if (++handOffs > kWarmUpSteps + kTimedSteps) {
            memoryUsage = solver->GetMemoryUsage();
            solver->RequestStop();
            done.store(true);
            return;
        }
        Inject(*solver);
    }

    std::vector<PhaseTimes> steps;  // phase time between consecutive hand-offs
    std::vector<double> cells;      // cells of the grid at each of them
    int64_t memoryUsage = 0;
    std::atomic<bool> done{false};

private:
    int handOffs = 0;
    PhaseTimes previous;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 != 0 ? values[half] : 0.5 * (values[half - 1] + values[half]);
}

double PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

void Report(benchmark::State& state, const PlumeHost& host)
{
    std::vector<double> stepSeconds, rates;
    for (size_t i = 0; i < host.steps.size(); ++i) {
        double sum = 0.0;
        for (double t : host.steps[i])
            sum += t;
        stepSeconds.push_back(sum);
        rates.push_back(host.cells[i] / sum);
    }
    state.SetIterationTime(Median(stepSeconds));
    state.counters["ms_step"] = 1e3 * Median(stepSeconds);
    state.counters["Mcell_steps_s"] = 1e-6 * Median(rates);
    state.counters["cells"] = host.cells.empty() ? 0.0 : host.cells.back();
    for (const auto& stage : kStages) {
        std::vector<double> times;
        for (const PhaseTimes& step : host.steps)
            times.push_back(step[size_t(stage.slot)]);
        state.counters[stage.name] = 1e3 * Median(times);
    }
    state.counters["maxrss_MiB"] = PeakResidentBytes() / (1024.0 * 1024.0);
    state.counters["core_MiB"] = double(host.memoryUsage) / (1024.0 * 1024.0);
}

// One iteration is a whole run; its time is the median step. "adaptive" is 1
// for the default adaptive grid, which crops the grid to the hot cells, 0 to
// keep all of it.
void BM_SmokePlume(benchmark::State& state)
{
    const int threads = int(state.range(0));
    const bool adaptive = state.range(1) != 0;
    for (auto _ : state) {
        PlumeHost host;
        CFluidCore& solver = *host.solver;
        if (!adaptive)
            solver.params.adaptiveChannel = 0;
        solver.SetGridSize(kGridSize, kGridSize, kGridSize, GridChannel::Bit(GridChannel::kSmoke));
        if (solver.Stopped() || solver.cells == nullptr) {
            state.SkipWithError("the 128^3 grid could not be allocated");
            return;
        }
        Inject(solver);
        host.Start(threads, nullptr, 0, 0);
        while (!host.done.load() && !solver.Stopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        host.Stop();
        if (!host.done.load()) {
            state.SkipWithError("the run stopped before the timed steps ended");
            return;
        }
        Report(state, host);
    }
}

BENCHMARK(BM_SmokePlume)
    ->ArgsProduct({{1, 2, 4, 8}, {1, 0}})
    ->ArgNames({"threads", "adaptive"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

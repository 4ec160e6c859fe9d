// A 128^3 smoke plume with the solver's default stage settings: a hot,
// smoky sphere near the floor fed at every step hand-off by the scene
// runner's emitter. Nothing random: the stages seed from the cycle count, so
// every run computes the same steps. Per thread count it reports the median
// time per step and per stage (from the solver's phase totals between two
// hand-offs), cells x steps per second, the peak resident memory against
// what the solver counts as its own, and the divergence the conservation
// stage left: max and RMS of |div v| x h / max|v| over the plume's cells,
// the machine's load average and how many threads the last stage's sweeps
// took on.
// "scheme" 0 runs the solver's own defaults, 1 the simulator's (multi-pass
// advection, conservation quality 8); "quality" other than 0 sets the
// conservation quality (the divergence it buys shows beside the time).
//
//   plume_bench --benchmark_counters_tabular=true
// and two builds side by side, the filter's %T standing for 1 and 8 threads:
//   bench/ab_runs.sh 3 OLD/plume_bench NEW/plume_bench 'BM_SmokePlume/threads:%T/adaptive:0/scheme:0/quality:(4|48)/'
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <cmath>

#include "bench/LoadAverage.h"
#include "bench/SmokePlume.h"
#include "foundation/cache/GridChannel.h"
#include "solver/CyclePhase.h"
#include "solver/FluidSimW.h"
#include "solver/AdvectionType.h"

namespace {

constexpr int kWarmUpSteps = 1;  // the first step also allocates the channels
constexpr int kTimedSteps = 10;

// The phase slots that the plume reaches; their counters are the phases' keys.
constexpr int kPlumeStages[] = {
    CyclePhase::kBookkeeping,   CyclePhase::kAdaptiveGrid,     CyclePhase::kHousekeeping,
    CyclePhase::kContainerMotion, CyclePhase::kBuoyancy,       CyclePhase::kLiquidOrBurning,
    CyclePhase::kVorticity,     CyclePhase::kConservation,     CyclePhase::kSmokeDissipation,
    CyclePhase::kStepSize,      CyclePhase::kFrameSubSteps,    CyclePhase::kAdvection,
    CyclePhase::kFrameEnd,
};

using PhaseTimes = std::vector<double>;  // seconds per slot

// Smoke above which a cell counts as part of the plume.
constexpr float kPlumeSmoke = 0.01f;
constexpr int kMaxThreads = 64;

// A phase-2 operator (it runs right after the conservation stage and the
// smoke dissipation, which leaves the velocity alone) that only reads: per
// thread, the largest speed over the fluid cells and the central-difference
// divergence, in cells, over the plume's interior cells. Its own time falls
// in the phase-2 operator slot, which the step time leaves out.
class DivergenceProbe : public IFluidCore::OperatorCallback {
public:
    struct alignas(64) Sums {
        double maxSpeed2 = 0.0;
        double maxDivergence = 0.0;
        double sumDivergence2 = 0.0;
        int64_t cells = 0;
    };

    int GetPhase() override { return 2; }

    void Apply(const float position[3], int cell, const GlimraUtils::Transform&, const GlimraUtils::Transform&,
               IFluidCore* solver, int thread) override
    {
        const CFluidCore& core = *static_cast<CFluidCore*>(solver);
        Sums& sums = perThread[size_t(std::clamp(thread, 0, kMaxThreads - 1))];
        const CFluidCore::CELL& c = core.cells[cell];
        sums.maxSpeed2 = std::max(sums.maxSpeed2, double(c.vx * c.vx + c.vy * c.vy + c.vz * c.vz));
        const float* smoke = core.channels[CFluidCore::kStateSet][GridChannel::kSmoke];
        if (smoke == nullptr || smoke[cell] <= kPlumeSmoke || !Interior(core, position))
            return;
        const IntPoint& n = core.gridSize;
        const int dy = n.x, dz = n.x * n.y;
        const CFluidCore::CELL* k = core.cells;
        const double divergence = 0.5 * (double(k[cell + 1].vx) - k[cell - 1].vx + double(k[cell + dy].vy) -
                                         k[cell - dy].vy + double(k[cell + dz].vz) - k[cell - dz].vz);
        sums.maxDivergence = std::max(sums.maxDivergence, std::fabs(divergence));
        sums.sumDivergence2 += divergence * divergence;
        ++sums.cells;
    }

    // Thread 0 at a hand-off, while the others wait: the step's figures
    // (max, RMS) relative to the largest speed, and a fresh start.
    void TakeAndReset(double& maxRelative, double& rmsRelative)
    {
        Sums all;
        for (Sums& sums : perThread) {
            all.maxSpeed2 = std::max(all.maxSpeed2, sums.maxSpeed2);
            all.maxDivergence = std::max(all.maxDivergence, sums.maxDivergence);
            all.sumDivergence2 += sums.sumDivergence2;
            all.cells += sums.cells;
            sums = Sums();
        }
        const double speed = std::sqrt(all.maxSpeed2);
        const bool measured = speed > 0.0 && all.cells > 0;
        maxRelative = measured ? all.maxDivergence / speed : 0.0;
        rmsRelative = measured ? std::sqrt(all.sumDivergence2 / double(all.cells)) / speed : 0.0;
    }

private:
    // All six neighbours inside the grid and not solid.
    static bool Interior(const CFluidCore& core, const float position[3])
    {
        const IntPoint& n = core.gridSize;
        const int x = int(position[0]), y = int(position[1]), z = int(position[2]);
        if (x < 1 || y < 1 || z < 1 || x >= n.x - 1 || y >= n.y - 1 || z >= n.z - 1)
            return false;
        const int cell = IntPoint(x, y, z).LinearIndex(n);
        const int strides[3] = {1, n.x, n.x * n.y};
        for (int stride : strides) {
            if (core.cells[cell + stride].IsSolid() || core.cells[cell - stride].IsSolid())
                return false;
        }
        return true;
    }

    std::vector<Sums> perThread = std::vector<Sums>(kMaxThreads);
};

// The host whose step hand-off, on thread 0 while the others wait, injects
// the emitter and takes the phase totals; it stops the run after the timed
// steps.
class PlumeHost : public CFluidSimW {
public:
    PlumeHost() : CFluidSimW(SolverSource::kCreateOwn) {}

    void NotifyStep() override
    {
        const double* totals = solver->state.phaseTotal;
        double maxDivergence = 0.0, rmsDivergence = 0.0;
        probe.TakeAndReset(maxDivergence, rmsDivergence);
        if (handOffs >= kWarmUpSteps) {
            PhaseTimes step(SolverState::kPhaseCount);
            for (int k = 0; k < SolverState::kPhaseCount; ++k)
                step[k] = totals[k] - previous[k];
            steps.push_back(step);
            cells.push_back(double(solver->CellCount()));
            maxDivergences.push_back(maxDivergence);
            rmsDivergences.push_back(rmsDivergence);
        }
        previous.assign(totals, totals + SolverState::kPhaseCount);
        if (++handOffs > kWarmUpSteps + kTimedSteps) {
            memoryUsage = solver->GetMemoryUsage();
            solver->RequestStop();
            done.store(true);
            return;
        }
        FeedSphere(*solver, emitter, solver->dt);
        // The housekeeping before this hand-off emptied the operator list.
        solver->operators.Append(IFluidCore::Operator{&probe, GlimraUtils::Transform(1), GlimraUtils::Transform(1)});
    }

    std::vector<PhaseTimes> steps;  // phase time between consecutive hand-offs
    std::vector<double> cells;      // cells of the grid at each of them
    std::vector<double> maxDivergences, rmsDivergences;
    DivergenceProbe probe;
    SphereEmitter emitter;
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
        for (int k = 0; k < int(host.steps[i].size()); ++k)
            sum += k == CyclePhase::kOperatorsPhase2 ? 0.0 : host.steps[i][size_t(k)];
        stepSeconds.push_back(sum);
        rates.push_back(host.cells[i] / sum);
    }
    state.SetIterationTime(Median(stepSeconds));
    state.counters["ms_step"] = 1e3 * Median(stepSeconds);
    state.counters["Mcell_steps_s"] = 1e-6 * Median(rates);
    state.counters["cells"] = host.cells.empty() ? 0.0 : host.cells.back();
    for (int slot : kPlumeStages) {
        std::vector<double> times;
        for (const PhaseTimes& step : host.steps)
            times.push_back(step[size_t(slot)]);
        state.counters[FindCyclePhase(slot)->key] = 1e3 * Median(times);
    }
    state.counters["div_max"] = Median(host.maxDivergences);
    state.counters["div_rms"] = Median(host.rmsDivergences);
    state.counters["maxrss_MiB"] = PeakResidentBytes() / (1024.0 * 1024.0);
    state.counters["core_MiB"] = double(host.memoryUsage) / (1024.0 * 1024.0);
    state.counters["load"] = LoadAverage();
    state.counters["sweep_crew"] = host.solver->sweepCrew.threads;  // of the last stage
}

// One iteration is a whole run; its time is the median step. "adaptive" is 1
// for the default adaptive grid, which crops the grid to the hot cells, 0 to
// keep all of it.
void BM_SmokePlume(benchmark::State& state)
{
    const int threads = int(state.range(0));
    const bool adaptive = state.range(1) != 0;
    const bool simulatorScheme = state.range(2) != 0;
    const int quality = int(state.range(3));
    for (auto _ : state) {
        PlumeHost host;
        CFluidCore& solver = *host.solver;
        if (!adaptive)
            solver.params.adaptiveChannel = 0;
        if (simulatorScheme) {
            solver.params.advectionType = AdvectionType::kMultiPass;
            solver.params.conservationQuality = 8;
        }
        if (quality != 0)
            solver.params.conservationQuality = quality;
        if (!SetUpPlume(host)) {
            state.SkipWithError("the 128^3 grid could not be allocated");
            return;
        }
        if (!RunPlume(host, threads)) {
            state.SkipWithError("the run stopped before the timed steps ended");
            return;
        }
        Report(state, host);
    }
}

BENCHMARK(BM_SmokePlume)
    ->ArgsProduct({{1, 2, 4, 8}, {1, 0}, {0}, {0}})
    ->ArgsProduct({{1, 2, 4, 8}, {0}, {1}, {0}})
    ->ArgsProduct({{1, 8}, {0}, {0}, {4, 48}})
    ->ArgNames({"threads", "adaptive", "scheme", "quality"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The liquid stage of a 128 x 64 x 64 dam break on 1 to 8 threads: the
// transport iterations, the viscosity sweeps (V 0.5), surface tension and
// the whole step, the forward-transfer advection before it and the pressure
// projection after it (the first, and the next on the same solids), each
// timed by thread 0 between two barriers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "bench/TimedHostRun.h"
#include "foundation/cache/GridChannel.h"
#include "solver/AdvectionType.h"
#include "solver/FluidSimW.h"
#include "solver/stages/Conservation.h"
#include "solver/stages/LiquidStep.h"
#include "solver/stages/LiquidViscosity.h"

namespace {

enum class Part {
    kTransport,
    kViscosity,
    kSurfaceTension,
    kWholeStep,
    kAdvection,
    kLongPathAdvection,
    kConservation,
    kNextConservation
};

// A column of liquid a quarter of the tank long and three quarters high
// against the -x wall, moving: every cell has its own velocity, so that the
// transfer splats and the sweeps exchange.
class LiquidBenchSolver : public CFluidCore {
public:
    LiquidBenchSolver(CFluidSimW* host, Part part) : CFluidCore(host), part(part)
    {
        params.liquidMode = 1;
        params.advectionType = AdvectionType::kForwardTransfer;
        params.liquidViscosity = 0.5f;
        params.surfaceTension = 0.05f;
        dt = 0.04f;
        // Paths of up to 16 cells a step reach 18 slices: the tiles of one
        // thread's order then leave a single tile per phase on 64 x 64.
        if (part == Part::kLongPathAdvection)
            params.advectionStepLimit = 16.0f;
        SetGridSize(128, 64, 64, GridChannel::Bit(GridChannel::kTemperature));
        for (int c = 0; c < CellCount(); ++c) {
            const int x = c % gridSize.x, z = c / (gridSize.x * gridSize.y);
            CELL& cell = cells[c];
            cell.T = x < 32 && z < 48 ? 1.0f : 0.0f;
            cell.vx = float((c * 37) % 101) * 0.1f - 5.0f;
            cell.vz = float((c * 53) % 97) * 0.1f - 5.0f;
        }
    }

    void RunThread(int thread) override
    {
        if (part == Part::kNextConservation)
            Conserve(*this, thread);
        BarrierAndTestStop();
        const auto start = std::chrono::steady_clock::now();
        switch (part) {
        case Part::kTransport:
            liquidstage::Transport(*this, thread);
            break;
        case Part::kViscosity:
            ViscositySweeps(*this, thread);
            break;
        case Part::kSurfaceTension:
            liquidstage::SurfaceTension(*this, thread);
            break;
        case Part::kWholeStep:
            LiquidStep(*this, thread);
            break;
        case Part::kAdvection:
        case Part::kLongPathAdvection:
            Advect(thread, dt, dt);
            break;
        case Part::kConservation:
        case Part::kNextConservation:
            Conserve(*this, thread);
            break;
        }
        BarrierAndTestStop();
        if (thread == 0)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        returned.fetch_add(1);
    }

    std::atomic<int> returned{0};
    double seconds = 0.0;

private:
    Part part;
};

void BM_LiquidStage(benchmark::State& state, Part part)
{
    const int threads = int(state.range(0));
    int64_t cells = 0;
    for (auto _ : state) {
        CFluidSimW host(CFluidSimW::SolverSource::kAssignedByCreator);
        auto* solver = new LiquidBenchSolver(&host, part);
        host.solver = solver;
        cells = solver->CellCount();
        state.SetIterationTime(TimedHostRun(host, *solver, threads));
    }
    // The momentum array is all the stage allocates per cell; the blurs' row
    // buffers are per thread.
    // The advection keeps where each path ends on more than one thread.
    // The projection keeps each cell's region of relaxed cells and what its
    // labelling read of the cell, and labels with a queue.
    const bool noArray = part == Part::kViscosity || part == Part::kSurfaceTension;
    const double advection = threads > 1 ? 16.0 : 0.0;
    state.counters["bytes_per_cell"] = noArray                       ? 0.0
                                       : part >= Part::kConservation ? 10.0
                                       : part >= Part::kAdvection    ? advection
                                                                     : 12.0;
    state.counters["cells"] = double(cells);
}

BENCHMARK_CAPTURE(BM_LiquidStage, transport, Part::kTransport)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiquidStage, viscosity, Part::kViscosity)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiquidStage, surface_tension, Part::kSurfaceTension)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiquidStage, whole_step, Part::kWholeStep)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiquidStage, forward_transfer, Part::kAdvection)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiquidStage, forward_transfer_long_paths, Part::kLongPathAdvection)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiquidStage, conservation, Part::kConservation)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiquidStage, next_conservation, Part::kNextConservation)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The detail of resimulation: the frame-end wavelet analysis, the import of
// a coarse frame with wavelet turbulence, and the noise tile it needs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/TimedHostRun.h"
#include "foundation/AlignedAlloc.h"
#include "foundation/cache/GridChannel.h"
#include "solver/FluidSimW.h"
#include "solver/bodies/ChannelImport.h"
#include "solver/bodies/NoiseTile.h"

namespace {

// A swirl with some obstacle cells and texture coordinates a little off the
// cell positions.
void FillFrame(CFluidCore& core)
{
    const IntPoint s = core.gridSize;
    for (int z = 0; z < s.z; ++z)
        for (int y = 0; y < s.y; ++y)
            for (int x = 0; x < s.x; ++x) {
                // x varies fastest, then y, then z; the cells and the channel arrays are addressed
                // with the same index.
                const int c = x + s.x * (y + s.y * z);
                CFluidCore::CELL& cell = core.cells[c];
                cell.frameVx = std::sin(0.3f * float(y)) + 0.2f * std::cos(1.7f * float(z * x));
                cell.frameVy = std::cos(0.2f * float(x)) * std::sin(0.1f * float(z));
                cell.frameVz = 0.5f * std::sin(0.9f * float(x + y));
                // A ball of radius 10 around (64, 40, 64). The limit is strict: along x, 73 gives
                // 81 and is solid, 74 gives 100 and is not. The OR keeps the other bits of solid.
                if ((x - 64) * (x - 64) + (y - 40) * (y - 40) + (z - 64) * (z - 64) < 100)
                    cell.solid |= 1;
                const float position[3] = {float(x) / float(s.x), float(y) / float(s.y), float(z) / float(s.z)};
                // The coordinates are cell positions scaled to 0 up to just under 1, shifted by at
                // most 0.002, which is about a quarter of a cell at 128 cells. The frame's colour
                // channels must already be allocated.
                for (int k = 0; k < 3; ++k)
                    core.channels[CFluidCore::kFrameSet][GridChannel::kRed + k][c] =
                        position[k] + 0.002f * std::sin(float(c % 97));
            }
}

class AnalysisSolver : public CFluidCore {
public:
    explicit AnalysisSolver(CFluidSimW* host) : CFluidCore(host) {}

    void RunThread(int thread) override
    {
        // Waits for the threads to arrive, so that starting them is not part of the time.
        BarrierAndTestStop();
        const auto start = std::chrono::steady_clock::now();
        WaveletAnalysis(thread);
        // Holds thread 0 until the slowest thread is done, so its clock covers the whole analysis.
        BarrierAndTestStop();
        if (thread == 0)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Counted last, after thread 0 has stored its time, so a full count means that seconds is
        // ready to read.
        returned.fetch_add(1);
    }

    std::atomic<int> returned{0};
    double seconds = 0.0;
};

void BM_WaveletAnalysis128(benchmark::State& state)
{
    const int threads = int(state.range(0));
    CFluidSimW host(CFluidSimW::SolverSource::kAssignedByCreator);
    auto* solver = new AnalysisSolver(&host);
    host.solver = solver;
    // The flag is set before the grid is sized, and the check below relies on that sizing having
    // allocated the wavelet arrays.
    solver->outputFlags.Set(OutputFlag::kWaveletData);
    solver->SetGridSize(128, 128, 128, GridChannel::kColorBits);
    if (solver->wavelet[0] == nullptr) {
        state.SkipWithError("no wavelet arrays");
        return;
    }
    FillFrame(*solver);
    for (auto _ : state) {
        // Host and solver serve the whole loop, so the count left by the previous run has to be
        // cleared before the threads start again.
        solver->returned = 0;
        state.SetIterationTime(TimedHostRun(host, *solver, threads));
    }
    state.counters["cells_per_s"] =
        benchmark::Counter(double(solver->CellCount()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveletAnalysis128)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// 64^3 of a frame with its band into 128^3, by grid cell or by source cell.
void BM_FillChannels64To128(benchmark::State& state)
{
    const bool bySource = state.range(0) != 0;
    const int n = 64;
    const size_t count = size_t(n) * n * n;
    // Sixteen slots addressed by channel id. Those not in the list below stay null; velocity goes
    // into 4 to 6, coordinates into 7 to 9 and the band into 14.
    std::vector<float> arrays[16];
    float* pointers[16] = {};
    for (int id : {4, 5, 6, 7, 8, 9, 14}) {
        arrays[id].resize(count);
        pointers[id] = arrays[id].data();
    }
    for (size_t c = 0; c < count; ++c) {
        // Splits the linear index again, x fastest: c = 4161 gives x = 1, y = 65 % 64 = 1 and z =
        // 1.
        const int x = int(c % n), y = int(c / n % n), z = int(c / n / n);
        arrays[4][c] = std::sin(0.3f * float(y));
        arrays[5][c] = std::cos(0.2f * float(x));
        arrays[6][c] = 0.5f * std::sin(0.1f * float(z));
        arrays[7][c] = float(x) / n;
        arrays[8][c] = float(y) / n;
        arrays[9][c] = float(z) / n;
        arrays[14][c] = 0.3f + 0.2f * std::sin(float(x + y + z));
    }
    CFluidCore core(nullptr);
    core.SetGridSize(128, 128, 128, 0);
    FillChannelsMT pool;
    core.outputFlags.Set(OutputFlag::kWaveletTurbulence);
    // Assign writes the flag either way, so argument 0 imports by grid cell and argument 1 by
    // source cell.
    core.outputFlags.Assign(OutputFlag::kWaveletBySourceCell, bySource);
    pool.Import(core, GridChannel::kVelocityBits, pointers, IntPoint(n, n, n));  // builds the tile outside the timing
    for (auto _ : state)
        pool.Import(core, GridChannel::kVelocityBits, pointers, IntPoint(n, n, n));
    // Counts cells of the 128^3 target, eight times as many as the 64^3 source has.
    state.counters["cells_per_s"] =
        benchmark::Counter(double(core.CellCount()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillChannels64To128)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_NoiseTileBuild(benchmark::State& state)
{
    const int n = NoiseTile::kSize;
    // One buffer, allocated outside the timing, is built over again in each iteration.
    std::unique_ptr<float[]> tile(new float[size_t(n) * n * n]);
    for (auto _ : state)
        benchmark::DoNotOptimize(NoiseTile::Build(tile.get(), n));
}
BENCHMARK(BM_NoiseTileBuild)->Unit(benchmark::kMillisecond);

}  // namespace

// The frame hand-off of a 128^3 smoke plume (the full grid, the simulator's
// multi-pass advection and conservation quality 8, 30 frames a second with 1
// to 3 steps a frame, as in the scene runner's default scene): at every
// finished output frame thread 0 stores the frame as the scene runner does
// (the fill with its three compressing threads, then the cache file, at the
// scene runner's quality and channels) while the other simulation threads
// wait. Per thread count it reports the median time of one hand-off, the
// median time from one hand-off to the next (the whole frame), the hand-off's
// share of it, the steps per frame, the size of a frame file and the
// machine's load average over the last minute.
//
//   frame_handoff_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/SmokePlume.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/StoreFinishedFrame.h"
#include "solver/AdvectionType.h"
#include "solver/FluidSimW.h"

namespace {

// The first frame is the starting state; the first step also allocates.
constexpr int kWarmUpFrames = 2;
constexpr int kTimedFrames = 5;
constexpr float kFrameSeconds = 1.0f / 30.0f;
constexpr float kMinStepsPerFrame = 1.0f;
constexpr float kMaxStepsPerFrame = 3.0f;
constexpr int kTicksPerFrame = 160;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 != 0 ? values[half] : 0.5 * (values[half - 1] + values[half]);
}

// The host whose step hand-off feeds the emitter and whose frame hand-off
// stores the frame, timing it; it stops the run after the timed frames.
class FrameStoringHost : public CFluidSimW {
public:
    explicit FrameStoringHost(const std::string& prefix) : CFluidSimW(SolverSource::kCreateOwn)
    {
        store.prefix = prefix;
        store.ticksPerFrame = kTicksPerFrame;
        store.channelMask = int32_t(GridChannel::Bit(GridChannel::kTemperature) |
                                    GridChannel::Bit(GridChannel::kVelocityX) |
                                    GridChannel::Bit(GridChannel::kVelocityY) | GridChannel::Bit(GridChannel::kVelocityZ));
    }

    void NotifyStep() override
    {
        FeedSphere(*solver, emitter, solver->dt);
        ++steps;
    }

    void NotifyFrame() override
    {
        const double start = Clock();
        const StoredFrame stored = StoreFinishedFrame(frame, *solver, frames, store);
        const double end = Clock();
        if (frames >= kWarmUpFrames) {
            handOffs.push_back(end - start);
            periods.push_back(start - lastStart);
            stepsPerFrame.push_back(double(steps - lastSteps));
        }
        lastStart = start;
        lastSteps = steps;
        std::error_code error;
        fileBytes = stored.path.empty() ? 0.0 : double(std::filesystem::file_size(stored.path, error));
        if (!stored.filled || stored.path.empty()) {
            failed = true;
            Finish();
        } else if (++frames >= kWarmUpFrames + kTimedFrames) {
            Finish();
        }
    }

    SphereEmitter emitter;
    FrameStoreSettings store;
    std::vector<double> handOffs;  // seconds in each timed hand-off
    std::vector<double> periods;   // seconds from the hand-off before to each timed one
    std::vector<double> stepsPerFrame;
    double fileBytes = 0.0;
    bool failed = false;
    std::atomic<bool> done{false};

private:
    void Finish()
    {
        solver->RequestStop();
        done.store(true);
    }

    IFluidCore::VisualData frame;
    int frames = 0;
    int steps = 0;
    int lastSteps = 0;
    double lastStart = 0.0;
};

void Report(benchmark::State& state, const FrameStoringHost& host)
{
    const double handOff = Median(host.handOffs), period = Median(host.periods);
    state.SetIterationTime(period);
    state.counters["ms_frame"] = 1e3 * period;
    state.counters["ms_handoff"] = 1e3 * handOff;
    state.counters["handoff_share"] = period > 0.0 ? handOff / period : 0.0;
    state.counters["steps_frame"] = Median(host.stepsPerFrame);
    state.counters["MB_frame"] = host.fileBytes / 1e6;
    double load[1] = {0.0};
    state.counters["load1"] = getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// One iteration is a whole run; its time is the median frame.
void BM_PlumeFrameHandOff(benchmark::State& state)
{
    const int threads = int(state.range(0));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("frame_handoff_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        FrameStoringHost host((folder / "plume").string());
        CFluidCore& solver = *host.solver;
        solver.params.adaptiveChannel = 0;
        solver.params.advectionType = AdvectionType::kMultiPass;
        solver.params.conservationQuality = 8;
        solver.params.frameDuration = kFrameSeconds;
        solver.params.minStepsPerFrame = kMinStepsPerFrame;
        solver.params.maxStepsPerFrame = kMaxStepsPerFrame;
        if (!SetUpPlume(host)) {
            state.SkipWithError("the 128^3 grid could not be allocated");
            break;
        }
        if (!RunPlume(host, threads) || host.failed) {
            state.SkipWithError("the run ended before the timed frames were stored");
            break;
        }
        Report(state, host);
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_PlumeFrameHandOff)
    ->ArgsProduct({{1, 4, 7, 8}})
    ->ArgNames({"threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

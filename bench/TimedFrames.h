#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/ProcessSeconds.h"
#include "foundation/ProgressCallback.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/standalone/LoadedScene.h"

// Renders frame once per iteration, timing the set-up (everything up to the
// first tile) and the tile loop apart: the counters "setup_s" and
// "pixels_s". "pixels_cpu_s" is the processor time of the tile loop, the
// same on any thread count when the threads cost nothing extra, and
// "pixels_cores" the cores it had on average: fewer than its threads when
// other programs took a share of them. Returns the mean seconds of a frame.
inline double TimedFrames(benchmark::State& state, const GlimraUtils::LoadedScene& loaded,
                          const GlimraUtils::RenderSettings& settings, int frame)
{
    using Clock = std::chrono::steady_clock;
    // Notes when the renderer starts the frame's tiles: the set-up is over.
    class TileStart final : public GlimraUtils::ProgressCallback {
    public:
        void SetTotal(int) override
        {
            at = Clock::now();
            cpuAt = ProcessSeconds();
        }
        void SetProgress(int) override {}
        void SetText(const char*) override {}
        int GetAbort() override { return 0; }
        bool WantsUpdates() override { return false; }
        void Update() override {}
        Clock::time_point at;
        double cpuAt = 0.0;
    };
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

    double setup = 0.0, pixels = 0.0, pixelsCpu = 0.0;
    for (auto _ : state) {
        GlimraUtils::GlimraRenderer renderer(loaded.scene, settings);
        TileStart tiles;
        const Clock::time_point start = Clock::now();
        Clock::time_point done = start;
        double cpuDone = 0.0;
        renderer.Render(frame, frame, &tiles, [&](int, const GlimraUtils::Image&, const GlimraUtils::RenderChannels&) {
            done = Clock::now();
            cpuDone = ProcessSeconds();
        });
        setup += seconds(tiles.at - start);
        pixels += seconds(done - tiles.at);
        pixelsCpu += cpuDone - tiles.cpuAt;
        state.SetIterationTime(seconds(done - start));
    }
    const double n = double(state.iterations());
    state.counters["setup_s"] = setup / n;
    state.counters["pixels_s"] = pixels / n;
    state.counters["pixels_cpu_s"] = pixelsCpu / n;
    state.counters["pixels_cores"] = pixels > 0.0 ? pixelsCpu / pixels : 0.0;
    return (setup + pixels) / n;
}

#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "foundation/ProgressCallback.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/standalone/LoadedScene.h"

// Renders frame once per iteration, timing the set-up (everything up to the
// first tile) and the tile loop apart: the counters "setup_s" and
// "pixels_s". Returns the mean seconds of a frame.
inline double TimedFrames(benchmark::State& state, const GlimraUtils::LoadedScene& loaded,
                          const GlimraUtils::RenderSettings& settings, int frame)
{
    using Clock = std::chrono::steady_clock;
    // Notes when the renderer starts the frame's tiles: the set-up is over.
    class TileStart final : public GlimraUtils::ProgressCallback {
    public:
        void SetTotal(int) override { at = Clock::now(); }
        void SetProgress(int) override {}
        void SetText(const char*) override {}
        int GetAbort() override { return 0; }
        bool WantsUpdates() override { return false; }
        void Update() override {}
        Clock::time_point at;
    };
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

    double setup = 0.0, pixels = 0.0;
    for (auto _ : state) {
        GlimraUtils::GlimraRenderer renderer(loaded.scene, settings);
        TileStart tiles;
        const Clock::time_point start = Clock::now();
        Clock::time_point done = start;
        renderer.Render(frame, frame, &tiles, [&](int, const GlimraUtils::Image&, const GlimraUtils::RenderChannels&) {
            done = Clock::now();
        });
        setup += seconds(tiles.at - start);
        pixels += seconds(done - tiles.at);
        state.SetIterationTime(seconds(done - start));
    }
    const double n = double(state.iterations());
    state.counters["setup_s"] = setup / n;
    state.counters["pixels_s"] = pixels / n;
    return (setup + pixels) / n;
}

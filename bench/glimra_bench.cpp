// Primary rays per second of the stand-in renderer's test scene at
// 640 x 480, one sample per pixel, on 1 and 8 render threads. The ratio of
// the two says how well the tile loop scales.

#include <benchmark/benchmark.h>

#include "platform/glimra/TestScene.h"
#include "platform/glimra/sdk/GlimraRenderer.h"

namespace {

void BM_TestScenePrimaryRays(benchmark::State& state)
{
    GlimraUtils::TestScene testScene;
    GlimraUtils::RenderSettings settings;
    settings.width = 640;
    settings.height = 480;
    settings.subdivs = 1;
    settings.threads = int(state.range(0));
    GlimraUtils::GlimraRenderer renderer(testScene.scene, settings);
    renderer.Render(0, 0, nullptr, nullptr);  // starts the render threads
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.Render(0, 0, nullptr, nullptr));
    const double raysPerFrame = double(settings.width) * settings.height;
    state.counters["primary_rays_per_s"] =
        benchmark::Counter(raysPerFrame * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TestScenePrimaryRays)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

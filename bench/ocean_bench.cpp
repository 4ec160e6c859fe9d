// Ocean::Eval at "lod" 10 and 40 bands in both modes, on one thread: the
// figure per band is the time per evaluation over the band count.
// Run with --benchmark_enable_random_interleaving=true to interleave.

#include <benchmark/benchmark.h>

#include "shading/ocean/Ocean.h"

namespace {

void EvalOcean(benchmark::State& state)
{
    Ocean ocean;
    ocean.cellScale = 1.5f;
    ocean.vectorMode = static_cast<int>(state.range(1));
    ocean.wind[0] = 3.0f;
    ocean.BuildWaves(static_cast<int>(state.range(0)), 1.0f);
    GlimraUtils::Vector out;
    float x = 0;
    for (auto _ : state) {
        x += 0.37f;
        benchmark::DoNotOptimize(ocean.Eval(out, x, 0.5f * x, 1.25f));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel("items = bands evaluated");
}

}  // namespace

BENCHMARK(EvalOcean)->ArgNames({"lod", "vector"})->ArgsProduct({{10, 40}, {1, 0}});

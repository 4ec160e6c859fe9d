// The self-illumination pass over a frame the size of the default fire's
// largest (100 x 100 x 150 cells): a flame column near the floor under a
// widening smoke plume. The sweep alone at grid ratios 1, 8 and 27 on 1 and
// 8 threads (sources and cells walked per second as counters), and the
// whole pass (down-sampling, tables and sweep) on every processor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "foundation/Transform.h"
#include "shading/MappingTable.h"
#include "shading/VolumeShader.h"
#include "shading/selfillum/MTCalcSelfIllumMap.h"
#include "shading/selfillum/SelfIllumPass.h"

using GlimraUtils::Color;

namespace {

constexpr int kNx = 100, kNy = 100, kNz = 150;
constexpr float kCellSize = 0.1f;  // metres, as the default fire

// Heat in the flame column, smoke in the plume above it; emission through
// a table from dark red to yellow white.
struct FireFrame {
    FireFrame()
    {
        const size_t n = size_t(kNx) * kNy * kNz;
        density.resize(n);
        heat.resize(n);
        for (int z = 0; z < kNz; ++z)
            for (int y = 0; y < kNy; ++y)
                for (int x = 0; x < kNx; ++x) {
                    const float dx = x - 50.0f, dy = y - 50.0f;
                    const float r = std::sqrt(dx * dx + dy * dy);
                    const float wobble = 0.6f + 0.4f * std::sin(x * 0.23f + z * 0.11f) * std::cos(y * 0.19f);
                    const float flame = std::max(0.0f, 1.0f - r / (10.0f - z * 0.15f)) * (z < 60 ? 1.0f : 0.0f);
                    const float plume = std::max(0.0f, 1.0f - r / (8.0f + z * 0.25f)) * std::min(1.0f, z / 30.0f);
                    const size_t i = x + size_t(kNx) * (y + size_t(kNy) * z);
                    heat[i] = flame * wobble;
                    density[i] = std::min(1.0f, flame + plume * wobble);
                }
        table.resize(kMappingTableSize);
        for (int i = 0; i < kMappingTableSize; ++i) {
            const float t = i / float(kMappingTableSize);
            table[size_t(i)] = Color(3.0f * t, 2.0f * t * t, 0.8f * t * t * t);
        }
        shader.InitVolume(IntPoint(kNx, kNy, kNz));
        shader.flags |= VolumeShader::emissionOn | VolumeShader::noAlphaEmission;
        shader.channels.slot[kTransparencySlot] = density.data();
        shader.channels.slot[kEmissionSlot] = heat.data();
        shader.emissionTable = table.data();
        shader.smokeDensity = std::log(0.5f);  // ln T per cell at density 1
        shader.selfShadowAdditional = 1;
        shader.noScatter = 0;
        GlimraUtils::Transform worldToCells(1);
        worldToCells.matrix *= 1.0f / kCellSize;
        shader.SetTransforms(worldToCells, nullptr);
    }

    std::vector<float> density, heat;
    std::vector<Color> table;
    VolumeShader shader;
};

FireFrame& Frame()
{
    static FireFrame frame;
    return frame;
}

// The sweep's input per ratio, built once.
SelfIllumInput& Input(int ratio)
{
    static std::map<int, std::unique_ptr<SelfIllumInput>> inputs;
    std::unique_ptr<SelfIllumInput>& in = inputs[ratio];
    if (!in) {
        in = std::make_unique<SelfIllumInput>();
        in->FindSources(Frame().shader, float(ratio));
        in->BuildExtinction(Frame().shader);
    }
    return *in;
}

void BM_SelfIllumSweep(benchmark::State& state)
{
    const int ratio = int(state.range(0));
    const int threads = int(state.range(1));
    SelfIllumInput& in = Input(ratio);
    VolumeShader& shader = Frame().shader;
    int64_t walked = 0;
    for (auto _ : state) {
        const Color black(0.0f, 0.0f, 0.0f);
        shader.selfIllumMap.SetCount(0);
        shader.selfIllumMap.SetCount(in.cellCount, &black);
        MTCalcSelfIllumMap sweep;
        in.Fill(sweep, shader);
        sweep.Sweep(threads, nullptr);
        walked += sweep.cellsWalked;
    }
    state.counters["sources"] = double(in.sourceCells.Count());
    state.counters["reduced_cells"] = double(in.cellCount);
    state.counters["cells_walked_per_s"] = benchmark::Counter(double(walked), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SelfIllumSweep)
    ->ArgNames({"ratio", "threads"})
    ->ArgsProduct({{1, 8, 27}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SelfIllumPass(benchmark::State& state)
{
    VolumeShader& shader = Frame().shader;
    for (auto _ : state)
        benchmark::DoNotOptimize(shader.CalcSelfIllumination(float(state.range(0))));
}
BENCHMARK(BM_SelfIllumPass)->ArgName("ratio")->Arg(1)->Arg(8)->Arg(27)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

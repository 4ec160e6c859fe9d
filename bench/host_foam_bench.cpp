// The host foam object's frame begin over a system of 10^5 and 10^6
// particles, the cloud of foam_plugin_bench's FrameBegin, on 1 and 8 pool
// threads: the collection with the point tree (points), with the particle
// tree (bubbles unoptimised), and the collection alone (every particle read
// and then left out by the size filter). Run it beside foam_plugin_bench
// FrameBegin with the same phase and compare.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/LoadAverage.h"
#include "foundation/Random.h"
#include "max/objects/Foam.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleParticle.h"

namespace {

// n particles spread through a box of 100 units, sizes 0.05 to 0.3.
class Cloud final : public SimpleParticle {
public:
    explicit Cloud(int n)
    {
        uint32_t s = 17;
        for (int i = 0; i < n; ++i) {
            parts.points.emplace_back(float(RandomUniform(s)) * 100, float(RandomUniform(s)) * 100,
                                      float(RandomUniform(s)) * 100);
            sizes.push_back(0.05f + 0.25f * float(RandomUniform(s)));
        }
        parts.vels.assign(size_t(n), Point3(1, 0, 0));
        parts.ages.assign(size_t(n), 0);
        valid = 1;
    }
    void UpdateParticles(TimeValue, INode*) override {}
    float ParticleSize(TimeValue, int i) override { return sizes[size_t(i)]; }
    std::vector<float> sizes;
};

enum Phase { kPoints, kTree, kCollection };

void FoamFrameBegin(benchmark::State& state)
{
    const int n = int(state.range(0));
    const Phase phase = Phase(state.range(1));
    Interface& core = *GetCOREInterface();
    INode* system = core.CreateObjectNode(new Cloud(n), L"Cloud");
    auto* foam = new Foam;
    foam->poolThreads = int(state.range(2));
    foam->node = core.CreateObjectNode(foam, L"Foam001");
    IParamBlock2& pb = *foam->GetParamBlock(0);
    pb.SetValue(Foam::Param::system, 0, system);
    pb.SetValue(Foam::Param::mode, 0, phase == kPoints ? 3 : 0);
    pb.SetValue(Foam::Param::optimize, 0, 0);
    if (phase == kCollection) {
        pb.SetValue(Foam::Param::subgroup, 0, int(Foam::kAboveSizeLimit));
        pb.SetValue(Foam::Param::szlimit, 0, 1e5f);
    }
    // The host is quiet as in a batch render: no progress window.
    core.SetQuietMode(1);
    for (auto _ : state)
        foam->BeginFrame(0);
    core.SetQuietMode(0);
    state.counters["load"] = LoadAverage();
    core.DeleteNode(foam->node);
    core.DeleteNode(system);
}

BENCHMARK(FoamFrameBegin)
    ->ArgsProduct({{100000, 1000000}, {kPoints, kTree, kCollection}, {1, 8}})
    ->ArgNames({"particles", "phase", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// Colour evaluations per second of the host's "KindralisOceanTex" ("lod" 10
// and 40, on the same points and batch size as texture_bench's stand-alone
// case, so the two compare per sample) and of "KindralisParticleTexture"
// over 10^4 particles for the equal, proportional and biggest blends, on one thread. Compare with
// texture_bench KindralOceanTex/lod:N/threads:1 run alternately.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "LoadAverage.h"
#include "max/objects/OceanTex.h"
#include "max/objects/ParticleTexture.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleParticle.h"

namespace {

constexpr int kPointsPerBatch = 4096;

struct Deleter {
    void operator()(Animatable* a) const { a->DeleteThis(); }
};

// Points spread over [-extent, extent] as texture_bench spreads them.
Point3 PointOf(int i, float extent)
{
    const float a = float(i) / kPointsPerBatch;
    return Point3(extent * (2 * a - 1), extent * std::sin(7.0f * a), extent * std::cos(13.0f * a));
}

void Evaluate(benchmark::State& state, Texmap& map, float extent)
{
    ShadeContext context;
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kPointsPerBatch; ++i) {
            context.p = PointOf(i, extent);
            sum += map.EvalColor(context).r;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPointsPerBatch);
    state.counters["load"] = LoadAverage();
}

void OceanTexEval(benchmark::State& state)
{
    std::unique_ptr<OceanTex, Deleter> map(new OceanTex(false));
    map->GetParamBlock(0)->SetValue(OceanTex::lod, 0, int(state.range(0)));
    Interval valid;
    map->Update(0, valid);
    Evaluate(state, *map, 40.0f);
}

// 10^4 particles on a lattice filling [-1, 1]^3.
class Lattice : public SimpleParticle {
public:
    void UpdateParticles(TimeValue, INode*) override
    {
        parts.points.clear();
        for (int i = 0; i < 10000; ++i)
            parts.points.emplace_back(float(i % 22) / 11 - 1, float(i / 22 % 22) / 11 - 1, float(i / 484) / 11 - 1);
        parts.vels.assign(parts.points.size(), Point3());
        parts.ages.assign(parts.points.size(), 0);
        valid = 1;
    }
};

void ParticleTextureEval(benchmark::State& state)
{
    INode* node = GetCOREInterface()->CreateObjectNode(new Lattice, L"Lattice");
    {
        std::unique_ptr<ParticleTexture, Deleter> map(new ParticleTexture(false));
        IParamBlock2* block = map->GetParamBlock(0);
        block->SetValue(ParticleTexture::systemParam, 0, node);
        block->SetValue(ParticleTexture::blendingParam, 0, int(state.range(0)));
        block->SetValue(ParticleTexture::radius, 0, 0.2f);
        Interval valid;
        map->Update(0, valid);
        Evaluate(state, *map, 1.0f);
    }
    GetCOREInterface()->DeleteNode(node);
}

}  // namespace

BENCHMARK(OceanTexEval)->ArgName("lod")->Arg(10)->Arg(40);
BENCHMARK(ParticleTextureEval)->ArgName("blending")->DenseRange(0, 2);

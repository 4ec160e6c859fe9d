// Colour evaluations per second of the host's "KindralisOceanTex" ("lod" 10
// and 40) and "KindralisTexmap" (channels 0 emission and 6 smoke of the same
// 32^3 smoke ball), on the same points and batch size as texture_bench's
// stand-alone cases, so the two compare per sample, and of
// "KindralisParticleTexture" over 10^4 particles for the equal, proportional
// and biggest blends, on one thread. Compare OceanTexEval/lod:N/settings:1
// with texture_bench KindralOceanTex/lod:N/threads:1 and KindralTexmapEval
// with KindralTex/channel:N/threads:1, run alternately.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LoadAverage.h"
#include "SmokeBall.h"
#include "max/objects/KindralTexmap.h"
#include "max/objects/OceanTex.h"
#include "max/objects/ParticleTexture.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleParticle.h"
#include "platform/maxsdk/sdk/Units.h"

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

// The shading point of a point: in the camera's space, or in the object's.
void AtPoint(ShadeContext& context, const Point3& p)
{
    context.p = p;
}

void Evaluate(benchmark::State& state, Texmap& map, float extent, void (*place)(ShadeContext&, const Point3&) = AtPoint)
{
    ShadeContext context;
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kPointsPerBatch; ++i) {
            place(context, PointOf(i, extent));
            sum += map.EvalColor(context).r;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPointsPerBatch);
    state.counters["load"] = LoadAverage();
}

// The stand-alone map's ocean lies in x and z ("up_vector" y): the host's in
// x and y.
void AtOceanPoint(ShadeContext& context, const Point3& p)
{
    context.p = Point3(p.x, p.z, p.y);
}

// The two maps' defaults differ, and "velcoh" 0 turns the waves' directions
// through sines of large angles: setting 1 gives the host map the
// stand-alone's settings, units and points, so that the two compare per
// sample of one ocean; setting 0 keeps the host's defaults.
void OceanTexEval(benchmark::State& state)
{
    const bool standAlone = state.range(1) != 0;
    int units = 0;
    float unitScale = 1.0f;
    GetSystemUnitInfo(&units, &unitScale);
    if (standAlone)
        SetSystemUnitInfo(UNITS_METERS, 1.0f);
    std::unique_ptr<OceanTex, Deleter> map(new OceanTex(false));
    IParamBlock2& pb = *map->GetParamBlock(0);
    pb.SetValue(OceanTex::lod, 0, int(state.range(0)));
    if (standAlone) {
        pb.SetValue(OceanTex::velcoh, 0, 1.0f);
        pb.SetValue(OceanTex::rgboffset, 0, 1.0f);
        pb.SetValue(OceanTex::seed, 0, 123456789);
    }
    Interval valid;
    map->Update(0, valid);
    Evaluate(state, *map, 40.0f, standAlone ? AtOceanPoint : AtPoint);
    SetSystemUnitInfo(units, unitScale);
}

// texture_bench's points are the ball's [-1, 1]^3; here they are its cells.
void AtCell(ShadeContext& context, const Point3& p)
{
    constexpr float half = kSmokeBallCells / 2.0f;
    context.pObj = Point3((p.x + 1) * half, (p.y + 1) * half, (p.z + 1) * half);
}

void KindralTexmapEval(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("host_texture_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string prefix = (folder / "ball").string();
    WriteSmokeBall(prefix);
    Interface& core = *GetCOREInterface();
    core.SetQuietMode(1);
    auto* simulator = new CSimulator(false);
    INode* node = core.CreateObjectNode(simulator, L"Sim01");
    BindNewSimulatorNode(node);
    IParamBlock2& rend = *simulator->RendPB();
    rend.SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
    rend.SetValue(rendpb::targ, 0, 2);
    rend.SetValue(rendpb::earg, 0, 2);
    {
        std::unique_ptr<KindralTexmap, Deleter> map(new KindralTexmap(false));
        map->GetParamBlock(0)->SetValue(KindralTexmap::node, 0, node);
        map->GetParamBlock(0)->SetValue(KindralTexmap::channel, 0, int(state.range(0)));
        Interval valid;
        map->Update(0, valid);
        ShadeContext middle;
        AtCell(middle, Point3(0, 0, 0));
        if (map->EvalColor(middle).a <= 0.0f)
            state.SkipWithError("the map shows no smoke at the ball's middle");
        Evaluate(state, *map, 1.0f, AtCell);
    }
    core.DeleteNode(node);
    std::filesystem::remove_all(folder);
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

BENCHMARK(OceanTexEval)->ArgNames({"lod", "settings"})->ArgsProduct({{10, 40}, {0, 1}});
BENCHMARK(KindralTexmapEval)->ArgName("channel")->Arg(0)->Arg(6);
BENCHMARK(ParticleTextureEval)->ArgName("blending")->DenseRange(0, 2);

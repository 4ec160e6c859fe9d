// "KindralisFoam"'s frame begin over one particle source of 10^5 and 10^6
// particles, per mode: the collection with the point tree (points), with
// the particle tree (bubbles unoptimised), with the size optimisation
// (bubbles), and with the fog. Differences between the modes give the
// phases.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/LoadAverage.h"
#include "foundation/Random.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Scene.h"
#include "standalone/library/KindralFoamPlugin.h"
#include "standalone/library/tests/LibraryPlugins.h"
#include "standalone/objectmodel/PerParticleDataSource.h"

namespace {

using GlimraUtils::Vector;

// n particles spread through a box of 100 units, sizes 0.05 to 0.3.
class CloudSource final : public PluginBase {
public:
    // Slot 0 is a zeroed filler and the n particles take slots 1 to n, hence the n + 1 elements in
    // each array. The three arrays run in parallel: one index means one particle.
    explicit CloudSource(int n)
    {
        uint32_t s = 17;
        positions.Create(n + 1);
        sizes.Create(n + 1);
        velocities.Create(n + 1);
        positions.elements[0] = Vector(0, 0, 0);
        sizes.elements[0] = 0.0f;
        velocities.elements[0] = Vector(0, 0, 0);
        for (int i = 1; i <= n; ++i) {
            positions.elements[i] = Vector(float(RandomUniform(s)) * 100, float(RandomUniform(s)) * 100,
                                           float(RandomUniform(s)) * 100);
            sizes.elements[i] = 0.05f + 0.25f * float(RandomUniform(s));
            velocities.elements[i] = Vector(1, 0, 0);
        }
    }
    // The particle data is served by the embedded part; other interface ids go to the base class.
    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override
    {
        return id == GlimraUtils::InterfaceIds::kPerParticleDataSource ? &part : PluginBase::getInterface(id);
    }

    GlimraUtils::VectorArray positions, velocities;
    GlimraUtils::FloatArray sizes;

private:
    // The part lives inside its source, so the reference it keeps stays valid as long as the part
    // does. It ignores the time it is asked for: the cloud is the same at every frame.
    struct Part final : GlimraUtils::PerParticleDataSourceInterface {
        explicit Part(CloudSource& s) : source(s) {}
        PluginBase* getPlugin() override { return &source; }
        // This is the array's length, so it includes the filler in slot 0.
        int32_t getCount(double) override { return source.positions.count; }
        void getPositions(GlimraUtils::VectorArray& out, double) override { out = source.positions; }
        void getVelocities(GlimraUtils::VectorArray& out, double) override { out = source.velocities; }
        void getSizes(GlimraUtils::FloatArray& out, double) override { out = source.sizes; }
        // The source has no ids, and hands back an emptied array.
        void getIds(GlimraUtils::IntArray& out, double) override { out.Release(); }
        void release(GlimraUtils::VectorArray& p, GlimraUtils::VectorArray& v, GlimraUtils::FloatArray& s) override
        {
            p.Release();
            v.Release();
            s.Release();
        }
        void fill(GlimraUtils::PerParticleData&, double, uint32_t) override {}
        void getAges(GlimraUtils::PerParticleData&, double) override {}
        CloudSource& source;
    } part{*this};
};

// The values index modes in FrameBegin, so the two orders must match.
enum Phase { kPoints, kTree, kOptimised, kFog };

void FrameBegin(benchmark::State& state)
{
    const int n = int(state.range(0));
    const Phase phase = Phase(state.range(1));
    // The source is declared before the plug-ins, so it outlives the foam that refers to it.
    CloudSource source(n);
    kindraltest::Parameters parameters;
    kindraltest::MadePlugins made;
    GlimraUtils::GlimraPlugin* foam = made.Make("KindralisFoam");
    const auto set = [&](const char* name, kindraltest::ParamValue v) {
        foam->pluginInterface().setParameter(parameters.Make(name, v));
    };
    foam->pluginInterface().setParameter(
        parameters.Make("particle_source", std::vector<kindraltest::ParamValue>{kindraltest::Reference(&source)}));
    // kTree and kOptimised share mode 0 and differ only in "optimize": phase 2 gives modes[2] = 0
    // with the optimisation on. Their difference in time is therefore the size optimisation.
    const int modes[] = {3, 0, 0, 4};
    set("mode", kindraltest::Int(modes[phase]));
    set("optimize", kindraltest::Bool(phase == kOptimised));
    set("fogres", kindraltest::Number(0.5));
    GlimraUtils::Scene scene;
    // Only the foam is listed in the scene; the source is reached through the "particle_source"
    // parameter.
    scene.plugins = {foam};
    GlimraUtils::RenderSettings settings;
    // The image is kept tiny because the frame's beginning is measured, not its pixels.
    settings.width = 8;
    settings.height = 8;
    for (auto _ : state) {
        // A new renderer each round runs frame 0 from the start; making and destroying it is part
        // of the time.
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        renderer.RunEvents(0, 0, nullptr, nullptr);
    }
    state.counters["load"] = LoadAverage();
    made.DeleteAll();
}

// Wall time is used because the main thread's processor time would miss work done on other
// threads.
BENCHMARK(FrameBegin)
    ->ArgsProduct({{100000, 1000000}, {kPoints, kTree, kOptimised, kFog}})
    ->ArgNames({"particles", "phase"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

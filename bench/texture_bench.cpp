// Colour evaluations per second of "KindralisTex" (channels 0 emission and
// 6 smoke) and "KindralisOceanTex" ("lod" 10 and 40), on 1 and 8 threads
// at once: each thread evaluates its own points with its own context, as
// render threads do. The frame is a 32^3 smoke ball written to a temporary
// cache folder. Run with --benchmark_enable_random_interleaving=true to
// interleave the cases.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoadAverage.h"
#include "SmokeBall.h"
#include "foundation/MessageOnlyProgress.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "platform/glimra/sdk/ThreadData.h"
#include "platform/glimra/standalone/UvwGenPlugin.h"
#include "standalone/library/KindralPluginDesc.h"
#include "standalone/library/LibDesc.h"
#include "standalone/library/tests/LibraryPlugins.h"
#include "standalone/objectmodel/KindBases.h"

namespace {

using GlimraUtils::ParamValue;
using GlimraUtils::ValueKind;
using GlimraUtils::Vector;

// This is per thread, so an iteration on 8 threads evaluates 32768 points.
constexpr int kPointsPerBatch = 4096;

class SilentProgress final : public GlimraUtils::MessageOnlyProgress {};

// The plug-ins of one benchmark case and the parameters they hold.
class TextureSetup {
public:
    // The plug-ins go first, while the cache folder they were pointed at still exists. The folder
    // name stays empty for the ocean case, which writes no cache, and then nothing is removed.
    ~TextureSetup()
    {
        made.DeleteAll();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    // The plug-in belongs to made, which deletes it in the destructor; plugins is merely the list
    // handed to the scene.
    GlimraUtils::GlimraPlugin* Make(const std::string& name)
    {
        GlimraUtils::GlimraPlugin* plugin = made.Make(name);
        plugins.push_back(plugin);
        return plugin;
    }
    // The parameter object is made in held, which lives as long as the setup, so it outlasts the
    // plug-in it is given to.
    void Set(PluginBase* plugin, const std::string& name, ParamValue value)
    {
        auto* part = static_cast<GlimraUtils::GlimraPluginInterface*>(plugin->getInterface(GlimraUtils::InterfaceIds::kGlimraPlugin));
        part->setParameter(held.Make(name, std::move(value)));
    }

    // A simulator over a smoke ball: smoke 1 at the middle, 0 at the faces.
    PluginBase* SmokeBall()
    {
        char pattern[] = "/tmp/texture_bench.XXXXXX";
        // mkdtemp overwrites the X characters in place, so pattern must be a writable array and
        // holds the real folder name afterwards. On failure folder is empty and the destructor
        // leaves the disk alone.
        folder = mkdtemp(pattern) ? pattern : "";
        const std::string prefix = folder + "/ball";
        WriteSmokeBall(prefix);
        PluginBase* cache = Make("KindralisCache");
        PluginBase* sim = Make("KindralisSim");
        ParamValue path;
        path.kind = ValueKind::kString;
        path.text = prefix;
        Set(cache, "cache_path", path);
        Set(sim, "cache", kindraltest::Reference(cache));
        Set(sim, "targ", kindraltest::Number(2, ValueKind::kInteger));
        Set(sim, "earg", kindraltest::Number(2, ValueKind::kInteger));
        return sim;
    }
    // Unlike the others, this plug-in is owned by the unique_ptr and listed at the front. Call it
    // once per setup: a second call would destroy the first generator while plugins still points
    // to it.
    PluginBase* Generator()
    {
        generator = std::make_unique<GlimraUtils::UvwGenPlugin>(&generatorDesc);
        plugins.insert(plugins.begin(), generator.get());
        return generator.get();
    }

    std::vector<PluginBase*> plugins;

private:
    kindraltest::MadePlugins made;
    kindraltest::Parameters held;
    // Declared before generator, which is built with its address, so that it is destroyed after
    // it.
    GlimraUtils::UvwGenDesc generatorDesc;
    std::unique_ptr<GlimraUtils::UvwGenPlugin> generator;
    std::string folder;
};

// Evaluates texture on `threads` threads at once, kPointsPerBatch points
// each per iteration, points spread over [-1, 1]^3 (or [-40, 40] for the
// ocean).
void RunEvaluations(benchmark::State& state, TextureSetup& setup, PluginBase* texturePlugin, int threads, float extent)
{
    auto* texture = static_cast<GlimraUtils::TextureInterface*>(texturePlugin->getInterface(GlimraUtils::InterfaceIds::kTexture));
    GlimraUtils::Scene scene;
    // The list is copied here, so plug-ins made later would not be part of the scene.
    scene.plugins = setup.plugins;
    GlimraUtils::RenderSettings settings;
    settings.threads = threads;
    settings.width = settings.height = 8;
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    SilentProgress progress;
    // The benchmark loop sits inside the callback, which keeps building the renderer and starting
    // the frame out of the measured time. A state can be looped over only once, so the callback
    // must run just once.
    renderer.RunEvents(0, 0, &progress, [&](int) {
        for (auto _ : state) {
            // Starting and joining the threads is part of each iteration; the batch of 4096 points
            // spreads that cost.
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([&, t] {
                    // Thread data is picked by index and the context is local, so the workers do
                    // not share either of them.
                    GlimraUtils::ThreadData* data = renderer.Core().getThreadData(t);
                    GlimraUtils::GlimraContext c;
                    c.init(data, &renderer.Core());
                    float sum = 0;
                    for (int i = 0; i < kPointsPerBatch; ++i) {
                        // a runs from 0 to just under 1, so x sweeps from -extent through 0 at i =
                        // 2048 to almost extent. Adding t to the angles gives each thread
                        // different y and z values.
                        const float a = float(i) / kPointsPerBatch;
                        c.shadingPoint = GlimraUtils::DVector(extent * (2 * a - 1), extent * std::sin(7.0f * a + t),
                                                              extent * std::cos(13.0f * a + t));
                        // A new stamp for each point keeps results cached under the previous
                        // point's stamp from being taken for this one.
                        c.cacheStamp = data->NewStamp();
                        sum += texture->getTexColor(c).r;
                    }
                    // Uses the sum, so the compiler cannot drop the evaluations as dead code.
                    benchmark::DoNotOptimize(sum);
                });
            for (std::thread& w : workers)
                w.join();
        }
    });
    // Ten iterations on 8 threads count as 327680 items, which makes the reported rate the total
    // over the threads and not the rate of one.
    state.SetItemsProcessed(state.iterations() * int64_t(threads) * kPointsPerBatch);
    state.counters["load"] = LoadAverage();
}

void KindralTex(benchmark::State& state)
{
    TextureSetup setup;
    PluginBase* sim = setup.SmokeBall();
    PluginBase* tex = setup.Make("KindralisTex");
    setup.Set(tex, "kindral_sim", kindraltest::Reference(sim));
    setup.Set(tex, "channel", kindraltest::Number(double(state.range(0)), ValueKind::kInteger));
    setup.Set(tex, "uvwgen", kindraltest::Reference(setup.Generator()));
    RunEvaluations(state, setup, tex, int(state.range(1)), 1.0f);
}

void KindralOceanTex(benchmark::State& state)
{
    TextureSetup setup;
    PluginBase* tex = setup.Make("KindralisOceanTex");
    setup.Set(tex, "lod", kindraltest::Number(double(state.range(0)), ValueKind::kInteger));
    RunEvaluations(state, setup, tex, int(state.range(1)), 40.0f);
}

}  // namespace

// Two values for each argument give four cases. Wall time is needed because the work happens on
// worker threads, whose processor time is not counted for the main thread.
BENCHMARK(KindralTex)->ArgNames({"channel", "threads"})->ArgsProduct({{0, 6}, {1, 8}})->UseRealTime();
BENCHMARK(KindralOceanTex)->ArgNames({"lod", "threads"})->ArgsProduct({{10, 40}, {1, 8}})->UseRealTime();

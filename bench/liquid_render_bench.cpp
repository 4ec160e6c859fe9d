// Frame 47 of scenes/liquid.scene through the repository's liquid render
// scene (scenes/liquid_render.scene, the road of `make run`).
//
// BM_LiquidMesh times KindralSimInterface::getKindralMesh alone: the
// mesher's surface of the frame and its conversion into the mesh record
// (simulator space, winding, summed normals), inside a render frame's
// events. BM_LiquidFrame640x480 renders the frame at 640 x 480 on 1 and 8
// threads: "setup_s" is the frame's set-up up to the first tile (cache load,
// the mesh, the node instances and their triangle trees), "pixels_s" the
// tile loop; the 8-thread run reports its ratio to the 1-thread run.
// The cache is KINDRALIS_LIQUID_CACHE, else the source tree's out/liquid (as
// `make run` leaves it), else simulated once into the build folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/TimedFrames.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/standalone/LoadedScene.h"
#include "standalone/library/KindralSimInterface.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrame = 47;

bool HasFrame(const fs::path& folder)
{
    return fs::exists(folder / ("liquid_" + std::to_string(kFrame) + ".ylk")) && fs::exists(folder / "pillar.obj");
}

fs::path CacheFolder()
{
    if (const char* given = std::getenv("KINDRALIS_LIQUID_CACHE"))
        return given;
    const fs::path made = fs::path(KINDRALIS_SOURCE_DIR) / "out" / "liquid";
    if (HasFrame(made))
        return made;
    const fs::path own = fs::path(KINDRALIS_BUILD_DIR) / "bench" / "liquid-cache";
    if (!HasFrame(own)) {
        const std::string command = std::string(KINDRAL_SIM) + " --scene " + KINDRALIS_SOURCE_DIR +
                                    "/scenes/liquid.scene --out " + own.string() + " > /dev/null";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "liquid_render_bench: %s failed\n", command.c_str());
        std::error_code ignored;
        fs::copy_file(fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "pillar.obj", own / "pillar.obj",
                      fs::copy_options::overwrite_existing, ignored);
    }
    return own;
}

bool Load(benchmark::State& state, GlimraUtils::LoadedScene& loaded)
{
    const fs::path cache = CacheFolder();
    if (!HasFrame(cache) || chdir(cache.c_str()) != 0) {
        state.SkipWithError("no cache of the liquid scene");
        return false;
    }
    const std::string error =
        GlimraUtils::LoadScene(std::string(KINDRALIS_SOURCE_DIR) + "/scenes/liquid_render.scene", GLIMRA_KINDRAL, loaded);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return false;
    }
    return true;
}

void BM_LiquidMesh(benchmark::State& state)
{
    GlimraUtils::LoadedScene loaded;
    if (!Load(state, loaded))
        return;
    PluginBase* sim = nullptr;
    for (const auto& instance : loaded.built.instances)
        if (instance.name == "sim")
            sim = instance.object;
    Kindral::KindralSimInterface* part = Kindral::SimInterfaceOf(sim);
    if (!part) {
        state.SkipWithError("the scene has no simulator \"sim\"");
        return;
    }
    GlimraUtils::RenderSettings settings = GlimraUtils::SettingsOf(loaded.description, 1);
    GlimraUtils::GlimraRenderer renderer(loaded.scene, settings);
    int64_t faces = 0;
    renderer.RunEvents(kFrame, kFrame, nullptr, [&](int) {
        for (auto _ : state) {
            Kindral::KindralMesh mesh;
            part->getKindralMesh(mesh);
            faces = mesh.faceCount;
            delete[] mesh.positions;
            delete[] mesh.normals;
            delete[] mesh.velocities;
            delete[] mesh.faces;
        }
    });
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_LiquidMesh)->Unit(benchmark::kMillisecond);

double oneThreadSeconds = 0.0;

void BM_LiquidFrame640x480(benchmark::State& state)
{
    GlimraUtils::LoadedScene loaded;
    if (!Load(state, loaded))
        return;
    GlimraUtils::RenderSettings settings = GlimraUtils::SettingsOf(loaded.description, int(state.range(0)));
    settings.width = 640;
    settings.height = 480;
    const double frame = TimedFrames(state, loaded, settings, kFrame);
    if (state.range(0) == 1)
        oneThreadSeconds = frame;
    else if (oneThreadSeconds > 0.0)
        state.counters["ratio_to_1_thread"] = frame / oneThreadSeconds;
}
BENCHMARK(BM_LiquidFrame640x480)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

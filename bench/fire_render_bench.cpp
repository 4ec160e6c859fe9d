// One 640 x 480 frame of kindral_sim's default fire through the repository's
// render scene (scenes/fire_render.scene, the road of `make run`), on 1 and
// 8 render threads, at 1, 4 and 16 samples per pixel (subdivs 1, 2, 4; the
// scene's own is 2). "setup_s" is the frame's set-up (cache load, mapping
// tables, the shader's precomputation: everything before the first tile),
// "pixels_s" the tile loop; the 8-thread run also reports the ratio of its
// time to the 1-thread run's at the same samples. The cache is KINDRALIS_FIRE_CACHE, else the
// source tree's out/ (as `make run` leaves it), else simulated once into
// the build folder. The plug-in library is KINDRALIS_GLIMRA_KINDRAL, else
// the build's: two builds of the plug-in then compare in one program.
//
// BM_FireOverFloor renders the frame at the scene's own size and samples
// without a floor and over a grey floor at the grid's foot, which the fire
// lights light through the smoke; the floor's run reports the ratio of its
// time to the run without.
//
// BM_FireLightsSetUp renders the same frame at the scene's own 2 x 2
// samples with the fire's lights switched: "lights" 0 and "selfshadow" 1
// (no self-illumination map, no additional lights), then the scene's 8
// lights and map at "gridreduct" 10 (the default) and 1; "setup_s" then
// holds the map and the light placement beside the pixels' "pixels_s".

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/FireCache.h"
#include "bench/TimedFrames.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/standalone/LoadedScene.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrame = 30;

bool HasFrame(const fs::path& folder)
{
    return HasFireFrame(folder, kFrame);
}

fs::path CacheFolder()
{
    return FireCacheFolder(kFrame);
}

// Seconds of a frame on 1 thread, by subdivs.
std::map<int64_t, double> oneThreadSeconds;

void BM_FireFrame640x480(benchmark::State& state)
{
    const fs::path cache = CacheFolder();
    if (!HasFrame(cache) || chdir(cache.c_str()) != 0) {
        state.SkipWithError("no cache of the default fire");
        return;
    }
    GlimraUtils::LoadedScene loaded;
    const char* library = std::getenv("KINDRALIS_GLIMRA_KINDRAL");
    const std::string error = GlimraUtils::LoadScene(std::string(KINDRALIS_SOURCE_DIR) + "/scenes/fire_render.scene",
                                                     library ? library : GLIMRA_KINDRAL, loaded);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    GlimraUtils::RenderSettings settings = GlimraUtils::SettingsOf(loaded.description, int(state.range(0)));
    settings.width = 640;
    settings.height = 480;
    const int64_t subdivs = state.range(1);
    settings.subdivs = int(subdivs);
    const double frameSeconds = TimedFrames(state, loaded, settings, kFrame);
    state.counters["samples_per_pixel"] = double(subdivs * subdivs);
    if (state.range(0) == 1)
        oneThreadSeconds[subdivs] = frameSeconds;
    else if (oneThreadSeconds.count(subdivs))
        state.counters["ratio_to_1_thread"] = frameSeconds / oneThreadSeconds[subdivs];
}
// The render scene with the fire's lights as a variant asks, written into
// the build folder; empty when the scene's lights are not where expected.
std::string LightsVariantScene(int64_t variant)
{
    std::ifstream in(std::string(KINDRALIS_SOURCE_DIR) + "/scenes/fire_render.scene");
    std::stringstream text;
    text << in.rdbuf();
    std::string scene = text.str();
    const std::string lights = "  lights = 8\n  selfshadow = 2\n";
    const size_t at = scene.find(lights);
    if (at == std::string::npos)
        return {};
    const char* const replacements[3] = {"  lights = 0\n  selfshadow = 1\n",
                                         "  lights = 8\n  selfshadow = 2\n  gridreduct = 10\n",
                                         "  lights = 8\n  selfshadow = 2\n  gridreduct = 1\n"};
    scene.replace(at, lights.size(), replacements[variant]);
    const fs::path path =
        fs::path(KINDRALIS_BUILD_DIR) / "bench" / ("fire_render_lights" + std::to_string(variant) + ".scene");
    std::ofstream(path) << scene;
    return path.string();
}

// Loads the scene in the fire's cache folder; false, the benchmark skipped
// with the reason, when there is no cache or the scene does not load.
bool LoadInCache(benchmark::State& state, const std::string& scenePath, GlimraUtils::LoadedScene& loaded)
{
    const fs::path cache = CacheFolder();
    if (!HasFrame(cache) || chdir(cache.c_str()) != 0) {
        state.SkipWithError("no cache of the default fire");
        return false;
    }
    const char* library = std::getenv("KINDRALIS_GLIMRA_KINDRAL");
    const std::string error = GlimraUtils::LoadScene(scenePath, library ? library : GLIMRA_KINDRAL, loaded);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return false;
    }
    return true;
}

void BM_FireLightsSetUp(benchmark::State& state)
{
    const std::string scenePath = LightsVariantScene(state.range(1));
    if (scenePath.empty()) {
        state.SkipWithError("the render scene has no \"lights = 8\" and \"selfshadow = 2\"");
        return;
    }
    GlimraUtils::LoadedScene loaded;
    if (!LoadInCache(state, scenePath, loaded))
        return;
    GlimraUtils::RenderSettings settings = GlimraUtils::SettingsOf(loaded.description, int(state.range(0)));
    settings.width = 640;
    settings.height = 480;
    TimedFrames(state, loaded, settings, kFrame);
}

// The render scene over a floor of two triangles at z = 0, written into the
// build folder.
std::string FloorScene()
{
    std::ifstream in(std::string(KINDRALIS_SOURCE_DIR) + "/scenes/fire_render.scene");
    std::stringstream text;
    text << in.rdbuf();
    text << "plugin TriangleMesh floor\n"
            "  vertices = [-50 -50 0  150 -50 0  150 150 0  -50 150 0]\n"
            "  faces = [0 1 2  0 2 3]\n"
            "end\n"
            "node floor transform(1 0 0  0 1 0  0 0 1  0 0 0) 0.8 0.8 0.8\n";
    const fs::path path = fs::path(KINDRALIS_BUILD_DIR) / "bench" / "fire_render_floor.scene";
    std::ofstream(path) << text.str();
    return path.string();
}

// Seconds of the frame without a floor, by thread count.
std::map<int64_t, double> noFloorSeconds;

void BM_FireOverFloor(benchmark::State& state)
{
    const bool floor = state.range(1) != 0;
    const std::string scenePath =
        floor ? FloorScene() : std::string(KINDRALIS_SOURCE_DIR) + "/scenes/fire_render.scene";
    GlimraUtils::LoadedScene loaded;
    if (!LoadInCache(state, scenePath, loaded))
        return;
    const GlimraUtils::RenderSettings settings = GlimraUtils::SettingsOf(loaded.description, int(state.range(0)));
    const double seconds = TimedFrames(state, loaded, settings, kFrame);
    if (!floor)
        noFloorSeconds[state.range(0)] = seconds;
    else if (noFloorSeconds.count(state.range(0)))
        state.counters["ratio_to_no_floor"] = seconds / noFloorSeconds[state.range(0)];
}
BENCHMARK(BM_FireOverFloor)
    ->ArgNames({"threads", "floor"})
    ->ArgsProduct({{1, 8}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

BENCHMARK(BM_FireLightsSetUp)
    ->ArgNames({"threads", "lights"})  // lights 0: none; 1: gridreduct 10; 2: gridreduct 1
    ->ArgsProduct({{1, 8}, {0, 1, 2}})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

BENCHMARK(BM_FireFrame640x480)
    ->ArgNames({"threads", "subdivs"})
    ->ArgsProduct({{1, 8}, {1, 2, 4}})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

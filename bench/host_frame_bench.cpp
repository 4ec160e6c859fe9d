// One frame of kindral_sim's default fire at 640 x 480, rendered by the
// stand-alone renderer's program through its plug-in library and by the
// headless host through the host plug-in under the renderer's host build,
// in atmosphere mode (rendmode 0) and geometry mode (rendmode 4); each a
// whole run of the program, one sample a pixel on the same render threads
// (GLIMRA_NUM_THREADS, 8 unless set). The same runs at 4 x 3 pixels time
// what a frame costs before its pixels: loading frame 47 and preparing it
// with its 8 lights and self-shadowing 2 (the host's BeginRendFrame, the
// stand-alone simulator plug-in's frame begin), with each program's start.
// The host runs report the ratio of their time to the stand-alone run's
// of the same size and round ("vs_standalone"); run with
// --benchmark_repetitions and interleave
// (--benchmark_enable_random_interleaving) to compare side by side. The
// cache is KINDRALIS_FIRE_CACHE, else the source tree's out/, else
// simulated once into the build folder.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FireCache.h"
#include "LoadAverage.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrame = 47;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The runs' scenes, images and documents; gone when the program ends.
struct ScratchFolder {
    ScratchFolder() { fs::create_directories(path); }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    const fs::path path = fs::temp_directory_path() / ("kvq_host_frame_" + std::to_string(getpid()));
};

const fs::path& Scratch()
{
    static const ScratchFolder folder;
    return folder.path;
}

// The image sizes: the benchmark's, and the least that still renders a
// frame.
struct Size {
    int width, height;
};
constexpr Size kFull{640, 480}, kFramePreparation{4, 3};

std::string SizeText(const Size& size) { return std::to_string(size.width) + " " + std::to_string(size.height); }
std::string SizeName(const Size& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// The repository's render scenes at the size, frame 47, one sample a pixel.
std::string StandaloneScene(const Size& size)
{
    std::string text = ReadText(fs::path(KINDRALIS_SOURCE_DIR) / "scenes/fire_render.scene");
    text = std::regex_replace(text, std::regex("\nimage [0-9]+ [0-9]+"), "\nimage " + SizeText(size));
    text = std::regex_replace(text, std::regex("\nframes [0-9]+ [0-9]+"), "\nframes 47 47");
    text = std::regex_replace(text, std::regex("\nsubdivs [0-9]+"), "\nsubdivs 1");
    const fs::path path = Scratch() / ("standalone" + SizeName(size) + ".scene");
    std::ofstream(path) << text;
    return path.string();
}

std::string HostScene(int renderMode, const Size& size)
{
    std::string text = ReadText(fs::path(KINDRALIS_SOURCE_DIR) / "scenes/fire_render.hscene");
    text = std::regex_replace(text, std::regex("\nviewport [0-9]+ [0-9]+"), "\nviewport " + SizeText(size));
    text = std::regex_replace(text, std::regex("\nrender [0-9]+ [0-9]+ [^\n]*"),
                              "\nset Kindralis.rendmode " + std::to_string(renderMode) + "\nrender 47 47 " +
                                  (Scratch() / ("host" + std::to_string(renderMode))).string() + " Glimra");
    const fs::path path = Scratch() / ("host" + std::to_string(renderMode) + SizeName(size) + ".hscene");
    std::ofstream(path) << text;
    return path.string();
}

// Runs the program in the cache folder; false when it failed.
bool Run(const fs::path& cache, const std::vector<std::string>& arguments)
{
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(cache.c_str()) != 0)
            _exit(126);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(126);
        setenv("GLIMRA_NUM_THREADS", std::getenv("GLIMRA_NUM_THREADS") ? std::getenv("GLIMRA_NUM_THREADS") : "8", 1);
        setenv("XDG_DOCUMENTS_DIR", Scratch().c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The last stand-alone time of each size, by its width.
double standaloneSeconds[2] = {0.0, 0.0};

double& StandaloneSeconds(const Size& size) { return standaloneSeconds[size.width == kFull.width ? 0 : 1]; }

const Size& SizeOf(const benchmark::State& state) { return state.range(0) ? kFull : kFramePreparation; }

void TimeRuns(benchmark::State& state, const std::vector<std::string>& arguments, bool standalone)
{
    double& standaloneTime = StandaloneSeconds(SizeOf(state));
    const fs::path cache = FireCacheFolder(kFrame);
    if (!HasFireFrame(cache, kFrame)) {
        state.SkipWithError("no cache of the default fire");
        return;
    }
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!Run(cache, arguments)) {
            state.SkipWithError("the run failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double seconds = total / double(state.iterations());
    if (standalone)
        standaloneTime = seconds;
    else if (standaloneTime > 0.0)
        state.counters["vs_standalone"] = seconds / standaloneTime;
    state.counters["load_average"] = LoadAverage();
}

void BM_Standalone(benchmark::State& state)
{
    TimeRuns(state,
             {std::string(GLIMRA_BUILD_DIR) + "/glimra_standalone", "--render", StandaloneScene(SizeOf(state)), "--out",
              (Scratch() / "standalone").string()},
             true);
}

void BM_HostGlimra(benchmark::State& state)
{
    const int mode = int(state.range(1));
    TimeRuns(state,
             {HEADLESS_HOST, "--quiet", "--documents", Scratch().string(), "--plugin", KINDRAL2_LIBRARY, "--plugin",
              std::string(GLIMRA_BUILD_DIR) + "/libglimra_host.so", HostScene(mode, SizeOf(state))},
             false);
}

// full 1: 640 x 480; 0: 4 x 3, the frame's preparation.
BENCHMARK(BM_Standalone)->ArgName("full")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostGlimra)
    ->ArgNames({"full", "rendmode"})
    ->Args({1, 0})
    ->Args({1, 4})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

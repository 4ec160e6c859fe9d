// One frame of kindral_sim's default fire at 640 x 480, rendered by the
// stand-alone renderer's program through its plug-in library and by the
// headless host through the host plug-in under the renderer's host build,
// in atmosphere mode (rendmode 0) and geometry mode (rendmode 4); each a
// whole run of the program, one sample a pixel on the same render threads
// (GLIMRA_NUM_THREADS, 8 unless set). The host runs report the ratio of
// their time to the stand-alone run's median of the same round
// ("vs_standalone"); run with --benchmark_repetitions and interleave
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

// The repository's render scenes at 640 x 480, frame 47, one sample a pixel.
std::string StandaloneScene()
{
    std::string text = ReadText(fs::path(KINDRALIS_SOURCE_DIR) / "scenes/fire_render.scene");
    text = std::regex_replace(text, std::regex("\nimage [0-9]+ [0-9]+"), "\nimage 640 480");
    text = std::regex_replace(text, std::regex("\nframes [0-9]+ [0-9]+"), "\nframes 47 47");
    text = std::regex_replace(text, std::regex("\nsubdivs [0-9]+"), "\nsubdivs 1");
    const fs::path path = Scratch() / "standalone.scene";
    std::ofstream(path) << text;
    return path.string();
}

std::string HostScene(int renderMode)
{
    std::string text = ReadText(fs::path(KINDRALIS_SOURCE_DIR) / "scenes/fire_render.hscene");
    text = std::regex_replace(text, std::regex("\nviewport [0-9]+ [0-9]+"), "\nviewport 640 480");
    text = std::regex_replace(text, std::regex("\nrender [0-9]+ [0-9]+ [^\n]*"),
                              "\nset Kindralis.rendmode " + std::to_string(renderMode) + "\nrender 47 47 " +
                                  (Scratch() / ("host" + std::to_string(renderMode))).string() + " Glimra");
    const fs::path path = Scratch() / ("host" + std::to_string(renderMode) + ".hscene");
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

double standaloneSeconds = 0.0;

void TimeRuns(benchmark::State& state, const std::vector<std::string>& arguments, bool standalone)
{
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
        standaloneSeconds = seconds;
    else if (standaloneSeconds > 0.0)
        state.counters["vs_standalone"] = seconds / standaloneSeconds;
    state.counters["load_average"] = LoadAverage();
}

void BM_Standalone(benchmark::State& state)
{
    TimeRuns(state,
             {std::string(GLIMRA_BUILD_DIR) + "/glimra_standalone", "--render", StandaloneScene(), "--out",
              (Scratch() / "standalone").string()},
             true);
}

void BM_HostGlimra(benchmark::State& state)
{
    const int mode = int(state.range(0));
    TimeRuns(state,
             {HEADLESS_HOST, "--quiet", "--documents", Scratch().string(), "--plugin", KINDRAL2_LIBRARY, "--plugin",
              std::string(GLIMRA_BUILD_DIR) + "/libglimra_host.so", HostScene(mode)},
             false);
}

BENCHMARK(BM_Standalone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostGlimra)->ArgName("rendmode")->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

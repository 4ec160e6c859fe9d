// The simulator's run through the host, as kindral_sim drives it: seconds
// per frame of the default fire against the seconds the solver's cycle
// itself took (its stage totals, from the run's summary), and the round trip
// of one step hand-off on a grid so small that the cycle costs next to
// nothing. Each figure is one whole run of the program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/LoadAverage.h"

namespace {

struct RunFigures {
    double wallSeconds = 0.0;
    double solverSeconds = 0.0;  // the stages' means times the steps
    int steps = 0;
    int frames = 0;
};

// Runs kindral_sim and reads its summary: "... in W s ...", "frames F, ...,
// steps S" and the stage means in ms.
bool RunSim(const std::string& arguments, RunFigures& out)
{
    const std::string command = std::string(KINDRAL_SIM) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    if (pclose(pipe) != 0)
        return false;
    std::istringstream lines(text);
    bool stages = false;
    double stageMs = 0.0;
    for (std::string line; std::getline(lines, line);) {
        if (const size_t in = line.find(" in "); line.rfind("kindral_sim: ", 0) == 0 && in != std::string::npos)
            out.wallSeconds = std::stod(line.substr(in + 4));
        else if (std::sscanf(line.c_str(), "frames %d, cells %*s (%*d x %*d x %*d), steps %d", &out.frames,
                             &out.steps) == 2)
            continue;
        else if (line.rfind("mean time per step by stage", 0) == 0)
            stages = true;
        else if (stages && line.rfind("  ", 0) == 0)
            stageMs += std::stod(line.substr(line.find_last_of(' ')));
        else
            stages = false;
    }
    out.solverSeconds = stageMs * 1e-3 * out.steps;
    return out.frames > 0 && out.steps > 0;
}

std::string Folder(const char* label)
{
    return (std::filesystem::temp_directory_path() / ("host_run_bench_" + std::to_string(getpid()) + "_" + label))
        .string();
}

// The default fire's first frames on range(0) threads.
void BM_DefaultFireThroughTheHost(benchmark::State& state)
{
    const std::string out = Folder("fire");
    constexpr int kFrames = 8;
    RunFigures figures;
    for (auto _ : state) {
        if (!RunSim("--out " + out + " --frames " + std::to_string(kFrames) + " --threads " +
                        std::to_string(state.range(0)),
                    figures)) {
            state.SkipWithError("kindral_sim failed");
            break;
        }
        state.SetIterationTime(figures.wallSeconds);
    }
    std::filesystem::remove_all(out);
    state.counters["s_per_frame"] = figures.wallSeconds / kFrames;
    state.counters["solver_s_per_frame"] = figures.solverSeconds / kFrames;
    state.counters["wall_over_solver"] = figures.solverSeconds > 0 ? figures.wallSeconds / figures.solverSeconds : 0;
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_DefaultFireThroughTheHost)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// A 4^3 grid at ten steps a frame: per step, the wall time less the cycle's
// is the step hand-off's round trip (the solver thread's message to the
// host's thread, the host's work on it, the answer back).
void BM_StepHandOffRoundTrip(benchmark::State& state)
{
    const std::string out = Folder("handoff");
    std::filesystem::create_directories(out);
    const std::string scene = out + "/handoff.scene";
    std::ofstream(scene) << "grid = 4 4 4\nframes = 100\ncellsz = 0.1\nadaptive = 0\nemitter_radius = 0\n"
                         << "spflimit0 = 10\nspflimit1 = 10\n";
    RunFigures figures;
    for (auto _ : state) {
        if (!RunSim("--scene " + scene + " --out " + out + "/frames --threads 1", figures)) {
            state.SkipWithError("kindral_sim failed");
            break;
        }
        state.SetIterationTime(figures.wallSeconds);
    }
    std::filesystem::remove_all(out);
    state.counters["steps"] = figures.steps;
    state.counters["us_per_step"] = figures.wallSeconds / figures.steps * 1e6;
    state.counters["us_per_step_outside_cycle"] = (figures.wallSeconds - figures.solverSeconds) / figures.steps * 1e6;
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_StepHandOffRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

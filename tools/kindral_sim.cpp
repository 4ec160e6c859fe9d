// kindral_sim: runs a scene headless and writes its cache frames. It plays
// the 3D host's part of a run: fills the solver's settings from the scene,
// starts the simulation host, feeds the scene's sources at every step
// hand-off for the step's length and stores a cache frame at every frame
// hand-off.
//
//   kindral_sim [--scene FILE] [--out DIR] [--frames N] [--threads N]
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/FolderLock.h"
#include "foundation/Log.h"
#include "foundation/cache/CacheFileNames.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralEnum.h"
#include "foundation/cache/StoreFinishedFrame.h"
#include "foundation/cache/VisualData.h"
#include "max/driver/SimDriver.h"
#include "max/driver/SimulatorSettings.h"
#include "solver/CyclePhase.h"
#include "solver/FluidSimW.h"
#include "solver/particles/ParticleSystem.h"
#include "tools/LiquidFill.h"
#include "tools/SceneBody.h"
#include "tools/SceneFile.h"
#include "tools/SphereEmitter.h"
#include "foundation/cache/SolverUnits.h"

namespace {

using namespace std::chrono_literals;

constexpr int kMaxThreads = 256;
// The signals that end a run early; each keeps the frames written and exits
// with 128 + its number, as a shell reports a process killed by it.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Options {
    std::string sceneFile;
    std::string outDir = "out";
    int frames = 0;  // 0: the scene's own count
    int threads = 0;
    bool help = false;
};

// The signal that asked the run to stop, 0 while none did; set by the
// handler, read by the main thread, which stops the run.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free value");

void OnStopSignal(int signal)
{
    stopSignal.store(signal, std::memory_order_relaxed);
}

bool Interrupted()
{
    return stopSignal.load(std::memory_order_relaxed) != 0;
}

const char* StopReason(int signal)
{
    return signal == SIGTERM ? "terminated" : signal == SIGHUP ? "hung up" : "interrupted";
}

void HandleStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
    // A reader of the progress or the summary that went away must not end a
    // good run: writes to it fail with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
}

int Fail(const std::string& reason)
{
    std::fprintf(stderr, "kindral_sim: %s\n", reason.c_str());
    return 1;
}

bool ParseCount(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high)
        return false;
    out = int(value);
    return true;
}

constexpr const char* kUsage = "usage: kindral_sim [--scene FILE] [--out DIR] [--frames N] [--threads N]";

bool ParseOptions(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            return true;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + option + "; " + kUsage;
            return false;
        }
        const char* value = argv[++i];
        if (option == "--scene")
            options.sceneFile = value;
        else if (option == "--out")
            options.outDir = value;
        else if (option == "--frames") {
            if (!ParseCount(value, 1, 100000, options.frames)) {
                error = std::string("bad frame count: ") + value;
                return false;
            }
        } else if (option == "--threads") {
            if (!ParseCount(value, 1, kMaxThreads, options.threads)) {
                error = std::string("bad thread count: ") + value;
                return false;
            }
        } else {
            error = "unknown option " + option + "; " + kUsage;
            return false;
        }
    }
    return true;
}

// Progress on one line rewritten in place on a terminal, one line per frame
// otherwise.
class Progress {
public:
    explicit Progress(int frames) : frames(frames), terminal(isatty(STDERR_FILENO) != 0) {}

    void Frame(int written, double simulatedTime, const IntPoint& grid)
    {
        const double elapsed = Seconds();
        const double eta = written > 0 ? elapsed / written * (frames - written) : 0.0;
        std::fprintf(stderr, "%sframe %d/%d  t %.3f s  grid %d x %d x %d  eta %d:%02d%s", terminal ? "\r" : "",
                     written, frames, simulatedTime, grid.x, grid.y, grid.z, int(eta) / 60, int(eta) % 60,
                     terminal ? "   " : "\n");
        std::fflush(stderr);
    }

    void End()
    {
        if (terminal)
            std::fputc('\n', stderr);
    }

    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }

private:
    int frames;
    bool terminal;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// One run of a scene: the host's side of both hand-offs.
class SceneRun {
public:
    SceneRun(const Scene& scene, const Options& options)
        : scene(scene),
          threads(options.threads > 0 ? options.threads : int(std::max(1u, std::thread::hardware_concurrency()))),
          prefix(options.outDir + "/" + scene.name),
          ticksPerFrame(std::max(1, int(std::lround(double(kTicksPerSecond) / scene.settings.frameRate)))),
          progress(scene.frames),
          driver(host)
    {
    }

    int Run()
    {
        if (!PrepareSolver())
            return Fail("the solver could not be set up" + LoggedMemoryShortage() + " (see " + LogPath() + ")");
        driver.SetStepHandler([this](CFluidSimW& h) { OnStep(*h.solver); });
        driver.SetFrameHandler([this](CFluidSimW& h) { return OnFrame(*h.solver); });
        StartWithSignalsOnThisThread();
        while (host.HasThreads()) {
            driver.ProcessMessages(50ms);
            if (Interrupted() || host.solver->Stopped())
                host.Stop();
        }
        progress.End();
        PrintSummary();
        if (!writeError.empty())
            return Fail(writeError);
        if (written < scene.frames) {
            if (const int signal = stopSignal.load(std::memory_order_relaxed); signal != 0) {
                std::fprintf(stderr, "kindral_sim: %s; the %d frames written are kept\n", StopReason(signal), written);
                return 128 + signal;
            }
            return Fail("the simulation stopped after " + std::to_string(written) + " frames (see " + LogPath() + ")");
        }
        return 0;
    }

    std::string LogPath() const { return prefix + ".log"; }

    // The solver logs why a grid did not fit ("... needs N MB, M MB are
    // available"); that reason belongs on the terminal too. Empty when the
    // log holds none.
    std::string LoggedMemoryShortage() const
    {
        std::ifstream log(LogPath());
        std::string line, reason;
        constexpr const char* kMarker = "not enough memory: ";
        while (std::getline(log, line))
            if (const size_t at = line.find(kMarker); at != std::string::npos)
                reason = line.substr(at + std::strlen(kMarker));
        return reason.empty() ? "" : ": " + reason;
    }

private:
    // The driver's work before a run: settings, grid, walls and the sources'
    // first values, so that the starting frame shows them.
    bool PrepareSolver()
    {
        CFluidCore& solver = *host.solver;
        SimulatorSettings& settings = scene.settings;
        SetSolverParams(settings, solver, SolverParamsCall::kFirstOfRun);
        solver.SetGridSize(settings.gridSize.x, settings.gridSize.y, settings.gridSize.z, settings.channelMask);
        if (solver.Stopped() || solver.cells == nullptr)
            return false;
        SetSolverParams(settings, solver, SolverParamsCall::kDuringRun);
        if (!MakeBodies(solver))
            return false;
        // The bodies are in place before the liquid: their cells hold none.
        UpdateBodies(solver);
        FillLiquidBoxes(solver);
        if (!HasEmitter())
            return true;
        PlaceEmitter(scene.emitter, settings.gridSize);
        if (!EmitterReachesGrid(scene.emitter, settings.gridSize))
            std::fprintf(stderr,
                         "kindral_sim: warning: the emitter at %g %g %g, radius %g, lies wholly outside the %d x %d x "
                         "%d grid: it emits nothing\n",
                         double(scene.emitter.center.x), double(scene.emitter.center.y),
                         double(scene.emitter.center.z), double(scene.emitter.radius), settings.gridSize.x,
                         settings.gridSize.y, settings.gridSize.z);
        FillSphere(solver, scene.emitter);
        return true;
    }

    bool HasEmitter() const { return scene.emitter.radius > 0.0f; }

    // One solver body per obstacle or source of the scene; a body wholly
    // outside the grid at the start is only a warning, as it may move in.
    bool MakeBodies(CFluidCore& solver)
    {
        for (const SceneBodySetup& setup : scene.bodies) {
            auto body = std::make_unique<SceneBody>();
            std::string error;
            const std::string name = (setup.source ? "source of line " : "obstacle of line ") + std::to_string(setup.line);
            if (!body->Init(setup, setup.name.empty() ? name : setup.name, error)) {
                std::fprintf(stderr, "kindral_sim: %s: %s\n", name.c_str(), error.c_str());
                return false;
            }
            body->PlaceAt(0.0, GlimraUtils::Vector(0, 0, 0));
            if (!body->MeetsGrid(solver.gridSize))
                std::fprintf(stderr,
                             "kindral_sim: warning: the %s (%s) lies wholly outside the %d x %d x %d grid at the "
                             "start\n",
                             name.c_str(), setup.file.c_str(), solver.gridSize.x, solver.gridSize.y, solver.gridSize.z);
            bodies.push_back(std::move(body));
        }
        return true;
    }

    // The step hand-off's part for the bodies, on this thread while the
    // simulation threads wait: each body placed at the step's time in the
    // grid as it has grown, registered when it first meets the grid and
    // refreshed while it does, then the solver's processing.
    void UpdateBodies(CFluidCore& solver)
    {
        if (bodies.empty())
            return;
        const GlimraUtils::Vector offset(float(solver.expansionOffsets[0]), float(solver.expansionOffsets[1]),
                                         float(solver.expansionOffsets[2]));
        for (auto& body : bodies) {
            const bool moved = body->PlaceAt(solver.state.time, offset);
            if (!body->MeetsGrid(solver.gridSize))
                continue;
            if (!body->registered) {
                solver.AddRigidBody(body.get());
                body->registered = true;
            } else {
                solver.UpdateRigidBody(body.get(), moved ? 1 : 0);
            }
        }
        solver.containerBody = nullptr;
        solver.ProcessRigidBodies();
    }

    // A wall or obstacle cell would keep the liquid as the wetness of its
    // surface: only fluid cells are filled.
    static void FillCell(CFluidCore& solver, int cell)
    {
        if (!solver.cells[cell].IsSolid())
            FillLiquidCell(solver, cell);
    }

    // The scene's liquid, before the first step; each box is cut to the grid.
    void FillLiquidBoxes(CFluidCore& solver) const
    {
        if (scene.liquidBoxes.empty())
            return;
        if (solver.params.liquidMode == 0) {
            std::fprintf(stderr, "kindral_sim: warning: liquid_box needs \"liquid = 1\"; the boxes are left out\n");
            return;
        }
        const IntPoint& n = solver.gridSize;
        for (const LiquidBox& box : scene.liquidBoxes) {
            const IntPoint low(std::max(box.low.x, 0), std::max(box.low.y, 0), std::max(box.low.z, 0));
            const IntPoint high(std::min(box.high.x, n.x), std::min(box.high.y, n.y), std::min(box.high.z, n.z));
            if (low.x >= high.x || low.y >= high.y || low.z >= high.z) {
                std::fprintf(stderr,
                             "kindral_sim: warning: the liquid_box of line %d lies wholly outside the %d x %d x %d "
                             "grid: it holds no liquid\n",
                             box.line, n.x, n.y, n.z);
                continue;
            }
            for (int z = low.z; z < high.z; ++z)
                for (int y = low.y; y < high.y; ++y)
                    for (int x = low.x; x < high.x; ++x)
                        FillCell(solver, IntPoint(x, y, z).LinearIndex(n));
        }
    }

    // Only this thread takes the stop signals: the simulation threads start
    // with them blocked.
    void StartWithSignalsOnThisThread()
    {
        sigset_t interrupt, previous;
        sigemptyset(&interrupt);
        for (int signal : kStopSignals)
            sigaddset(&interrupt, signal);
        pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
        host.Start(threads, &driver, 0, 0);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    void OnStep(CFluidCore& solver)
    {
        SetSolverParams(scene.settings, solver, SolverParamsCall::kDuringRun);
        UpdateBodies(solver);
        // The stages after the hand-off advance by the step size set now.
        if (HasEmitter())
            FeedSphere(solver, scene.emitter, solver.dt);
        ++steps;
    }

    // The export masks of foam and splashes from their output switches, as
    // the simulator sets them before every frame.
    void SetParticleMasks(CFluidCore& solver) const
    {
        struct Switches {
            const char* system;
            const char* id;
            const char* velocity;
            const char* age;
        };
        constexpr Switches kSwitches[] = {{"Foam", "fmid", "fmvel", "fmage"}, {"Splashes", "spid", "spvel", "spage"}};
        const auto on = [this](const char* name) {
            const auto it = scene.settings.values.find(name);
            return it != scene.settings.values.end() && it->second != 0.0;
        };
        for (const Switches& s : kSwitches) {
            IFluidCore::IParticleSystem* found = solver.FindParticleSystem(s.system, false);
            if (found == nullptr)
                continue;
            uint32_t mask = 0;
            if (on(s.id))
                mask |= 1u << 10;
            if (on(s.velocity))
                mask |= 1u << 1;
            if (on(s.age))
                mask |= 1u << 3;
            static_cast<CFluidCore::ParticleSystem*>(found)->channelMask = mask;
        }
    }

    // False ends the run: every frame is written, or one could not be.
    bool OnFrame(CFluidCore& solver)
    {
        SetParticleMasks(solver);
        const FrameStoreSettings store{prefix, scene.quality, scene.outputMask, ticksPerFrame};
        const StoredFrame stored = StoreFinishedFrame(frame, solver, written, store);
        if (!stored.filled)
            return false;
        if (stored.path.empty()) {
            writeError = "cannot write " + SequenceFrameName(prefix, written, "ylk") + ": " + std::strerror(stored.error);
            return false;
        }
        std::error_code error;
        cacheBytes += std::filesystem::file_size(stored.path, error);
        ++written;
        // The boundary moves on only after the hand-off: it is this frame's time.
        progress.Frame(written, solver.state.nextFrameTime, solver.gridSize);
        return written < scene.frames;
    }

    void PrintSummary() const
    {
        const CFluidCore& solver = *host.solver;
        std::printf("kindral_sim: %d frames of \"%s\" written to %s (%s_0.ylk ...) in %.1f s on %d threads\n", written,
                    scene.name.c_str(), std::filesystem::absolute(prefix).parent_path().c_str(), scene.name.c_str(),
                    progress.Seconds(), threads);
        std::printf("frames %d, cells %lld (%d x %d x %d), steps %d\n", written, (long long)solver.CellCount(),
                    solver.gridSize.x, solver.gridSize.y, solver.gridSize.z, steps);
        std::printf("mean time per step by stage, ms:\n");
        for (const CyclePhaseLabel& phase : kCyclePhaseLabels)
            std::printf("  %-30s %10.3f\n", phase.name,
                        steps > 0 ? solver.state.phaseTotal[phase.slot] / steps * 1e3 : 0.0);
        std::printf("cache %llu bytes\n", (unsigned long long)cacheBytes);
    }

    Scene scene;
    int threads;
    std::string prefix;
    int ticksPerFrame;
    Progress progress;
    // Before the host: the solver releases its bodies when it goes.
    std::vector<std::unique_ptr<SceneBody>> bodies;
    CFluidSimW host;
    SimDriver driver;
    IFluidCore::VisualData frame;
    int written = 0;
    int steps = 0;  // step hand-offs
    uintmax_t cacheBytes = 0;
    std::string writeError;
};

// Erases the frames of an earlier run under the prefix, counting them.
class EraseEarlierFrames : public KindralEnum::EraseFiles {
public:
    int32_t OnFile(const char* path, const char* ext) override
    {
        ++count;
        return EraseFiles::OnFile(path, ext);
    }
    int count = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error))
        return Fail(error);
    if (options.help) {
        std::printf("%s\n", kUsage);
        return 0;
    }
    Scene scene = DefaultScene();
    if (!options.sceneFile.empty() && !LoadScene(options.sceneFile, scene, error))
        return Fail(error);
    if (options.frames > 0)
        scene.frames = options.frames;

    std::error_code made;
    std::filesystem::create_directories(options.outDir, made);
    if (made)
        return Fail("cannot create " + options.outDir + ": " + made.message());
    const FolderLock lock(options.outDir, "another kindral_sim run");
    if (!lock.Reason().empty())
        return Fail("cannot run into " + options.outDir + ": " + lock.Reason());

    HandleStopSignals();
    SceneRun run(scene, options);
    EraseEarlierFrames earlier;
    earlier.Scan((options.outDir + "/" + scene.name).c_str(), "ylk");
    if (earlier.count > 0)
        std::fprintf(stderr, "kindral_sim: removed %d frames of an earlier run from %s (%s_*.ylk)\n", earlier.count,
                     options.outDir.c_str(), scene.name.c_str());
    SetLogFilePath(run.LogPath());
    return run.Run();
}

// kindral_sim: runs a scene headless and writes its cache frames. It is a
// front end of the 3D host in its own process: it loads the simulator's
// plug-in and the tools' helpers, builds the scene as host actions (the
// simulator and its parameters by their own names, the emitter and liquid
// boxes as helpers), presses Start and handles the host's messages until
// the run ends. The host keeps its documents, and so the simulator's log, in
// the output folder.
//
//   kindral_sim [--scene FILE] [--out DIR] [--frames N] [--threads N]
//   kindral_sim --params
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/FolderLock.h"
#include "foundation/ProgramArguments.h"
#include "foundation/cache/CacheFileNames.h"
#include "foundation/cache/CacheFileProbe.h"
#include "foundation/cache/KindralEnum.h"
#include "foundation/cache/SolverState.h"
#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/host/PluginLoader.h"
#include "platform/maxsdk/host/StopSignals.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimulationHook.h"
#include "platform/win/dialogs/MessageBox.h"
#include "solver/CyclePhase.h"
#include "tools/SceneBody.h"
#include "tools/SceneFile.h"
#include "tools/SceneToHost.h"
#include "tools/ParameterListing.h"
#include "tools/SphereEmitter.h"

namespace {

// The simulator runs at most this many threads.
constexpr int kMaxThreads = 32;
struct Options {
    std::string sceneFile;
    std::string outDir = "out";
    int frames = 0;  // 0: the scene's own count
    int threads = 0;
    bool params = false;  // list the parameters and stop
};

// The stop signals, and no death by SIGPIPE: a reader of the progress or the
// summary that went away must not end a good run, writes to it fail with
// EPIPE instead.
void HandleSignals()
{
    HandleStopSignals();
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

constexpr const char* kUsage =
    "usage: kindral_sim [--scene FILE] [--out DIR] [--frames N] [--threads N]\n"
    "       kindral_sim --params\n"
    "Simulates a scene and writes its cache frames, one .ylk file per frame, as\n"
    "DIR/NAME_N.ylk (NAME: the scene file's name; \"fire\" for the default fire).\n"
    "  --scene FILE   the scene file; without it the default fire (scenes/fire.scene)\n"
    "  --out DIR      where the frames go (default: out); the host's documents and\n"
    "                 the simulator's log go into DIR/host\n"
    "  --frames N     simulate the first N frames, not the scene's count\n"
    "  --threads N    at most N threads, 1 to 32 (default: one per processor)\n"
    "  --params       list the simulator's parameters a scene may set: name, type,\n"
    "                 default, range and what each is\n"
    "  --help, -h     print this text\n"
    "  --version      print the product's version\n";

// 0 to go on, else the exit code: the command line asked for help, or was
// refused.
std::optional<int> ParseOptions(ProgramArguments& args, Options& options)
{
    while (args.Next()) {
        if (args.Standard())
            return 0;
        if (args.Is("--params")) {
            options.params = true;
            continue;
        }
        if (!args.IsOption())
            return args.Refuse("a scene file goes after --scene: kindral_sim --scene " + args.Arg());
        const bool known = args.Is("--scene") || args.Is("--out") || args.Is("--frames") || args.Is("--threads");
        if (!known)
            return args.Unknown();
        const char* value = args.Value();
        if (value == nullptr)
            return args.Refuse(args.Arg() + " needs a value");
        if (args.Is("--scene"))
            options.sceneFile = value;
        else if (args.Is("--out"))
            options.outDir = value;
        else if (args.Is("--frames") && !ParseCount(value, 1, 100000, options.frames))
            return args.Fail(std::string("bad frame count: ") + value);
        else if (args.Is("--threads") && !ParseCount(value, 1, kMaxThreads, options.threads))
            return args.Fail(std::string("bad thread count: ") + value);
    }
    return std::nullopt;
}

// Progress on one line rewritten in place on a terminal, one line per frame
// otherwise.
class Progress {
public:
    Progress(int frames, float frameRate) : frames(frames), frameRate(frameRate), terminal(isatty(STDERR_FILENO) != 0)
    {
    }

    void Frame(int written)
    {
        const double elapsed = Seconds();
        const double eta = written > 0 ? elapsed / written * (frames - written) : 0.0;
        std::fprintf(stderr, "%sframe %d/%d  t %.3f s  eta %d:%02d%s", terminal ? "\r" : "", written, frames,
                     (written - 1) / double(frameRate), int(eta) / 60, int(eta) % 60, terminal ? "   " : "\n");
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
    float frameRate;
    bool terminal;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// What the solver's log tells of a run: its steps, and the seconds each
// stage took over all of them, by the stage's slot.
struct LoggedRun {
    int steps = 0;
    std::vector<double> stageSeconds;
};

// The solver logs "sim cycle N" at every step and its stage totals so far
// ("0 0.26\t1 0.04\t...") at every step's end.
LoggedRun ReadLoggedRun(const std::string& path)
{
    LoggedRun run;
    std::ifstream log(path);
    std::string line;
    while (std::getline(log, line)) {
        if (line.rfind("sim cycle ", 0) == 0)
            ++run.steps;
        const size_t totals = line.find("0 ");
        if (totals == std::string::npos || line.find('\t') == std::string::npos)
            continue;
        std::istringstream fields(line.substr(totals));
        std::vector<double> seconds;
        for (int slot = 0; fields >> slot;) {
            double value = 0.0;
            if (slot != int(seconds.size()) || !(fields >> value))
                break;
            seconds.push_back(value);
        }
        if (seconds.size() == size_t(SolverState::kPhaseCount))
            run.stageSeconds = seconds;
    }
    return run;
}

// The simulator's plug-in and the tools' helpers, from beside this program.
bool LoadPlugins(std::string& error)
{
    Interface& core = *GetCOREInterface();
    RegisterBuiltinClasses(core.GetClassDirectory());
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (const char* library : {"libkindral2.so", "libkindral_tools.so"}) {
        LoadedPlugin plugin = LoadedPlugin::Load((here / library).string(), error);
        if (!plugin.IsLoaded())
            return false;
        plugin.Register(core.GetClassDirectory());
    }
    return true;
}

// The simulator's parameters, from its plug-in's tables. The plug-in starts
// its log as it loads: the host's documents go into a scratch folder.
int ListParameters()
{
    std::string scratch = (std::filesystem::temp_directory_path() / "kindral_sim-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr)
        return Fail("cannot make a scratch folder in " + std::filesystem::temp_directory_path().string());
    setenv("XDG_DOCUMENTS_DIR", scratch.c_str(), 1);
    std::string error;
    const bool loaded = LoadPlugins(error);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    if (!loaded)
        return Fail(error);
    auto* simulator = dynamic_cast<ClassDesc2*>(GetCOREInterface()->GetClassDirectory().FindClassByName(L"KindralSimulator"));
    if (simulator == nullptr)
        return Fail("the simulator's plug-in offers no KindralSimulator");
    WriteParameterListing(*simulator, stdout);
    return 0;
}

// One run of a scene through the host: the scene built by actions, Start
// pressed, the host's messages handled until no simulation runs.
class HostRun {
public:
    HostRun(const Scene& scene, const Options& options)
        : scene(scene),
          threads(options.threads > 0 ? options.threads
                                      : std::min(kMaxThreads, int(std::max(1u, std::thread::hardware_concurrency())))),
          prefix(options.outDir + "/" + scene.name),
          documents(options.outDir + "/host"),
          progress(scene.frames, scene.settings.frameRate)
    {
    }

    ~HostRun()
    {
        // The command panel closes first; the scene goes while the plug-ins
        // that made its objects are whole.
        runner.reset();
        GetCOREInterface()->ResetScene();
    }

    int Run()
    {
        std::string error;
        // No one answers the host's questions here: what they offer to do
        // is left undone, and TellMessages says so.
        MessageBoxes::RefuseUnansweredQuestions(true);
        if (!LoadHost(error))
            return Fail(error);
        runner.emplace(*GetCOREInterface(), actionOutput);
        if (!BuildScene(error))
            return Fail(error);
        WarnOfEmptyParts();
        StartWithSignalsOnThisThread();
        while (AnySimulationRunning()) {
            PumpMessages();
            TellMessages();
            CountWrittenFrames();
            if (StopSignal() != 0 && !stopping) {
                stopping = true;
                runner->RunLine(std::string("command ") + kSimulatorNode + " " + kStopControl, error);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        PumpMessages();
        TellMessages();
        CountWrittenFrames();
        progress.End();
        const int signal = StopSignal();
        if (written == 0 && signal == 0)
            return Fail(NothingWritten());
        if (written > 0)
            PrintSummary();
        if (written < scene.frames) {
            if (signal != 0) {
                std::fprintf(stderr, "kindral_sim: %s; the %d frames written are kept\n", StopReason(signal), written);
                return 128 + signal;
            }
            return Fail(StoppedEarly());
        }
        return 0;
    }

    std::string LogPath() const { return documents + "/Kindralis/kindral_maxver17.log"; }

private:
    // The solver logs why a grid did not fit ("... needs N MB, M MB are
    // available"); that reason belongs on the terminal too.
    std::string NothingWritten() const
    {
        const std::string reason = LoggedReason("not enough memory: ");
        if (!reason.empty())
            return "the solver could not be set up: " + reason + " (see " + LogPath() + ")";
        return "the simulation wrote no frame (see " + LogPath() + ")";
    }

    // A run that ran short of memory or disk says so, as one that could not
    // start.
    std::string StoppedEarly() const
    {
        std::string reason = LoggedReason("not enough memory: ");
        if (reason.empty())
            reason = LoggedReason("not enough disk space: ");
        if (!reason.empty())
            reason = ": " + reason;
        return "the simulation stopped after " + std::to_string(written) + " frames" + reason + " (see " + LogPath() +
               ")";
    }

    // What follows marker on the last line of the log that holds it.
    std::string LoggedReason(const char* marker) const
    {
        std::ifstream log(LogPath());
        std::string line, reason;
        while (std::getline(log, line))
            if (const size_t at = line.find(marker); at != std::string::npos)
                reason = line.substr(at + std::strlen(marker));
        return reason;
    }

    static constexpr const char* kStartControl = "Simulation 1035";
    static constexpr const char* kStopControl = "Simulation 1036";

    // The host's documents in the output folder, the simulator's plug-in and
    // the tools' helpers from beside this program.
    bool LoadHost(std::string& error)
    {
        std::error_code made;
        std::filesystem::create_directories(documents, made);
        if (made) {
            error = "cannot create " + documents + ": " + made.message();
            return false;
        }
        setenv("XDG_DOCUMENTS_DIR", std::filesystem::absolute(documents).c_str(), 1);
        return LoadPlugins(error);
    }

    bool BuildScene(std::string& error)
    {
        if (prefix.find_first_of("\"\n") != std::string::npos) {
            error = "cannot run into " + prefix + ": a quote or a line break in the path";
            return false;
        }
        for (const auto& [name, line] : scene.settings.lines)
            if (!IsParameterName(name)) {
                error = SceneLine(line) + "unknown name \"" + name + "\"";
                return false;
            }
        std::vector<HostAction> actions;
        if (!HostActions(scene, std::filesystem::absolute(prefix).string(), threads, actions, error)) {
            error = scene.path + ": " + error;
            return false;
        }
        for (const HostAction& action : actions) {
            std::string reason;
            if (!runner->RunLine(action.text, reason)) {
                error = SceneLine(action.line) + SceneReason(action, reason);
                return false;
            }
        }
        TellMessages();
        return true;
    }

    // The scene file's warnings; and parts of the scene that cannot bring
    // anything in are warnings too: a body may move in, and a scene may be tried before its parts fit. A
    // body is placed as the scene runner's bodies place it.
    void WarnOfEmptyParts() const
    {
        for (const std::string& warning : scene.warnings)
            std::fprintf(stderr, "kindral_sim: warning: %s\n", warning.c_str());
        const IntPoint& n = scene.settings.gridSize;
        SphereEmitter emitter = scene.emitter;
        PlaceEmitter(emitter, n);
        if (emitter.radius > 0.0f && !EmitterReachesGrid(emitter, n))
            std::fprintf(stderr,
                         "kindral_sim: warning: the emitter at %g %g %g, radius %g, lies wholly outside the %d x %d x "
                         "%d grid: it emits nothing\n",
                         double(emitter.center.x), double(emitter.center.y), double(emitter.center.z),
                         double(emitter.radius), n.x, n.y, n.z);
        for (const SceneBodySetup& setup : scene.bodies) {
            SceneBody body;
            std::string error;
            if (!body.Init(setup, setup.KindAndLine(), error))
                continue;
            body.PlaceAt(0.0, GlimraUtils::Vector(0, 0, 0));
            if (!body.MeetsGrid(n))
                std::fprintf(stderr, "kindral_sim: warning: the %s (%s) lies wholly outside the %d x %d x %d grid at the "
                             "start\n", setup.KindAndLine().c_str(), setup.file.c_str(), n.x, n.y, n.z);
        }
        if (!scene.liquidBoxes.empty() && !scene.settings.On("liquid")) {
            std::fprintf(stderr, "kindral_sim: warning: liquid_box needs \"liquid = 1\"; the boxes are left out\n");
            return;
        }
        for (const LiquidBox& box : scene.liquidBoxes)
            if (box.low.x >= n.x || box.low.y >= n.y || box.low.z >= n.z || box.high.x <= 0 || box.high.y <= 0 ||
                box.high.z <= 0)
                std::fprintf(stderr,
                             "kindral_sim: warning: the liquid_box of line %d lies wholly outside the %d x %d x %d "
                             "grid: it holds no liquid\n",
                             box.line, n.x, n.y, n.z);
    }

    std::string SceneLine(int line) const
    {
        return line > 0 ? scene.path + ":" + std::to_string(line) + ": " : "";
    }

    // The host names a parameter the simulator lacks by its node; the scene
    // by its line.
    static std::string SceneReason(const HostAction& action, const std::string& reason)
    {
        const std::string missing = std::string("node ") + kSimulatorNode + " has no parameter ";
        if (reason.rfind(missing, 0) == 0)
            return "unknown name \"" + reason.substr(missing.size()) + "\"";
        return reason + " (" + action.text + ")";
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
        std::string error;
        runner->RunLine(std::string("command ") + kSimulatorNode + " " + kStartControl, error);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (!error.empty())
            std::fprintf(stderr, "kindral_sim: %s\n", error.c_str());
    }

    // The host's message boxes, on the terminal, a line each line; a
    // question with the answer it took, as no one is asked.
    void TellMessages() const
    {
        for (const MessageBoxes::Shown& shown : MessageBoxes::TakeShown()) {
            if (IsGuessTheLogAnswers(shown))
                continue;
            std::istringstream lines(shown.text);
            std::string line, next;
            for (std::getline(lines, line); std::getline(lines, next); line = next)
                std::fprintf(stderr, "kindral_sim: %s\n", line.c_str());
            std::fprintf(stderr, "kindral_sim: %s%s\n", line.c_str(), AnswerTaken(shown).c_str());
        }
    }

    // The host guesses at memory when its solver cannot be set up; the
    // solver's log line, said after the run, knows what did not fit.
    bool IsGuessTheLogAnswers(const MessageBoxes::Shown& shown) const
    {
        return shown.text == "Fatal error during simulation restore! Probably memory allocation error." &&
               !LoggedReason("not enough memory: ").empty();
    }

    static std::string AnswerTaken(const MessageBoxes::Shown& shown)
    {
        if ((shown.type & MB_TYPEMASK) == MB_OK)
            return "";
        static const char* const kButtons[] = {"", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
        const bool known = shown.answer > 0 && shown.answer < int(std::size(kButtons));
        return std::string(" (answered ") + (known ? kButtons[shown.answer] : "nothing") + ": no one to ask)";
    }

    // Frames land in order, each whole under its name.
    void CountWrittenFrames()
    {
        while (written < scene.frames) {
            std::error_code missing;
            const uintmax_t bytes = std::filesystem::file_size(SequenceFrameName(prefix, written, "ylk"), missing);
            if (missing)
                return;
            cacheBytes += bytes;
            ++written;
            progress.Frame(written);
        }
    }

    // After the last frame written: its head tells the grid it ended with.
    void PrintSummary() const
    {
        CacheFileHead last;
        ReadCacheFileHead(SequenceFrameName(prefix, written - 1, "ylk").c_str(), last);
        const IntPoint grid(last.size[0], last.size[1], last.size[2]);
        const LoggedRun logged = ReadLoggedRun(LogPath());
        std::printf("kindral_sim: %d frames of \"%s\" written to %s (%s_0.ylk ...) in %.1f s on %d threads\n", written,
                    scene.name.c_str(), std::filesystem::absolute(prefix).parent_path().c_str(), scene.name.c_str(),
                    progress.Seconds(), threads);
        std::printf("frames %d, cells %lld (%d x %d x %d), steps %d\n", written,
                    (long long)grid.x * grid.y * grid.z, grid.x, grid.y, grid.z, logged.steps);
        std::printf("mean time per step by stage, ms:\n");
        for (const CyclePhaseLabel& phase : kCyclePhaseLabels) {
            const bool known = logged.steps > 0 && size_t(phase.slot) < logged.stageSeconds.size();
            std::printf("  %-30s %10.3f\n", phase.name,
                        known ? logged.stageSeconds[size_t(phase.slot)] / logged.steps * 1e3 : 0.0);
        }
        std::printf("cache %llu bytes\n", (unsigned long long)cacheBytes);
    }

    Scene scene;
    int threads;
    std::string prefix;
    std::string documents;
    Progress progress;
    std::ostringstream actionOutput;  // of the actions that print
    std::optional<ActionRunner> runner;
    bool stopping = false;
    int written = 0;
    uintmax_t cacheBytes = 0;
};

// Erases the frames of an earlier run under the prefix, counting them.
class EraseEarlierFrames : public KindralEnum::EraseFiles {
public:
    int32_t OnFile(const char* path, const char* ext) override
    {
        int32_t frame = EraseFiles::OnFile(path, ext);
        count += frame != kNoFrameNumber;
        return frame;
    }
    int count = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    ProgramArguments args("kindral_sim", kUsage, argc, argv);
    if (const std::optional<int> exit = ParseOptions(args, options))
        return *exit;
    if (options.params)
        return ListParameters();
    std::string error;
    Scene scene = DefaultScene();
    if (!options.sceneFile.empty() && !LoadScene(options.sceneFile, scene, error))
        return Fail(error);
    if (options.frames > 0)
        scene.frames = options.frames;

    std::error_code made;
    std::filesystem::create_directories(options.outDir, made);
    if (made)
        return Fail("cannot create " + options.outDir + ": " + made.message());
    {
        // Held only while the earlier frames go: the simulator takes the
        // folder for its run, and a process holds a folder once.
        const FolderLock lock(options.outDir, "another kindral_sim run");
        if (!lock.Reason().empty())
            return Fail("cannot run into " + options.outDir + ": " + lock.Reason());
        EraseEarlierFrames earlier;
        earlier.Scan((options.outDir + "/" + scene.name).c_str(), "ylk");
        if (earlier.count > 0)
            std::fprintf(stderr, "kindral_sim: removed %d frames of an earlier run from %s (%s_*.ylk)\n",
                         earlier.count, options.outDir.c_str(), scene.name.c_str());
    }

    HandleSignals();
    HostRun run(scene, options);
    return run.Run();
}

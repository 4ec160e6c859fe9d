// The 3D host without a screen: loads plug-ins as the host does and runs a
// file of scene actions. SIGINT, SIGTERM and SIGHUP end the run early and
// keep the frames written.
//   headless_host [--plugin LIB]... [--documents DIR] [--quiet] SCENE

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/ProgramArguments.h"
#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/host/NewFiles.h"
#include "platform/maxsdk/host/PluginLoader.h"
#include "platform/maxsdk/host/StopSignals.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

constexpr const char* kUsage =
    "usage: headless_host [--plugin LIB]... [--documents DIR] [--quiet] SCENE\n"
    "Runs the scene actions of SCENE (platform/maxsdk/host/ActionFile.h lists them)\n"
    "in the 3D host without a screen, and tells the files the run writes.\n"
    "  --plugin LIB      load the plug-in library LIB first; give one for each plug-in\n"
    "                    whose classes the scene creates\n"
    "  --documents DIR   the host's documents folder, where a scene's frames and the\n"
    "                    plug-ins' logs go (default: $XDG_DOCUMENTS_DIR, else\n"
    "                    $HOME/Documents)\n"
    "  --quiet           the host's quiet mode: message boxes take their default\n"
    "  --help, -h        print this text\n"
    "  --version         print the product's version\n";

struct Options {
    std::vector<std::string> plugins;
    std::string documents;
    bool quiet = false;
    std::string scene;
};

// The exit code when the command line decides the run: help, or a refusal.
std::optional<int> ParseOptions(ProgramArguments& args, Options& options)
{
    while (args.Next()) {
        if (args.Standard())
            return 0;
        if (args.Is("--quiet")) {
            options.quiet = true;
        } else if (args.Is("--plugin") || args.Is("--documents")) {
            const char* value = args.Value();
            if (value == nullptr)
                return args.Refuse(args.Arg() + " needs a value");
            (args.Is("--plugin") ? options.plugins.emplace_back() : options.documents) = value;
        } else if (args.IsOption()) {
            return args.Unknown();
        } else if (!options.scene.empty()) {
            return args.Refuse("one action file only, not " + options.scene + " and " + args.Arg());
        } else {
            options.scene = args.Arg();
        }
    }
    if (options.scene.empty())
        return args.Refuse("no action file");
    return std::nullopt;
}

// The documents folder the host uses, made when given.
bool SetDocuments(const std::string& folder, std::string& error)
{
    if (folder.empty())
        return true;
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        error = "cannot create the documents folder " + folder + ": " + made.message();
        return false;
    }
    setenv("XDG_DOCUMENTS_DIR", std::filesystem::absolute(folder).c_str(), 1);
    return true;
}

// A class no loaded plug-in offers is most often a plug-in left off.
std::string WithHint(const std::string& error)
{
    if (error.find(": unknown class ") == std::string::npos)
        return error;
    return error + " (no loaded plug-in offers it: load the plug-in that does with --plugin LIB)";
}

// The files the run wrote, told as they land at most a few times a second.
class RunReport {
public:
    explicit RunReport(const std::string& documents) : files(documents) {}

    void WhileWaiting()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLook < std::chrono::milliseconds(50))
            return;
        lastLook = now;
        files.Look(stderr);
    }

    void End()
    {
        files.Look(stderr);
        for (const std::string& line : files.Summary())
            std::printf("headless_host: %s\n", line.c_str());
        if (files.Told().empty())
            std::printf("headless_host: no file written\n");
    }

private:
    NewFiles files;
    std::chrono::steady_clock::time_point lastLook{};
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    ProgramArguments args("headless_host", kUsage, argc, argv);
    if (const std::optional<int> exit = ParseOptions(args, options))
        return *exit;
    std::string error;
    if (!SetDocuments(options.documents, error))
        return args.Fail(error);
    Interface& core = *GetCOREInterface();
    core.SetQuietMode(options.quiet ? 1 : 0);
    RegisterBuiltinClasses(core.GetClassDirectory());
    for (const std::string& path : options.plugins) {
        LoadedPlugin plugin = LoadedPlugin::Load(path, error);
        if (!plugin.IsLoaded())
            return args.Fail(error);
        plugin.Register(core.GetClassDirectory());
    }
    std::string text;
    if (!ReadActionFile(options.scene, text, error))
        return args.Fail(error);
    HandleStopSignals();
    RunReport report(core.GetDocumentsFolder());
    bool ran = false;
    {
        ActionRunner runner(core, std::cout);  // closes its edit as it goes
        runner.WhileWaiting([&report] { report.WhileWaiting(); });
        ran = runner.Run(text, options.scene, error);
    }
    // The scene goes while the plug-ins that made its objects are whole; a
    // simulator that goes ends its run, with the frames it wrote.
    core.ResetScene();
    std::cout.flush();
    report.End();
    std::fflush(stdout);
    if (const int signal = StopSignal(); signal != 0) {
        std::fprintf(stderr, "headless_host: %s; the frames written are kept\n", StopReason(signal));
        return 128 + signal;
    }
    return ran ? 0 : args.Fail(WithHint(error));
}

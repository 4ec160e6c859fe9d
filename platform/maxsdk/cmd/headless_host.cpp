// The 3D host without a screen: loads plug-ins as the host does and runs a
// file of scene actions. SIGINT, SIGTERM and SIGHUP end the run early and
// keep the frames written.
//   headless_host [--plugin LIB]... [--quiet] SCENE

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/host/PluginLoader.h"
#include "platform/maxsdk/host/StopSignals.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

struct Options {
    std::vector<std::string> plugins;
    bool quiet = false;
    std::string scene;
};

bool ParseOptions(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--plugin" && i + 1 < argc) {
            options.plugins.push_back(argv[++i]);
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (!arg.starts_with("--") && options.scene.empty()) {
            options.scene = arg;
        } else {
            error = "unknown argument " + arg;
            return false;
        }
    }
    if (options.scene.empty())
        error = "no action file";
    return error.empty();
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "headless_host: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error))
        return Fail(error + "\nusage: headless_host [--plugin LIB]... [--quiet] SCENE");
    Interface& core = *GetCOREInterface();
    core.SetQuietMode(options.quiet ? 1 : 0);
    RegisterBuiltinClasses(core.GetClassDirectory());
    for (const std::string& path : options.plugins) {
        LoadedPlugin plugin = LoadedPlugin::Load(path, error);
        if (!plugin.IsLoaded())
            return Fail(error);
        plugin.Register(core.GetClassDirectory());
    }
    std::string text;
    if (!ReadActionFile(options.scene, text, error))
        return Fail(error);
    HandleStopSignals();
    bool ran = false;
    {
        ActionRunner runner(core, std::cout);  // closes its edit as it goes
        ran = runner.Run(text, options.scene, error);
    }
    // The scene goes while the plug-ins that made its objects are whole; a
    // simulator that goes ends its run, with the frames it wrote.
    core.ResetScene();
    if (const int signal = StopSignal(); signal != 0) {
        std::fprintf(stderr, "headless_host: %s; the frames written are kept\n", StopReason(signal));
        return 128 + signal;
    }
    return ran ? 0 : Fail(error);
}

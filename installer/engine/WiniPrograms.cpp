// The programs the engine starts: documents, post-install programs and the
// help page. Nothing here goes through a shell: a command is an argument
// vector, and a text from outside (a URL, a path) is one argument of it.
#include <sys/types.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installer/engine/InstallerUI.h"
#include "installer/engine/Wini.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/LogLine.h"
#include "platform/win/CommandLine.h"
#include "platform/win/DocumentOpener.h"
#include "platform/win/Processes.h"
#include "platform/win/RegistryStore.h"

namespace {

// What a command line holds, terminator included.
constexpr size_t kCommandSize = 4096;
// What the registry's class name and opener command are read into.
constexpr size_t kClassTextSize = 1040;

// The program and its split arguments. A command that would not fit a
// command line is refused rather than cut: a cut one runs something else.
std::optional<std::vector<std::string>> ProgramCommand(const char* path, const char* arguments)
{
    if (path == nullptr || path[0] == 0)
        return std::nullopt;
    const bool hasArguments = arguments != nullptr && arguments[0] != 0;
    const std::string text =
        std::string("\"") + path + "\"" + (hasArguments ? std::string(" ") + arguments : std::string());
    if (text.size() >= kCommandSize)
        return std::nullopt;
    std::vector<std::string> argv{HostPath(path)};
    if (hasArguments)
        for (std::string& argument : win::SplitArguments(arguments))
            argv.push_back(std::move(argument));
    return argv;
}

std::optional<pid_t> Start(const char* path, const char* arguments, const char* folder,
                           win::ProcessGroup group = win::ProcessGroup::Inherit)
{
    const std::optional<std::vector<std::string>> argv = ProgramCommand(path, arguments);
    if (!argv)
        return std::nullopt;
    return win::StartProgram(*argv, folder != nullptr && folder[0] != 0 ? HostPath(folder) : std::string(), group);
}

// A child nobody waits for is reaped when it ends, so that it leaves no
// zombie behind for the rest of the run.
void ReapWhenEnded(pid_t pid)
{
    std::thread([pid] { win::WaitProgram(pid, -1); }).detach();
}

// A default value of HKEY_CLASSES_ROOT that fits its buffer.
bool ClassText(win::RegistryStore& store, const std::string& key, std::string* text)
{
    win::RegistryValue value;
    if (store.GetValue(win::RegistryRoot::ClassesRoot, key, "", &value) != win::RegistryStatus::Ok ||
        value.type != win::RegistryType::String || value.text.empty() || value.text.size() >= kClassTextSize)
        return false;
    *text = value.text;
    return true;
}

}  // namespace

int Wini::ShellRun(const char* path, const char* arguments, int flags, const char* folder)
{
    if (flags & kOpenDocument)
        return path != nullptr && path[0] != 0 && win::OpenDocument(HostPath(path)) ? 1 : 0;
    const std::optional<pid_t> pid = Start(path, arguments, folder);
    if (!pid)
        return 0;
    if (flags & kWait)
        win::WaitProgram(*pid, -1);
    else
        ReapWhenEnded(*pid);
    return 1;
}

int Wini::RunAndWait(const char* program, const char* arguments, InstallerUI* ui, int interval, const char* folder)
{
    const std::optional<pid_t> pid = Start(program, arguments, folder);
    if (!pid)
        return 0;
    if (ui != nullptr)
        ui->SetOverallProgress(0);
    // A zero interval would spin while the program runs.
    const int wait = interval == 0 ? 1 : interval;
    int progress = 0;
    for (;;) {
        const win::WaitResult result = win::WaitProgram(*pid, wait);
        if (result == win::WaitResult::Failed)
            return 0;
        if (ui != nullptr) {
            ui->PumpEvents();
            progress = std::min(progress + 1, 100);
            ui->SetOverallProgress(progress);
        }
        if (result == win::WaitResult::Ended)
            return 1;
    }
}

int Wini::OpenHelp(InstallerUI* /*ui*/)
{
    char url[1024];
    if (GetHelpURL(url, sizeof url) != 0 || url[0] == 0)
        return 0;
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    std::string pageClass;
    std::string command;
    if (!ClassText(store, ".htm", &pageClass) ||
        store.KeyExists(win::RegistryRoot::ClassesRoot, pageClass) != win::RegistryStatus::Ok ||
        !ClassText(store, pageClass + "\\shell\\open\\command", &command)) {
        LogLine(LogConsole(), "WARNING: No program opens web pages here");
        return 0;
    }
    // The URL takes the place of "%1" inside its argument (the quotes around
    // it are gone with the split), or comes last; it is never split itself.
    std::vector<std::string> argv = win::SplitCommandLine(command);
    if (argv.empty())
        return 0;
    win::FillPlaceholder(&argv, url);
    if (const std::optional<pid_t> pid = win::StartProgram(argv, {}, win::ProcessGroup::Own))
        ReapWhenEnded(*pid);
    else
        LogLine(LogConsole(), "WARNING: Could not start %s", argv[0].c_str());
    return 0;
}

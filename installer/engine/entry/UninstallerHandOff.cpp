/*
 * Builds the command for the uninstaller's copy, starts it and signals the two named events.
 * BuildChildCommand fills a quoted text and a plain argument list side by side; StartDetached uses
 * only the list.
 */
#include "installer/engine/entry/UninstallerHandOff.h"

#include <spawn.h>

#include "platform/win/NamedEvent.h"

extern char** environ;

void SignalUninstallerStart() { win::SignalNamedEvent(kUninstallerStartEvent); }
void SignalUninstallerEnd() { win::SignalNamedEvent(kUninstallerEndEvent); }

bool BuildChildCommand(const std::string& programCopy, const std::string& logCopy, const std::string& application,
                       int gui, bool automatic, int quiet, int debug, ChildCommand* command)
{
    command->text = "\"" + programCopy + "\"";
    command->text += " -uninstallFile=\"" + logCopy + "\"";
    command->text += " -uninstallApp=\"" + application + "\"";
    // These go straight into argv with no shell between, so they carry no quotes.
    command->arguments = {programCopy, "-uninstallFile=" + logCopy, "-uninstallApp=" + application};
    const auto add = [&](const char* option) {
        command->text += std::string(" ") + option;
        command->arguments.push_back(option);
    };
    if (gui == 0)
        add("-gui=0");
    if (automatic)
        add("-auto");
    if (quiet != 0)
        add("-quiet=1");
    if (debug != 0)
        add("-debug=1");
    // Strictly less, which leaves a byte for the ending zero: 4095 bytes fit, 4096 do not.
    return command->text.size() < kChildCommandLineSize;
}

bool StartDetached(const ChildCommand& command, const std::string& folder)
{
    std::vector<char*> argv;
    // The pointers borrow from command.arguments, which must stay unchanged until the spawn
    // returns.
    for (const std::string& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // The folder change happens in the child only; the launcher keeps its own working directory.
    bool started = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
    pid_t child = 0;
    started = started && posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

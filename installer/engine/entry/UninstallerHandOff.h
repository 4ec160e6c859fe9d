#pragma once

#include <string>
#include <vector>

// The hand-off between the registered uninstaller (the launcher) and the
// copy of itself that does the uninstall. A waiter creates the two events
// before it starts the launcher; without one the signals fall on nothing.
inline constexpr const char* kUninstallerStartEvent = "GlimraUninstallerStart";
inline constexpr const char* kUninstallerEndEvent = "GlimraUninstallerEnd";
inline constexpr const char* kUninstallLogCopyName = "glimrauninst.log";
inline constexpr const char* kUninstallProgramCopyName = "glimrauninst.dll";
// The child's command line is held in a buffer of this many bytes.
inline constexpr size_t kChildCommandLineSize = 4096;

void SignalUninstallerStart();
void SignalUninstallerEnd();

// The uninstaller copy's command: its text (for the log) and its arguments.
struct ChildCommand {
    std::string text;
    std::vector<std::string> arguments;  // the program first
};

// The child's command for the copies and the options passed on; false when
// its text does not fit the buffer, for a cut command would lose its
// closing quote and the options after it.
// automatic passes -auto on: the copy then uninstalls without asking.
bool BuildChildCommand(const std::string& programCopy, const std::string& logCopy, const std::string& application,
                       int gui, bool automatic, int quiet, int debug, ChildCommand* command);

// Starts the command in folder without waiting for it; false when it could
// not be started.
bool StartDetached(const ChildCommand& command, const std::string& folder);

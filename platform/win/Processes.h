#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace win {

// The running programs whose executable matches: a name without '/' matches
// the file name of /proc/<pid>/exe ASCII case-insensitively ("X.EXE" finds
// x.exe), a name with '/' the full path exactly. Processes that cannot be
// read (other users', ended meanwhile) are skipped.
std::vector<pid_t> FindProcesses(const std::string& nameOrPath);

// FindProcesses on the machine being changed: on a simulated machine
// (SystemRoot) only the programs whose executable lies inside its folder,
// so that a program of the same name on another machine, the real one
// included, is neither waited for nor ended.
std::vector<pid_t> FindMachineProcesses(const std::string& nameOrPath);

// The executable of a process, or empty when it cannot be read.
std::string ProcessExecutable(pid_t pid);

// Ends a process at once (SIGKILL); true when the signal was delivered.
bool EndProcess(pid_t pid);

// Own: the child leads a process group of its own, so that the terminal's
// Ctrl-C meant for the setup program does not reach it.
enum class ProcessGroup { Inherit, Own };

// Starts argv[0] with the arguments, never through a shell: a program
// without '/' is looked up in PATH. The child starts in folder when one is
// given and inherits the environment. Nothing when it cannot start.
std::optional<pid_t> StartProgram(const std::vector<std::string>& argv, const std::string& folder = {},
                                  ProcessGroup group = ProcessGroup::Inherit);

// Starts a Windows command text, split by SplitCommandLine.
std::optional<pid_t> StartCommand(const std::string& commandText, const std::string& folder = {});

// Runs a program to its end with its output and errors discarded, never
// through a shell: true when it started and exited with 0. The probes of
// installed tools ("rpm --version") use it.
bool ProgramSucceeds(const std::vector<std::string>& argv);

enum class WaitResult { Ended, Running, Failed };
// Waits for a started child: timeoutMs < 0 waits without limit, 0 polls.
// Ended reaps it; its exit status goes to *status when asked.
WaitResult WaitProgram(pid_t pid, int timeoutMs, int* status = nullptr);

}  // namespace win

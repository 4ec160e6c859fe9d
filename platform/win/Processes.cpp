/*
 * Finds, starts, waits for and ends processes through /proc and POSIX calls. The finding functions
 * list numeric /proc entries and compare their executable links, with a second pass that narrows
 * the result to a simulated machine's folder. The starting functions meet in Spawn, which builds
 * the argument array and spawn settings and returns the child's pid. That pid then goes to
 * WaitProgram, which must reap the child, as a finished child stays a zombie until then.
 */
#include "platform/win/Processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/win/CommandLine.h"
#include "platform/win/RegistryHive.h"
#include "platform/win/SystemRoot.h"

extern char** environ;

namespace win {

namespace {

// /proc also holds entries such as "self" and "meminfo"; a name made only of digits is a process.
bool IsPid(const char* name)
{
    if (*name == 0)
        return false;
    for (const char* c = name; *c != 0; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

std::string FileNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ProcessExecutable(pid_t pid)
{
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[4096];
    // readlink writes no terminator and cuts a long target silently, so a result that fills the
    // buffer counts as unreadable.
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n > 0 && static_cast<size_t>(n) < sizeof target ? std::string(target, static_cast<size_t>(n)) : std::string();
}

std::vector<pid_t> FindProcesses(const std::string& nameOrPath)
{
    std::vector<pid_t> found;
    if (nameOrPath.empty())
        return found;
    bool byPath = nameOrPath.find('/') != std::string::npos;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent* entry = readdir(proc)) {
        if (!IsPid(entry->d_name))
            continue;
        pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        std::string executable = ProcessExecutable(pid);
        if (executable.empty())
            continue;
        // An executable path is compared byte for byte, while a bare name is compared with the
        // last path component, ignoring ASCII case.
        if (byPath ? executable == nameOrPath : EqualsIgnoringAsciiCase(FileNameOf(executable), nameOrPath))
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

std::vector<pid_t> FindMachineProcesses(const std::string& nameOrPath)
{
    std::vector<pid_t> found = FindProcesses(nameOrPath);
    const SystemRoot root = SystemRoot::Current();
    if (!root.IsSimulated())
        return found;
    std::error_code error;
    // The links in /proc hold resolved paths, so the folder is resolved too. The closing slash
    // keeps "/m/1" from matching "/m/10/app".
    const std::string inside = std::filesystem::weakly_canonical(root.Folder(), error).string() + "/";
    // The link is read again here; a process that has ended since yields an empty path and is
    // dropped as well.
    std::erase_if(found, [&](pid_t pid) { return ProcessExecutable(pid).rfind(inside, 0) != 0; });
    return found;
}

// kill takes 0 and negative numbers as process groups, so those are refused first.
bool EndProcess(pid_t pid) { return pid > 0 && kill(pid, SIGKILL) == 0; }

namespace {

std::optional<pid_t> Spawn(const std::vector<std::string>& argv, const std::string& folder, bool quiet,
                           ProcessGroup group = ProcessGroup::Inherit)
{
    if (argv.empty() || argv[0].empty())
        return std::nullopt;
    // The pointers borrow the strings of argv, which must stay unchanged until the spawn call
    // returns.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // Runs after the open above, so that errors follow standard output into /dev/null.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (group == ProcessGroup::Own) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    bool byPath = argv[0].find('/') != std::string::npos;
    int error = byPath ? posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ)
                       : posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The spawn calls return the error number themselves instead of setting errno.
    if (error != 0)
        return std::nullopt;
    return pid;
}

}  // namespace

std::optional<pid_t> StartProgram(const std::vector<std::string>& argv, const std::string& folder, ProcessGroup group)
{
    return Spawn(argv, folder, false, group);
}

bool ProgramSucceeds(const std::vector<std::string>& argv)
{
    auto pid = Spawn(argv, {}, true);
    int status = 0;
    return pid && WaitProgram(*pid, -1, &status) == WaitResult::Ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<pid_t> StartCommand(const std::string& commandText, const std::string& folder)
{
    return StartProgram(SplitCommandLine(commandText), folder);
}

WaitResult WaitProgram(pid_t pid, int timeoutMs, int* status)
{
    int childStatus = 0;
    // Any result other than the pid itself, such as -1 for a process that is not a child, becomes
    // Failed.
    auto reaped = [&](pid_t result) {
        if (status != nullptr)
            *status = childStatus;
        return result == pid ? WaitResult::Ended : WaitResult::Failed;
    };
    if (timeoutMs < 0) {
        pid_t result;
        while ((result = waitpid(pid, &childStatus, 0)) < 0 && errno == EINTR) {
        }
        return reaped(result);
    }
    // The steady clock keeps the limit right when the system time is changed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pid_t result = waitpid(pid, &childStatus, WNOHANG);
        // Zero means the child still runs; an interrupted call is simply tried again.
        if (result != 0 && !(result < 0 && errno == EINTR))
            return reaped(result);
        // Checked after waitpid, so a timeout of 0 still polls once.
        if (std::chrono::steady_clock::now() >= deadline)
            return WaitResult::Running;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace win

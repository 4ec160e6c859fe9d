#include "solver/FreeCores.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/ThreadManager.h"

namespace {

// The running threads of the whole machine, this one among them: the fourth
// field of loadavg ("running/total"); -1 when it cannot be read.
int RunningThreads(const std::string& procRoot)
{
    std::FILE* file = std::fopen((procRoot + "/loadavg").c_str(), "r");
    if (file == nullptr)
        return -1;
    int running = -1;
    if (std::fscanf(file, "%*f %*f %*f %d/", &running) != 1)
        running = -1;
    std::fclose(file);
    return running;
}

bool IsNumber(const char* name)
{
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    return true;
}

// Whether the task whose stat line is at path is runnable at niceness
// niceLimit or below. The command name may hold spaces and parentheses, so
// the fields are counted from the last ')': state is the first, nice the
// seventeenth after it.
bool Competes(const std::string& path, int niceLimit)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;  // the thread ended while the folder was read
    char line[1024];
    const size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = '\0';
    const char* fields = std::strrchr(line, ')');
    if (fields == nullptr)
        return false;
    char state = 0;
    int nice = 0;
    const int read =
        std::sscanf(fields + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %d", &state, &nice);
    return read == 2 && state == 'R' && nice <= niceLimit;
}

template <typename EachEntry>
bool ForEachNumberedEntry(const std::string& folder, EachEntry each)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (const dirent* entry = readdir(dir))
        if (IsNumber(entry->d_name))
            each(entry->d_name);
    closedir(dir);
    return true;
}

bool AutogroupsEnabled(const std::string& root)
{
    std::FILE* file = std::fopen((root + "/sys/kernel/sched_autogroup_enabled").c_str(), "r");
    if (file == nullptr)
        return false;
    int enabled = 0;
    const bool read = std::fscanf(file, "%d", &enabled) == 1;
    std::fclose(file);
    return read && enabled != 0;
}

struct Autogroup {
    long id = -1;  // -1: not known
    int nice = 0;
};

// A process's session group, from its "/autogroup-ID nice N" line.
Autogroup ReadAutogroup(const std::string& root, const std::string& pid)
{
    Autogroup group;
    std::FILE* file = std::fopen((root + "/" + pid + "/autogroup").c_str(), "r");
    if (file == nullptr)
        return group;
    if (std::fscanf(file, "/autogroup-%ld nice %d", &group.id, &group.nice) != 2)
        group.id = -1;
    std::fclose(file);
    return group;
}

// The niceness at or below which a process's runnable threads compete with
// this thread. With session groups the kernel shares the cores between
// groups first, so a thread of another group competes at its group's
// niceness, whatever its own: a niced build in another terminal takes as
// many cores as an unniced one.
int NiceLimit(const Autogroup& own, const Autogroup& theirs, int ownNice)
{
    if (own.id < 0 || theirs.id < 0 || own.id == theirs.id)
        return ownNice;
    return theirs.nice <= own.nice ? INT_MAX : INT_MIN;
}

}  // namespace

int CompetingThreads(const char* procRoot)
{
    errno = 0;
    const int ownNice = getpriority(PRIO_PROCESS, 0);  // this thread's, on Linux
    const std::string root = procRoot;
    const std::string self = std::to_string(getpid());
    const bool groups = AutogroupsEnabled(root);
    const Autogroup ownGroup = groups ? ReadAutogroup(root, self) : Autogroup{};
    int competing = 0;
    const bool read = ForEachNumberedEntry(root, [&](const char* pid) {
        if (self == pid)
            return;
        const int limit = NiceLimit(ownGroup, groups ? ReadAutogroup(root, pid) : Autogroup{}, ownNice);
        if (limit == INT_MIN)
            return;
        const std::string tasks = root + "/" + pid + "/task";
        ForEachNumberedEntry(
            tasks, [&](const char* tid) { competing += Competes(tasks + "/" + tid + "/stat", limit) ? 1 : 0; });
    });
    return read ? competing : -1;
}

// Other programs' threads fill the processors outside this one's affinity
// first (a pinned run's threads cannot move there, theirs can). The thread
// entries are read only when the machine's running count says the run
// would shrink: most of the time it does not, and a read costs
// milliseconds on a busy machine.
int FreeCores(int simulationThreads, const char* procRoot)
{
    const int online = std::max(1, int(sysconf(_SC_NPROCESSORS_ONLN)));
    const int own = GetCallerProcessorCount();
    const int outside = std::max(0, online - own);
    const int running = RunningThreads(procRoot);
    if (running < 0)
        return own;
    int others = std::max(0, running - simulationThreads);
    if (others > outside) {
        const int competing = CompetingThreads(procRoot);
        if (competing >= 0)
            others = competing;
    }
    // Two threads share the sweeps' work at no loss even on a full machine;
    // one alone makes the step as slow as a single-threaded run.
    return std::max(std::min(2, own), own - std::max(0, others - outside));
}

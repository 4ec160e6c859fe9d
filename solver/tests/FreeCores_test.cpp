#include "solver/FreeCores.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

int OwnCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(sysconf(_SC_NPROCESSORS_ONLN));
}

int OnlineCores()
{
    return int(sysconf(_SC_NPROCESSORS_ONLN));
}

int OwnNice()
{
    return getpriority(PRIO_PROCESS, 0);
}

// A machine of the test's own making, laid out as the kernel lays out /proc.
class FakeProc {
public:
    FakeProc()
    {
        std::string pattern = (fs::temp_directory_path() / "kvq-proc-XXXXXX").string();
        root = mkdtemp(pattern.data());
    }
    ~FakeProc() { fs::remove_all(root); }

    void LoadAverage(int running) const
    {
        std::ofstream(root + "/loadavg") << "3.50 2.00 1.00 " << running << "/900 4242\n";
    }

    // count threads of process pid, all in state with niceness nice.
    void Process(int pid, const std::string& command, int count, char state, int nice) const
    {
        for (int t = 0; t < count; ++t) {
            const fs::path task = fs::path(root) / std::to_string(pid) / "task" / std::to_string(pid + t);
            fs::create_directories(task);
            std::ofstream(task / "stat") << pid + t << " (" << command << ") " << state
                                         << " 1 1 1 0 -1 4194304 10 0 0 0 7 3 0 0 " << 20 + nice << ' ' << nice
                                         << " 1 0 123 4096 100\n";
        }
    }

    void Autogroups(bool enabled) const
    {
        fs::create_directories(fs::path(root) / "sys/kernel");
        std::ofstream(root + "/sys/kernel/sched_autogroup_enabled") << (enabled ? 1 : 0) << '\n';
    }

    void Autogroup(int pid, int id, int nice) const
    {
        std::ofstream(root + "/" + std::to_string(pid) + "/autogroup") << "/autogroup-" << id << " nice " << nice
                                                                       << '\n';
    }

    std::string root;
};

}  // namespace

// Busy threads on every core: niced ones leave the run every core it may
// use, ones at its own priority shrink it to the floor of two. Sleeping
// threads and this process's own never count; a command name with spaces
// and parentheses does not shift the fields.
TEST(FreeCores, CountsOnlyRunnableThreadsThatCompete)
{
    const int online = OnlineCores();
    const int own = OwnCores();
    const int simulationThreads = 4;
    struct Case {
        const char* what;
        char state;
        int niceAboveOwn;
        const char* command;
        int expected;
    };
    const Case cases[] = {
        {"niced busy threads", 'R', 5, "cc1plus", own},
        {"niced by one", 'R', 1, "make", own},
        {"equal priority", 'R', 0, "cc1plus", std::min(2, own)},
        {"higher priority", 'R', -3, "render", std::min(2, own)},
        {"sleeping", 'S', 0, "idle", own},
        {"odd command name", 'R', 0, "a) R (b 5", std::min(2, own)},
    };
    for (const Case& c : cases) {
        FakeProc proc;
        proc.LoadAverage(simulationThreads + online);
        proc.Process(1000, c.command, online, c.state, OwnNice() + c.niceAboveOwn);
        proc.Process(getpid(), "kindral_sim", simulationThreads, 'R', OwnNice());
        EXPECT_EQ(FreeCores(simulationThreads, proc.root.c_str()), c.expected) << c.what;
    }
}

// With session groups the kernel shares the cores between sessions first:
// another session's niced threads take cores unless the session itself is
// niced; niced threads of this run's own session yield as without groups.
TEST(FreeCores, AnotherSessionsThreadsCompeteAtItsNiceness)
{
    const int online = OnlineCores();
    const int own = OwnCores();
    const int simulationThreads = 4;
    const int ownGroup = 7;
    struct Case {
        const char* what;
        bool enabled;
        int group;
        int groupNice;
        int expected;
    };
    const Case cases[] = {
        {"another session", true, 9, 0, std::min(2, own)},
        {"another session, niced itself", true, 9, 5, own},
        {"the same session", true, ownGroup, 0, own},
        {"groups switched off", false, 9, 0, own},
    };
    for (const Case& c : cases) {
        FakeProc proc;
        proc.Autogroups(c.enabled);
        proc.LoadAverage(simulationThreads + online);
        proc.Process(1000, "cc1plus", online, 'R', OwnNice() + 5);
        proc.Autogroup(1000, c.group, c.groupNice);
        proc.Process(getpid(), "kindral_sim", simulationThreads, 'R', OwnNice());
        proc.Autogroup(getpid(), ownGroup, 0);
        EXPECT_EQ(FreeCores(simulationThreads, proc.root.c_str()), c.expected) << c.what;
    }
}

// A quiet machine is not read thread by thread; a machine whose entries
// cannot be read falls back to its running count.
TEST(FreeCores, QuietAndUnreadableMachines)
{
    const int own = OwnCores();
    FakeProc quiet;
    quiet.LoadAverage(3);
    quiet.Process(1000, "cc1plus", OnlineCores(), 'R', OwnNice());  // not read: the count says quiet
    EXPECT_EQ(FreeCores(3, quiet.root.c_str()), own);

    EXPECT_EQ(FreeCores(3, "/nonexistent-proc"), own);
    EXPECT_EQ(CompetingThreads("/nonexistent-proc"), -1);
    EXPECT_GE(CompetingThreads("/proc"), 0);
}

/*
 * Tests starting, finding, ending and waiting for programs, using real child processes. Copies of
 * sleep placed under chosen paths give processes whose name and folder the test controls; they are
 * started, polled until their executable path shows, looked up, ended and finally waited for.
 * Lookups by bare name ignore case, lookups by path do not, and the machine-wide lookup also
 * requires the program to lie inside the simulated root.
 */
#include "platform/win/Processes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/win/ProgramPath.h"
#include "platform/win/tests/SimulatedMachine.h"

namespace win {
namespace {

class ProcessesTest : public SimulatedMachine {
protected:
    static bool Holds(const std::vector<pid_t>& pids, pid_t pid)
    {
        return std::find(pids.begin(), pids.end(), pid) != pids.end();
    }
};

TEST_F(ProcessesTest, ACopyOfSleepIsFoundByNameAndPathEndedAndThenGone)
{
    const std::filesystem::path program = root / "Program Files" / "x.exe";
    // A private copy has a path that no other running sleep shares, so the lookups below cannot
    // hit a stranger's process.
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    auto pid = StartProgram({program.string(), "30"});
    ASSERT_TRUE(pid);
    // The exe link shows the new program once exec has happened.
    for (int i = 0; i < 500 && ProcessExecutable(*pid) != program.string(); ++i)
        WaitProgram(*pid, 2);
    EXPECT_TRUE(Holds(FindProcesses("X.EXE"), *pid));
    EXPECT_TRUE(Holds(FindProcesses("x.exe"), *pid));
    EXPECT_TRUE(Holds(FindProcesses(program.string()), *pid));
    EXPECT_FALSE(Holds(FindProcesses((root / "X.EXE").string()), *pid));  // a path matches exactly
    // The whole file name has to match; a leading part of it is not enough.
    EXPECT_FALSE(Holds(FindProcesses("x.ex"), *pid));
    // A timeout of 0 polls: it reports Running at once instead of waiting for the 30 seconds of
    // sleep.
    EXPECT_EQ(WaitProgram(*pid, 0), WaitResult::Running);
    ASSERT_TRUE(EndProcess(*pid));
    int status = 0;
    ASSERT_EQ(WaitProgram(*pid, 10000, &status), WaitResult::Ended);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(Holds(FindProcesses("X.EXE"), *pid));
    EXPECT_TRUE(FindProcesses("").empty());
}

// A simulated machine's programs are its own: one of the same name outside
// its folder is neither seen nor ended by the setup program.
TEST_F(ProcessesTest, OnASimulatedMachineOnlyItsOwnProgramsCount)
{
    const std::filesystem::path inside = root / "Program Files" / "host.exe";
    // This folder is a sibling whose path begins with the same text as the root, so a plain prefix
    // comparison without a separator would wrongly count it as inside.
    const std::filesystem::path outside = root.string() + "_elsewhere/host.exe";
    std::filesystem::create_directories(outside.parent_path());
    std::vector<pid_t> pids;
    for (const std::filesystem::path& program : {inside, outside}) {
        std::filesystem::copy_file("/bin/sleep", program);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        auto pid = StartProgram({program.string(), "30"});
        ASSERT_TRUE(pid);
        for (int i = 0; i < 500 && ProcessExecutable(*pid) != program.string(); ++i)
            WaitProgram(*pid, 2);
        pids.push_back(*pid);
    }
    EXPECT_TRUE(Holds(FindMachineProcesses("host.exe"), pids[0]));
    EXPECT_FALSE(Holds(FindMachineProcesses("host.exe"), pids[1]));
    EXPECT_TRUE(Holds(FindProcesses("host.exe"), pids[1]));
    for (pid_t pid : pids) {
        EndProcess(pid);
        WaitProgram(pid, 10000);
    }
    std::filesystem::remove_all(outside.parent_path());
}

TEST(Processes, AProgramStartedInItsOwnGroupLeadsIt)
{
    for (ProcessGroup group : {ProcessGroup::Inherit, ProcessGroup::Own}) {
        auto pid = StartProgram({"sleep", "30"}, {}, group);
        ASSERT_TRUE(pid);
        // A program in its own group has its pid as group id; an inheriting one stays in the group
        // of the test.
        EXPECT_EQ(getpgid(*pid), group == ProcessGroup::Own ? *pid : getpgrp());
        EndProcess(*pid);
        EXPECT_EQ(WaitProgram(*pid, 10000), WaitResult::Ended);
    }
}

TEST(Processes, ProgramSucceedsRunsAProbeQuietlyWithoutAShell)
{
    EXPECT_TRUE(ProgramSucceeds({"true"}));
    // Output on either stream does not count against the probe; the exit status decides.
    EXPECT_TRUE(ProgramSucceeds({"sh", "-c", "echo noise; echo more >&2"}));
    EXPECT_FALSE(ProgramSucceeds({"false"}));
    // A program that cannot be started counts as failed, just like one that exits with an error,
    // and so does an empty command.
    EXPECT_FALSE(ProgramSucceeds({"no-such-program-kvq", "--version"}));
    EXPECT_FALSE(ProgramSucceeds({"true > /dev/nul"}));  // one program name, not a shell line
    EXPECT_FALSE(ProgramSucceeds({}));
}

TEST(ProgramPath, IsThisTestProgram)
{
    EXPECT_EQ(std::filesystem::path(ProgramPath()).filename(), "win_tests");
    auto self = FindProcesses(ProgramPath());
    EXPECT_NE(std::find(self.begin(), self.end(), getpid()), self.end());
}

}  // namespace
}  // namespace win

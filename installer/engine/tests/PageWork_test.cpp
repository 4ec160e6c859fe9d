/*
 * Runs the work behind single installer pages and checks the calls that reach a recording UI, the
 * engine's busy and failure state, and the fate of real processes. The page tests build a
 * DialogDesc by hand and pass it to RunPageWork; the last two call InstallFiles and
 * TerminateProcessByName directly. A description has to be loaded before a page element, a control
 * variable or a file set is looked up in it. Tests that need a running program start a copy of
 * sleep under the root folder, and the fixture remembers its pid so that TearDown can end it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/tests/PayloadFixture.h"
#include "installer/engine/tests/RecordingUI.h"
#include "platform/win/Processes.h"

namespace fs = std::filesystem;

namespace {

class PageWork : public EngineMachine, public PayloadFixture {
protected:
    void TearDown() override
    {
        // Programs are ended and waited for before the base class tears down, so none still runs
        // from the root folder by then. A test may have ended its program already; the pid stays
        // in the list and is handled here again.
        for (pid_t pid : started) {
            win::EndProcess(pid);
            win::WaitProgram(pid, 2000);
        }
        EngineMachine::TearDown();
    }
    // A copy of sleep under the name, running.
    pid_t RunCopyOfSleep(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
        fs::permissions(path, fs::perms(0755));
        // The argument makes the copy exit by itself after 60 seconds, even if TearDown is not
        // reached.
        const std::optional<pid_t> pid = win::StartProgram({path.string(), "60"});
        EXPECT_TRUE(pid.has_value());
        started.push_back(*pid);
        // Until the new process has loaded the copy, its executable path may be a different one,
        // and a search by path would miss it. Polling goes on for at most 100 times 10 ms, about
        // one second.
        for (int i = 0; i < 100 && win::ProcessExecutable(*pid) != path.string(); ++i)
            usleep(10000);
        return *pid;
    }
    // True if the program ends within two seconds; one that still runs after that gives false.
    static bool Ended(pid_t pid) { return win::WaitProgram(pid, 2000) == win::WaitResult::Ended; }
    // With an element name, the description must already be loaded, because the page keeps the
    // index found in it, searched from the start. The name is copied without a length check and
    // has to fit page.Name.
    DialogDesc Page(Wini& engine, const char* name, const char* element = nullptr)
    {
        DialogDesc page;
        std::strcpy(page.Name, name);
        if (element != nullptr)
            page.Element = engine.Description().FindNext(element, -1);
        return page;
    }
    std::vector<pid_t> started;
    RecordingUI ui;
    MemoryConsole log;
};

}  // namespace

TEST_F(PageWork, ALowerCaseCopyProgressRunsNoWork)
{
    Wini engine(0, 0, 0);
    engine.SetLogConsole(&log);
    DialogDesc page = Page(engine, "copyprogress");
    EXPECT_EQ(engine.RunPageWork(0, -1, &ui, &page), 0);
    // The differently cased name leads to no work: the one UI call shows the page's items, with
    // the two numbers given to RunPageWork. The next call shows that a null UI is accepted on this
    // path too.
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"ShowPageItems(0,-1,1)"}));
    EXPECT_EQ(engine.RunPageWork(0, -1, nullptr, &page), 0);
}

TEST_F(PageWork, WithShouldUninstallZeroTheUninstallStepEndsAtOnce)
{
    Wini engine(0, 0, 0);
    // ShouldUninstall holds the name of a variable, not the answer itself. ReadControlVariables
    // picks up the name SU, and the value "0" set afterwards is what turns the uninstall step off.
    LoadDescription(engine, "<QuorvexInstallation><InstallerControlVariables><ShouldUninstall>SU</ShouldUninstall>"
                            "</InstallerControlVariables></QuorvexInstallation>");
    engine.ReadControlVariables();
    engine.SetVariable("SU", "0");
    DialogDesc page = Page(engine, "Uninstall");
    // Set beforehand so that the 0 expected below proves the step cleared the flag.
    engine.SetLastWorkFailed(1);
    engine.RunPageWork(0, -1, &ui, &page);
    EXPECT_EQ(engine.LastWorkFailed(), 0);
    EXPECT_EQ(engine.UninstallStepDone(), 1);
    EXPECT_EQ(engine.GetBusyState(), 0);
}

TEST_F(PageWork, BadFinishShowsTheSummaryUnderItsHeading)
{
    Wini engine(0, 0, 0);
    engine.Summary().Add("FAILED to Create /a");
    engine.Summary().Add("FAILED to Create /b");
    DialogDesc page = Page(engine, "BadFinish");
    engine.RunPageWork(2, -1, &ui, &page);
    // The heading comes first, then the failures in the order they were added to the summary.
    EXPECT_EQ(ui.Calls(0, {"AddDetailLine"}),
              (std::vector<std::string>{"AddDetailLine(Installation errors summary:)",
                                        "AddDetailLine(FAILED to Create /a)", "AddDetailLine(FAILED to Create /b)"}));
}

TEST_F(PageWork, ARunningTestAppHoldsThePageEachTimeItIsEntered)
{
    Wini engine(0, 0, 0);
    // The description says X.EXE while the program is x.exe, so the page is held only if the names
    // are matched without regard to case.
    LoadDescription(engine, "<QuorvexInstallation><Dialogs><Apps><TestApp>X.EXE</TestApp>"
                            "<TestApp Condition='0'>sleep</TestApp></Apps></Dialogs></QuorvexInstallation>");
    const pid_t pid = RunCopyOfSleep(root / "bin" / "x.exe");
    DialogDesc page = Page(engine, "RunningApps", "Apps");
    // Calls and busy state are reset on each pass, so the message and the state 32 must come from
    // this entry and cannot be left over from the first.
    for (int entered = 0; entered < 2; ++entered) {
        ui.calls.clear();
        engine.SetBusyState(0);
        EXPECT_EQ(engine.RunPageWork(1, 3, &ui, &page), 0);
        EXPECT_EQ(engine.GetBusyState(), 32);
        const auto details = ui.Calls(0, {"AddDetailLine"});
        EXPECT_NE(std::find(details.begin(), details.end(),
                            "AddDetailLine(The installation can not continue, because the processes listed above are "
                            "running.)"),
                  details.end());
        // The page work puts a condition on the page, and its Test gives 0 while the program runs.
        // The assertion comes first because the next line dereferences it.
        ASSERT_TRUE(page.DialogCondition);
        EXPECT_EQ(page.DialogCondition->Test(&engine, &ui), 0);
    }
    win::EndProcess(pid);
    EXPECT_TRUE(Ended(pid));
}

// A running program is written over after it is ended; one of the same
// name elsewhere runs on.
TEST_F(PageWork, InstallingOverARunningProgramEndsOnlyThatProgram)
{
    // Both programs have the same file name and differ just in their folder, so ending by name
    // alone would also hit the second one.
    const pid_t target = RunCopyOfSleep(root / "app" / "x.exe");
    const pid_t other = RunCopyOfSleep(root / "other" / "x.exe");
    const std::string description =
        "<QuorvexInstallation><ProductDesc><Fullname>Tiny</Fullname></ProductDesc><Installation><Uninstall>"
        "<InstallLogFile>" + root.string() + "/tmp/u.log</InstallLogFile>"
        "<InstallBackupFile>" + root.string() + "/tmp/u.bin</InstallBackupFile></Uninstall>"
        "<FileSet Name='S'><FN Dest='" + root.string() + "/app' Executable='1'>x.exe</FN></FileSet>"
        "</Installation></QuorvexInstallation>";
    Wini engine(0, 0, 0);
    // Zero stripes makes a payload of plain records. The payload is opened and the file sets are
    // read before InstallFiles, which needs both.
    ASSERT_EQ(Open(engine, Payload({{"x.exe", "x.exe", "new program"}}, 0)), 0);
    LoadDescription(engine, description);
    ASSERT_EQ(engine.ReadFileSets(), 0);
    engine.SetLogConsole(&log);
    EXPECT_EQ(engine.InstallFiles(nullptr), 0) << log.lines;
    EXPECT_EQ(FileBytes(root / "app" / "x.exe"), "new program");
    EXPECT_EQ(fs::status(root / "app" / "x.exe").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_TRUE(Ended(target));
    // A wait of zero milliseconds only asks for the state, and Running shows the program of the
    // same name was left alone.
    EXPECT_EQ(win::WaitProgram(other, 0), win::WaitResult::Running);
}

TEST_F(PageWork, TheServiceRoadStartsNoProgramOthersCanWrite)
{
    const fs::path program = root / "svc" / "s.exe";
    const pid_t pid = RunCopyOfSleep(program);
    // Mode 0777 lets other users write the program. With 1 as second argument,
    // TerminateProcessByName still ends the process, but logs that it does not start the file with
    // -stop.
    fs::permissions(program, fs::perms(0777));
    Wini engine(0, 0, 0);
    engine.SetLogConsole(&log);
    EXPECT_EQ(engine.TerminateProcessByName("s.exe", 1), 1);
    EXPECT_TRUE(Ended(pid));
    EXPECT_NE(log.lines.find("Not starting " + program.string() + " -stop"), std::string::npos) << log.lines;
    // Finding no process by this path covers both the ended program and a -stop run of it.
    EXPECT_TRUE(win::FindProcesses(program.string()).empty());
}

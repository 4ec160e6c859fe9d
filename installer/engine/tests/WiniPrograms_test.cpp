#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/tests/RecordingUI.h"
#include "platform/win/RegistryStore.h"

namespace fs = std::filesystem;

namespace {

// The started programs are recorder scripts: each writes its arguments, one
// a line, and the folder it runs in to "<script>.out", renamed into place
// once whole, so a reader never sees half of it.
class WiniPrograms : public EngineMachine {
protected:
    void SetUp() override
    {
        EngineMachine::SetUp();
        recorder = (root / "record er.sh").string();
        WriteFile(recorder, "#!/bin/sh\n" + std::string(pause) +
                                "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.tmp\"\n"
                                "mv \"$0.tmp\" \"$0.out\"\n");
        chmod(recorder.c_str(), 0755);
    }
    void TearDown() override
    {
        unsetenv("KVQ_OPENER");
        EngineMachine::TearDown();
    }
    // What the recorder wrote, waiting up to 10 s for a program not awaited.
    std::string Recorded(bool wait = false)
    {
        const std::string out = recorder + ".out";
        for (int i = 0; wait && i < 1000 && !fs::exists(out); ++i)
            usleep(10000);
        return FileBytes(out);
    }
    void SetPageOpener(const std::string& command)
    {
        win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
        win::RegistryValue value;
        value.type = win::RegistryType::String;
        value.text = command;
        ASSERT_EQ(store.SetValue(win::RegistryRoot::ClassesRoot, "htmlfile\\shell\\open\\command", value),
                  win::RegistryStatus::Ok);
    }

    const char* pause = "";
    std::string recorder;
    Wini engine{0, 0, 0};
    RecordingUI ui;
    MemoryConsole log;
};

class WiniSlowPrograms : public WiniPrograms {
protected:
    void SetUp() override
    {
        pause = "sleep 0.3\n";
        WiniPrograms::SetUp();
    }
};

}  // namespace

// The arguments are split by the command-line rules the uninstall string
// and the post-install actions are written in; no shell ever sees them.
TEST_F(WiniPrograms, ArgumentsAreSplitByCommandLineRulesAndNoShellRuns)
{
    const std::string pwned = (root / "pwned").string();
    const struct {
        std::string arguments;
        std::vector<std::string> argv;
    } kCases[] = {
        {"", {}},
        {"-stop", {"-stop"}},
        {"a  \"b c\" d\\\"e", {"a", "b c", "d\"e"}},
        {"-uninstall=\"C:\\x y\\log.txt\" -gui=0", {"-uninstall=C:\\x y\\log.txt", "-gui=0"}},
        {"x;touch " + pwned + " $(touch " + pwned + ") `touch " + pwned + "` | >" + pwned,
         {"x;touch", pwned, "$(touch", pwned + ")", "`touch", pwned + "`", "|", ">" + pwned}},
    };
    for (const auto& row : kCases) {
        fs::remove(recorder + ".out");
        ASSERT_EQ(engine.ShellRun(recorder.c_str(), row.arguments.c_str(), Wini::kWait, nullptr), 1) << row.arguments;
        std::string expected = fs::current_path().string() + "\n";
        for (const std::string& argument : row.argv)
            expected += argument + "\n";
        EXPECT_EQ(Recorded(), expected) << row.arguments;
    }
    EXPECT_FALSE(fs::exists(pwned));
}

TEST_F(WiniPrograms, RunsInTheFolderGivenAndTheAdministratorBitChangesNothing)
{
    fs::create_directory(root / "work folder");
    const std::string folder = (root / "work folder").string();
    ASSERT_EQ(engine.ShellRun(recorder.c_str(), "one", Wini::kWait | Wini::kRunAsAdministrator, folder.c_str()), 1);
    EXPECT_EQ(Recorded(), folder + "\none\n");
    // Without the wait bit the program runs on its own.
    fs::remove(recorder + ".out");
    ASSERT_EQ(engine.ShellRun(recorder.c_str(), "two", Wini::kRunAsAdministrator, folder.c_str()), 1);
    EXPECT_EQ(Recorded(true), folder + "\ntwo\n");
}

TEST_F(WiniPrograms, WhatCannotStartGivesZero)
{
    const std::string tooLong(4100, 'a');
    const std::string noProgram = (root / "absent.exe").string();
    const std::string notRunnable = (root / "plain.txt").string();
    WriteFile(notRunnable, "text\n");
    const struct {
        const char* path;
        const char* arguments;
    } kCases[] = {{nullptr, nullptr}, {"", "x"}, {noProgram.c_str(), nullptr}, {notRunnable.c_str(), nullptr},
                  {recorder.c_str(), tooLong.c_str()}};
    for (const auto& row : kCases) {
        EXPECT_EQ(engine.ShellRun(row.path, row.arguments, Wini::kWait, nullptr), 0) << (row.path ? row.path : "null");
        EXPECT_EQ(engine.RunAndWait(row.path, row.arguments, &ui, 10, nullptr), 0) << (row.path ? row.path : "null");
    }
    // A command that would not fit is refused, not cut and run.
    EXPECT_FALSE(fs::exists(recorder + ".out"));
    EXPECT_TRUE(ui.calls.empty());
}

TEST_F(WiniPrograms, ADocumentGoesToTheDesktopsOpenerAsOneArgument)
{
    setenv("KVQ_OPENER", recorder.c_str(), 1);
    const std::string document = (root / "read me; now.txt").string();
    // The wait bit does not hold up the opener, which may run for as long as
    // the viewer stays open.
    ASSERT_EQ(engine.ShellRun(document.c_str(), "ignored arguments", Wini::kOpenDocument | Wini::kWait, nullptr), 1);
    EXPECT_EQ(Recorded(true), fs::current_path().string() + "\n" + document + "\n");
    setenv("KVQ_OPENER", (root / "absent-opener").c_str(), 1);
    EXPECT_EQ(engine.ShellRun(document.c_str(), nullptr, Wini::kOpenDocument, nullptr), 0);
    EXPECT_EQ(engine.ShellRun(nullptr, nullptr, Wini::kOpenDocument, nullptr), 0);
}

TEST_F(WiniSlowPrograms, RunAndWaitKeepsTheFrontEndAliveUntilTheProgramEnds)
{
    ASSERT_EQ(engine.RunAndWait(recorder.c_str(), "\"a b\"", &ui, 20, nullptr), 1);
    // Whole once it returns: the program has ended.
    EXPECT_EQ(Recorded(), fs::current_path().string() + "\na b\n");
    const std::vector<std::string> progress = ui.Calls(0, {"SetOverallProgress"});
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress[0], "SetOverallProgress(0)");
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_EQ(progress[i], "SetOverallProgress(" + std::to_string(std::min<size_t>(i, 100)) + ")");
    // Without a front end it only waits.
    fs::remove(recorder + ".out");
    ASSERT_EQ(engine.RunAndWait(recorder.c_str(), nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(Recorded(), fs::current_path().string() + "\n");
}

TEST_F(WiniPrograms, TheHelpPageIsOneArgumentOfTheMachinesPageOpener)
{
    const std::string url = "http://example.org/help?a=\"1\";touch " + (root / "pwned").string() + "&b='2' c";
    LoadDescription(engine, "<QuorvexInstallation><ProductDesc><InstallHelpURL>http://example.org/help?a=&quot;1&quot;"
                            ";touch " + (root / "pwned").string() +
                                "&amp;b='2' c</InstallHelpURL></ProductDesc></QuorvexInstallation>");
    const struct {
        std::string command;
        std::string expected;
    } kCases[] = {
        // The quotes around "%1" are the command's own; the URL sits inside.
        {"\"" + recorder + "\" --new \"%1\"", "--new\n" + url + "\n"},
        {"\"" + recorder + "\" --url=%1 --last", "--url=" + url + "\n--last\n"},
        // Without "%1" the URL comes last.
        {"\"" + recorder + "\" -window", "-window\n" + url + "\n"},
    };
    for (const auto& row : kCases) {
        SetPageOpener(row.command);
        fs::remove(recorder + ".out");
        EXPECT_EQ(engine.OpenHelp(&ui), 0);
        EXPECT_EQ(Recorded(true), fs::current_path().string() + "\n" + row.expected) << row.command;
    }
    EXPECT_FALSE(fs::exists(root / "pwned"));
}

TEST_F(WiniPrograms, NoHelpPageOrNoPageOpenerStartsNothing)
{
    SetPageOpener("\"" + recorder + "\" \"%1\"");
    engine.SetLogConsole(&log);
    LoadDescription(engine, "<QuorvexInstallation><ProductDesc><Fullname>P</Fullname></ProductDesc>"
                            "</QuorvexInstallation>");
    EXPECT_EQ(engine.OpenHelp(&ui), 0);
    Wini withPage(0, 0, 0);
    withPage.SetLogConsole(&log);
    LoadDescription(withPage, "<QuorvexInstallation><ProductDesc><InstallHelpURL>http://h/</InstallHelpURL>"
                              "</ProductDesc></QuorvexInstallation>");
    // The class ".htm" names must exist as a key.
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    win::RegistryValue value;
    value.type = win::RegistryType::String;
    value.text = "nosuchclass";
    ASSERT_EQ(store.SetValue(win::RegistryRoot::ClassesRoot, ".htm", value), win::RegistryStatus::Ok);
    EXPECT_EQ(withPage.OpenHelp(&ui), 0);
    ASSERT_EQ(store.DeleteValue(win::RegistryRoot::ClassesRoot, ".htm", ""), win::RegistryStatus::Ok);
    EXPECT_EQ(withPage.OpenHelp(&ui), 0);
    EXPECT_NE(log.lines.find("WARNING: No program opens web pages here"), std::string::npos) << log.lines;
    // Nothing was started, so nothing can still be on its way.
    EXPECT_FALSE(fs::exists(recorder + ".out"));
    EXPECT_TRUE(ui.calls.empty());
}

/*
 * Runs the packed setup program through a shell, on a machine kept under one root folder, and
 * judges it by its exit status, its printed text and what it leaves on the disk. Status 0 is
 * success, 1 a refusal by the user and 255 a failure. Several tests take a snapshot of the machine
 * before a run and compare it afterwards. The uninstall launcher starts a copy of the program and
 * returns without waiting for it, so those tests wait for a named end event before they look at
 * the result.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/engine/PayloadFormat.h"
#include "installer/engine/Wini.h"
#include "installer/engine/entry/SetupCommandLine.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/tests/Shell.h"
#include "installer/engine/util/CommandLine.h"
#include "installer/engine/util/ShellWords.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/RegistryStore.h"
#include "tools/installer_pack/PayloadWriter.h"

namespace {

// The packed setup program on a fresh machine, input closed.
class Entry : public EngineMachine {
protected:
    // The graphical road's messages are asked of a display only where the
    // wizard's own tests give one.
    void SetUp() override
    {
        // Child processes inherit the environment, so clearing it here covers every run of the
        // test.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        EngineMachine::SetUp();
    }
    // The arguments go to the shell as they stand, so a caller quotes paths itself. The input is
    // at its end from the start, and the error output is folded into out, so a test sees both
    // kinds of message in one text.
    ShellResult Setup(const std::string& arguments)
    {
        return Shell("'" + std::string(SETUP_PROGRAM) + "' " + arguments + " </dev/null 2>&1");
    }
    std::filesystem::path Temp() const { return root / "tmp"; }
    // The log has a fixed name in the machine's temporary folder and is filled only by runs with
    // -debug=1.
    std::string DebugLog() const { return FileBytes(Temp() / "wininstaller.log.txt"); }
};

// Enough for paths without a single quote; ShellQuoted serves where the text may hold one.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

}  // namespace

// A round trip: the argument list is rebuilt into a single command line and parsed back, which
// works only if both sides agree on the escape character.
TEST(SetupCommandLine, GivesBackEveryValue)
{
    // Blanks, inner quotes, nothing at all, a tab, and a quote as the very last character, where
    // it could be mistaken for a closing one.
    const std::vector<std::string> values = {"plain", "with blank", "with \"quotes\" inside", "", "tab\there",
                                             "tail\""};
    // The program's own path needs the same care, or a blank in it would shift the options that
    // follow.
    std::vector<std::string> arguments = {"/path with \"blank\"/setup"};
    for (size_t i = 0; i < values.size(); ++i)
        arguments.push_back("-v" + std::to_string(i) + "=" + values[i]);
    arguments.push_back("-flag");
    // The pointers look into arguments, which must not change from here on.
    std::vector<const char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());
    CommandLine line;
    ASSERT_EQ(line.Parse(RebuildCommandLine(static_cast<int>(argv.size()), argv.data()).c_str(), kCommandLineEscape),
              CommandLine::kParsed);
    for (size_t i = 0; i < values.size(); ++i) {
        const char* value = nullptr;
        ASSERT_EQ(line.GetString(("v" + std::to_string(i)).c_str(), &value), 1) << i;
        EXPECT_EQ(value, values[i]) << i;
    }
    // Starting from 7 shows that a flag without a value is set to 0 and not merely left alone.
    int flag = 7;
    EXPECT_EQ(line.GetInt("flag", &flag), 1);
    EXPECT_EQ(flag, 0);
}

TEST_F(Entry, WithoutAdministratorRightsEveryRoadStops)
{
    // Without this registry value the program takes itself to lack administrator rights.
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    ASSERT_EQ(store.DeleteValue(win::RegistryRoot::LocalMachine, win::currentVersionKey, "ProgramFilesDir"),
              win::RegistryStatus::Ok);
    WriteFile(root / "action.log", "x\n");
    // Unattended, launcher, uninstaller copy, console and graphical. The payload path of the
    // fourth does not exist, yet the rights message comes alone, so the rights are checked before
    // a bad payload is reported.
    for (const std::string& road :
         {std::string("-auto"), "-gui=0 -uninstall=" + Quote((root / "action.log").string()),
          "-gui=0 -uninstallFile=" + Quote((root / "action.log").string()), std::string("-gui=0 -bin=/none"),
          std::string("")}) {
        const ShellResult run = Setup(road);
        EXPECT_EQ(run.status, 255) << road;
        // The graphical road, without a display, adds how to reach the text mode.
        EXPECT_EQ(run.out, std::string("This program requires administrative privileges.\n") +
                               (road.empty() ? "The graphical installer cannot open a window (no display): -gui=0 "
                                               "runs the text-mode installer.\n"
                                             : ""))
            << road;
    }
    // The launcher's two copies, of the log and of the program, were not made.
    EXPECT_FALSE(std::filesystem::exists(Temp() / "glimrauninst.log"));
    EXPECT_FALSE(std::filesystem::exists(Temp() / "glimrauninst.dll"));
    EXPECT_TRUE(std::filesystem::exists(root / "action.log"));  // the real uninstall never started
}

// A real installation needs the host program's folder on the machine.
TEST_F(Entry, UnattendedInstallation)
{
    MakeMachine(true);
    struct Case {
        const char* arguments;
        int status;
        bool banner;
    };
    // For auto its presence counts and not its value, so -auto=0 is unattended too, and it wins
    // over -gui=1. quiet drops the banner but not the verdict. The four runs share one machine, so
    // each but the first installs over the one before.
    for (const Case& c : {Case{"-auto", 0, true}, Case{"-auto=0", 0, true}, Case{"-gui=1 -auto", 0, true},
                          Case{"-auto -quiet=1", 0, false}}) {
        const ShellResult run = Setup(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << run.out;
        EXPECT_EQ(run.out.find("* Quorvex installer           *\n") != std::string::npos, c.banner) << c.arguments;
        EXPECT_NE(run.out.find("Automatic installation was successful!\n"), std::string::npos) << c.arguments;
    }
}

TEST_F(Entry, OptionsWithoutValues)
{
    // gui without a value is 0: the console asks, and the closed input ends
    // the run with an error. debug without a value leaves the log off.
    const ShellResult run = Setup("-gui -debug");
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.out.find("* Quorvex installer           *"), std::string::npos);
    EXPECT_EQ(run.out.find("Successfully created Installer debug log file"), std::string::npos);
    // Without a display the graphical road says how to reach the text mode.
    const ShellResult wizard = Setup("");
    EXPECT_EQ(wizard.status, 255);
    EXPECT_NE(wizard.out.find("-gui=0 runs the text-mode installer"), std::string::npos);
}

// The licence is agreed only by an explicit yes: Enter through its pages,
// the end of the input or a no installs nothing. An unattended run's option
// is its consent.
TEST_F(Entry, TheLicenceIsAcceptedOnlyByTheUser)
{
    MakeMachine(true);
    // Taken once the machine is complete, so a later difference comes from the setup program and
    // not from the preparation.
    const auto before = Snapshot(root);
    // Eight blank lines, enough to carry the reader past the licence pages to the question.
    const std::string pages(8, '\n');
    struct Case {
        std::string input;
        int status;
    };
    // A plain no is a decision and exits with 1. Input that ends without a yes or no is a failure
    // with 255, whether nothing, blank lines or an unknown word came before the end.
    for (const Case& c : {Case{"", 255}, Case{pages, 255}, Case{pages + "no\n", 1}, Case{pages + "maybe\n", 255}}) {
        // The input is printf's format, so it must hold no percent sign and no single quote.
        const ShellResult run = Shell("printf '" + c.input + "' | '" + std::string(SETUP_PROGRAM) + "' -gui=0 2>&1");
        EXPECT_EQ(run.status, c.status) << c.input << run.out;
        EXPECT_NE(run.out.find("Do you accept the licence terms above? (yes or no): "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("The licence was not accepted: nothing was installed.\n"), std::string::npos)
            << run.out;
        EXPECT_TRUE(Snapshot(root) == before) << c.input;
    }
    const ShellResult help = Setup("-gui=0 --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Snapshot(root) == before);
    // The opener is the command true, which shows nothing and succeeds. After the yes the input is
    // at its end, so the remaining questions are settled without a typed answer.
    const ShellResult agreed =
        Shell("printf '" + pages + "yes\n' | KVQ_OPENER=true '" + std::string(SETUP_PROGRAM) + "' -gui=0 2>&1");
    EXPECT_EQ(agreed.status, 0) << agreed.out;
    EXPECT_TRUE(std::filesystem::exists(root / "Program Files" / "Quorvex"));
    // What a console can say: no buttons, no running programs when none
    // runs, paths as the file system writes them.
    for (const char* wrong : {"click", "Show Details", "The installer has detected", "\\", "  shortcut"})
        EXPECT_EQ(agreed.out.find(wrong), std::string::npos) << wrong << "\n" << agreed.out;
    EXPECT_NE(agreed.out.find("Kindralis for 3ds Max 2015 for x64 is installed.\n"), std::string::npos);
    // The verdict follows the last question, which the user answers.
    const size_t readme = agreed.out.find("Open the readme file after the installation");
    const size_t verdict = agreed.out.find("The installation was successful.\n");
    ASSERT_NE(readme, std::string::npos) << agreed.out;
    EXPECT_GT(verdict, readme) << agreed.out;
}

// On a user's own machine the host's folder defaults to the one under the
// prefix, the plug-ins folder follows whichever the user gives, and a host
// folder that is not there stops the run before anything is copied.
TEST_F(Entry, OnAUsersMachineTheHostsFolderHasADefaultAndIsCheckedBeforeTheCopy)
{
    const std::filesystem::path home = root / "home";
    const std::string prefix = (home / "prefix").string();
    const std::string missing = "/nonexistent/folder";
    // The second case relies on this folder not being there.
    ASSERT_FALSE(std::filesystem::exists(missing));
    struct Case {
        std::string answer;  // to the host's root folder question; empty: its default
        bool made;           // the host's folder made before the run
        int status;
        std::string said;
    };
    const std::string plugins = "plugins destination folder: [";
    // The first two have no host folder, so the run stops with its path in the message. The last
    // two differ in the answer: a blank one gives the default under the prefix, the other moves
    // the plug-ins folder along with it.
    for (const Case& c : {Case{"", false, 255, "MAXROOT: " + prefix + "/opt/Host does not exist\n"},
                          Case{missing, false, 255, "MAXROOT: " + missing + " does not exist\n"},
                          Case{"", true, 0, plugins + prefix + "/opt/Host/plugins]:"},
                          Case{prefix + "/Elsewhere", true, 0, plugins + prefix + "/Elsewhere/plugins]:"}}) {
        const std::string host = c.answer.empty() ? prefix + "/opt/Host" : c.answer;
        // A case that installs leaves files under home, so every case starts from an empty one.
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        if (c.made)
            std::filesystem::create_directories(host);
        // KVQ_SYSTEM_ROOT is removed so that the program works on HOME and the prefix instead of
        // the test machine, and the XDG variables so that they cannot point out of home. The input
        // is eight blank lines, the yes and the answer; with an empty answer its line is blank and
        // takes the default.
        const ShellResult run = Shell(
            "printf '" + std::string(8, '\n') + "yes\\n" + c.answer +
            "\\n' | env -u KVQ_SYSTEM_ROOT -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME=" + ShellQuoted(home.string()) +
            " KVQ_OPENER=true " + ShellQuoted(SETUP_PROGRAM) + " -gui=0 -prefix=" + ShellQuoted(prefix) + " 2>&1");
        EXPECT_EQ(run.status, c.status) << c.answer << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << c.answer << run.out;
        // The part in the host's folder and the product's own folder appear together or not at
        // all.
        EXPECT_EQ(std::filesystem::exists(host + "/plugins/libkindral2.so"), c.status == 0) << c.answer;
        EXPECT_EQ(std::filesystem::exists(prefix + "/opt/Quorvex"), c.status == 0) << c.answer;
    }
    // The program reports the folder as missing and does not create it.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// The registered uninstall command is a shell command: pasted into sh, with
// -gui=0 and a yes at the terminal, it removes what the installation added,
// from a folder whose name holds blanks, quotes and a dollar.
TEST_F(Entry, TheRegisteredUninstallCommandRunsInAShell)
{
    MakeMachine(true);
    const auto before = Snapshot(root);
    // The single quote, the double quotes, the blanks and the dollar each break a different way of
    // quoting. $HOME must stay as written and not become a path.
    const std::filesystem::path folder = root / "Program Files" / "It's \"Kindralis\" $HOME";
    // This engine opens no payload: it only turns two variables into an answers file for the real
    // run.
    Wini writer(0, 0, 0);
    writer.SetVariable("CUSTOMIZE", "0");
    writer.SetVariable("KVQROOT", folder.c_str());
    const std::string answers = (Temp() / "answers.xml").string();
    ASSERT_EQ(writer.WriteAnswersFile(answers.c_str()), 0);
    ShellResult run = Shell("KVQ_OPENER=true '" + std::string(SETUP_PROGRAM) + "' -configFile=" + Quote(answers) +
                            " </dev/null 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(std::filesystem::exists(folder / "uninstall" / "installer.exe"));
    win::RegistryValue command;
    ASSERT_EQ(win::RegistryStore::OfCurrentRoot().GetValue(win::RegistryRoot::LocalMachine,
                                                           std::string(win::uninstallKey) +
                                                               "\\Kindralis for 3ds Max 2015 for x64",
                                                           "UninstallString", &command),
              win::RegistryStatus::Ok);
    // Split as the shell would do it, the first word must be the whole program path, blanks and
    // quotes included.
    EXPECT_EQ(SplitShellWords(command.text).at(0), (folder / "uninstall" / "installer.exe").string()) << command.text;
    // The answers were written after the first snapshot and would spoil the last comparison.
    std::filesystem::remove(answers);

    // No: nothing is removed, and the run is a cancelled one.
    auto end = win::NamedEventWaiter::Create("GlimraUninstallerEnd");
    const auto installed = Snapshot(root);
    // The whole command is quoted once for the outer shell; the inner sh then splits it by the
    // rules that apply when a user pastes it.
    run = Shell("printf 'no\\n' | sh -c " + ShellQuoted(command.text + " -gui=0") + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;  // the launcher handed over
    // The launcher has returned while its copy may still be working, so the machine is compared
    // only after the end event.
    ASSERT_TRUE(end->Wait(20000));
    EXPECT_TRUE(Snapshot(root) == installed);
    run = Shell("printf 'yes\\n' | sh -c " + ShellQuoted(command.text + " -gui=0") + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(end->Wait(20000));
    EXPECT_TRUE(Snapshot(root) == before);
}

// The uninstaller's copy at the terminal asks first: no is a cancelled run,
// the end of the input a failed one, yes removes the installation.
TEST_F(Entry, TheUninstallerAsksAndExitsWithTheDocumentedCodes)
{
    MakeMachine(true);
    const auto before = Snapshot(root);
    ShellResult run = Shell("KVQ_OPENER=true '" + std::string(SETUP_PROGRAM) + "' -auto </dev/null 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    std::filesystem::remove(root / "config.xml");  // the answers left for the next machine
    char log[1560];
    Wini probe(0, 0, 0);
    // The path of the installed action log also leads to the uninstaller, since the installed
    // program lies in the same folder.
    ASSERT_EQ(probe.GetActionLogPath("Kindralis for 3ds Max 2015 for x64", log, sizeof log), 1);
    const std::filesystem::path uninstaller = std::filesystem::path(log).parent_path() / "installer.exe";
    const std::string copy = (Temp() / "copy.log").string();
    const auto installed = Snapshot(root);
    struct Case {
        const char* input;
        int status;
        const char* said;
    };
    // The yes comes last, because it removes the installation the other two need.
    for (const Case& c : {Case{"no\\n", 1, "Nothing was uninstalled.\n"},
                          Case{"", 255, "The uninstallation can not continue!\nNothing was uninstalled.\n"},
                          Case{"yes\\n", 0, "The uninstall process has finished successfully."}}) {
        // The uninstaller may delete the log it is given, so each case gets a fresh copy and the
        // installed log is not the one at stake.
        std::filesystem::copy_file(log, copy, std::filesystem::copy_options::overwrite_existing);
        run = Shell("printf '" + std::string(c.input) + "' | " + ShellQuoted(uninstaller.string()) +
                    " -uninstallFile=" + ShellQuoted(copy) + " -gui=0 2>&1");
        EXPECT_EQ(run.status, c.status) << c.input << run.out;
        EXPECT_NE(run.out.find("Uninstall now? (yes or no): "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        // After the yes the machine is compared with its state before the installation instead.
        if (c.status != 0) {
            EXPECT_TRUE(Snapshot(root) == installed) << c.input;
        }
    }
    EXPECT_TRUE(Snapshot(root) == before);
}

// Without a display the launcher does not hand over to a copy whose window
// could not open: it says so and fails; nothing is copied.
TEST_F(Entry, TheLauncherWithoutADisplaySaysSo)
{
    WriteFile(root / "action.log", std::string(INSTALL_XML) + "\r\n");
    // There is no -gui=0 here, so the copy would have to open a window.
    const ShellResult run = Setup("-uninstall=" + Quote((root / "action.log").string()));
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.out.find("-gui=0"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(Temp() / "glimrauninst.dll"));
}

TEST_F(Entry, AnswersFiles)
{
    MakeMachine(true);
    Wini writer(0, 0, 0);
    writer.SetVariable("CUSTOMIZE", "0");
    const std::string answers = (root / "answers file.xml").string();
    ASSERT_EQ(writer.WriteAnswersFile(answers.c_str()), 0);
    // An answers file makes the run unattended and quiet by itself: -gui=1 changes nothing, and
    // only the verdict is printed.
    ShellResult run = Setup("-configFile=" + Quote(answers) + " -gui=1");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Automatic installation was successful!\n");  // quiet
    // An explicit -quiet=0 outweighs the quiet that the answers file brings.
    run = Setup("-configFile=" + Quote(answers) + " -quiet=0");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("* Quorvex installer           *"), std::string::npos);

    const std::string missing = (root / "missing.xml").string();
    run = Setup("-configFile=" + Quote(missing));
    EXPECT_EQ(run.status, 255);
    // Two lines: the message for the user, then the path with the system's own reason. Comparing
    // the whole output shows that no banner or other text comes with them.
    EXPECT_EQ(run.out, "The file \"" + missing + "\" does not exist! Please specify existing file!\n" + missing +
                           ": No such file or directory\n");
    // This is well-formed XML, so it is the missing DefValues element that gets it refused.
    WriteFile(root / "plain.xml", "<Other/>");
    run = Setup("-configFile=" + Quote((root / "plain.xml").string()));
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "The file \"" + (root / "plain.xml").string() +
                           "\" is not a propper XML installation config file. The installation can not continue!\n" +
                           (root / "plain.xml").string() + ": no DefValues element\n");
}

TEST_F(Entry, APayloadFileThatCannotBeRead)
{
    WriteFile(root / "broken.bin", "not a payload");
    const ShellResult run = Setup("-gui=0 -debug=1 -bin=" + Quote((root / "broken.bin").string()));
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.out.find("The installer failed to initialize with the supplied binary file!\n"), std::string::npos);
    // The log holds the negative result itself, where the exit status shows just 255.
    EXPECT_NE(DebugLog().find("Installation finished (res=-"), std::string::npos);
    // The same payload as a file installs like the program's own.
    MakeMachine(true);
    EXPECT_EQ(Setup("-auto -bin=" + Quote(std::string(SETUP_PROGRAM) + ".bin")).status, 0);
}

TEST_F(Entry, TheLauncherHandsTheUninstallToItsCopy)
{
    // An action log naming the shipped description as the installed one.
    WriteFile(root / "action.log", std::string(INSTALL_XML) + "\r\n");
    // Both waiters exist before the launcher starts, so neither signal can come too early to be
    // seen.
    auto start = win::NamedEventWaiter::Create("GlimraUninstallerStart");
    auto end = win::NamedEventWaiter::Create("GlimraUninstallerEnd");
    ASSERT_TRUE(start && end);
    const ShellResult run =
        Setup("-gui=0 -debug=1 -uninstall=" + Quote((root / "action.log").string()) + " -uninstallApp='My App'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(start->Wait(20000));
    EXPECT_TRUE(end->Wait(20000));
    const std::string temp = Temp().string();
    // The copy is the whole program under another name, and it needs the execute permission to be
    // started.
    EXPECT_EQ(FileBytes(Temp() / "glimrauninst.dll"), FileBytes(SETUP_PROGRAM));
    EXPECT_EQ(std::filesystem::status(Temp() / "glimrauninst.dll").permissions(),
              std::filesystem::status(SETUP_PROGRAM).permissions());
    // debug: the uninstaller copy keeps its action log.
    EXPECT_EQ(FileBytes(Temp() / "glimrauninst.log"), FileBytes(root / "action.log"));
    const std::string log = DebugLog();
    // The launcher turns -uninstall into -uninstallFile with the path of the copied log, puts the
    // paths and the application name in double quotes and passes gui and debug on.
    EXPECT_NE(log.find("Calling uninstaller process. Command line: \"" + temp + "/glimrauninst.dll\" -uninstallFile=\"" +
                       temp + "/glimrauninst.log\" -uninstallApp=\"My App\" -gui=0 -debug=1\r\n"),
              std::string::npos)
        << log;
    // The same log also holds the line of the real uninstall, which runs in the copy.
    EXPECT_NE(log.find("Real uninstall\r\n"), std::string::npos);
    // The folder holds a program that is about to be run, so it is open to its owner alone, mode
    // 0700.
    EXPECT_EQ(std::filesystem::status(Temp()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(Entry, TheUninstallersCopyLeavesNothingInTheTemporaryFolder)
{
    WriteFile(root / "action.log", std::string(INSTALL_XML) + "\r\n");
    auto end = win::NamedEventWaiter::Create("GlimraUninstallerEnd");
    ASSERT_TRUE(end);
    // Without -debug, unlike in the test above, neither the copied program nor the copied log may
    // stay.
    const ShellResult run = Setup("-gui=0 -uninstall=" + Quote((root / "action.log").string()));
    EXPECT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(end->Wait(20000));
    // The path in the message is read only when the check fails, and then the folder has an entry
    // to name.
    EXPECT_TRUE(std::filesystem::is_empty(Temp())) << std::filesystem::directory_iterator(Temp())->path();
    // Only the copy of the log goes; the one named on the command line stays.
    EXPECT_TRUE(std::filesystem::exists(root / "action.log"));
}

TEST_F(Entry, ALauncherCommandLineThatDoesNotFitIsAFailure)
{
    WriteFile(root / "action.log", "x\n");
    // Started by a short name beside the machine: the program's own line is
    // cut at 4096 bytes too, so a long checkout path would shorten the
    // application name until the uninstaller's line fits.
    const std::filesystem::path program = root / "s";
    std::filesystem::create_symlink(SETUP_PROGRAM, program);
    auto end = win::NamedEventWaiter::Create("GlimraUninstallerEnd");
    // The line for the copy needs the 4000 letters, 87 characters of fixed text and the temporary
    // folder's path twice, which together pass 4096.
    const ShellResult run = Shell(Quote(program.string()) + " -gui=0 -debug=1 -uninstall=" +
                                  Quote((root / "action.log").string()) + " -uninstallApp=" + std::string(4000, 'a') +
                                  " </dev/null 2>&1");
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(end->Wait(1000));  // the launcher's own failure is signalled
    EXPECT_NE(DebugLog().find("ERROR: The uninstaller's command line does not fit in 4096 bytes. Exiting!"),
              std::string::npos);
}

TEST_F(Entry, ARealUninstallThatFailsExitsWithAnError)
{
    // An empty log gives the uninstall nothing to work from.
    WriteFile(root / "copy.log", "");
    const ShellResult run = Setup("-gui=0 -uninstallFile=" + Quote((root / "copy.log").string()));
    EXPECT_EQ(run.status, 255);
    EXPECT_FALSE(std::filesystem::exists(root / "copy.log"));  // deleted without debug
    EXPECT_TRUE(std::filesystem::exists(SETUP_PROGRAM));  // not the launcher's copy: kept
}

TEST_F(Entry, RefusesToRunWithOneFlippedPayloadByte)
{
    std::string packed = FileBytes(SETUP_PROGRAM);
    // The payload follows the bare program, so this index lies 100 bytes into it; a single changed
    // bit has to be enough.
    packed[FileBytes(UNPACKED_PROGRAM).size() + 100] ^= 1;
    const std::filesystem::path copy = root / "kindralis-setup";
    WriteFile(copy, packed);
    // The new file needs the execute permission before the shell can start it.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    const ShellResult run = Shell("'" + copy.string() + "' -auto </dev/null 2>&1");
    EXPECT_EQ(run.status, 255);
    // This is the whole output, so the check stops the run before the banner that -auto would
    // print.
    EXPECT_EQ(run.out, "The checksum of the installer doesn't match. This could indicate a broken download.\n"
                       "Please, try downloading again!\n");
}

TEST_F(Entry, AConsoleInstallationOpensItsDocumentsAndLeavesItsAnswersForTheNextMachine)
{
    MakeMachine(true);
    // The program in a folder of its own, beside another installation's
    // answers: its own go into the machine's folder.
    const std::filesystem::path folder = root / "setup";
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / "kindralis-setup";
    std::error_code linked;
    // A hard link spares a copy of the program and, unlike a symbolic link, has its real path in
    // this folder. It cannot cross file systems, hence the copy as a second way.
    std::filesystem::create_hard_link(SETUP_PROGRAM, program, linked);
    if (linked)
        std::filesystem::copy_file(SETUP_PROGRAM, program);
    const std::filesystem::path opened = root / "opened.txt";
    // This opener appends the document it is given as one line to a file, so the test can see what
    // was opened.
    WriteFile(root / "opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    std::filesystem::permissions(root / "opener.sh", std::filesystem::perms(0755));
    auto run = [&](const std::string& arguments) {
        return Shell("KVQ_OPENER=" + Quote((root / "opener.sh").string()) + " " + Quote(program.string()) + " " +
                     arguments + " </dev/null 2>&1");
    };
    // The file has the name the program's own answers would get, and its text must come through
    // the run unchanged.
    WriteFile(folder / "config.xml", "another installation's answers");
    ShellResult result = run("-auto");
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(FileBytes(folder / "config.xml"), "another installation's answers");
    const std::filesystem::path config = root / "config.xml";
    ASSERT_TRUE(std::filesystem::exists(config)) << result.out;
    // The run tells the user which option repeats the installation on another machine, with the
    // path in quotes.
    EXPECT_NE(result.out.find(" -configFile=\"" + config.string() +
                              "\"\n(and -ignoreErrors=1 for an installation that goes on past a file it cannot "
                              "install)\n"),
              std::string::npos)
        << result.out;
    // The opener is not waited for: both documents arrive, in either order.
    std::string documents;
    // Up to 200 looks 50 ms apart, ten seconds in all, until both lines are there.
    for (int i = 0; i < 200 && std::count(documents.begin(), documents.end(), '\n') < 2; ++i) {
        usleep(50000);
        documents = FileBytes(opened);
    }
    EXPECT_NE(documents.find("/docs/readme.rtf\n"), std::string::npos) << documents;
    EXPECT_NE(documents.find("/docs/kindralis_changelog.txt\n"), std::string::npos) << documents;

    // What the installation wrote, by path.
    char logPath[1560] = {};
    ASSERT_TRUE(win::RegistryStore::OfCurrentRoot().KeyExists(win::RegistryRoot::LocalMachine, win::uninstallKey) ==
                win::RegistryStatus::Ok);
    Wini probe(0, 0, 0);
    ASSERT_EQ(probe.GetActionLogPath("Kindralis for 3ds Max 2015 for x64", logPath, sizeof logPath), 1);
    std::string installedLog = logPath;
    // The path may hold backslashes, which the file functions used here would take as part of a
    // name.
    std::replace(installedLog.begin(), installedLog.end(), '\\', '/');
    // Cuts each record from FILE and its tab up to the carriage return and skips the other
    // records, so that two installations can be compared by the files they wrote and their order.
    auto fileLines = [](const std::string& log) {
        std::vector<std::string> lines;
        for (size_t at = log.find("FILE\t"); at != std::string::npos; at = log.find("FILE\t", at + 1))
            lines.push_back(log.substr(at, log.find('\r', at) - at));
        return lines;
    };
    const std::vector<std::string> first = fileLines(FileBytes(installedLog));
    // Two empty lists would be equal too, so the first must have real content.
    ASSERT_GT(first.size(), 10u);

    // Uninstalled, then installed again from the answers, which writes none.
    {
        // This uninstall runs inside the test, without launcher or copy. The action log takes the
        // place of the payload file, and the description is loaded from it before the replay. The
        // block ends the engine's life before the next installation starts.
        Wini remover(0, 0, 0);
        ASSERT_EQ(remover.OpenPayload(logPath, 0, Installer::kUninstallFlag), 0);
        remover.LoadDescriptionFromActionLog(nullptr);
        EXPECT_EQ(remover.ReplayUninstall(nullptr, nullptr), 0);
        EXPECT_EQ(remover.UnregisterApplication("Kindralis for 3ds Max 2015 for x64"), 1);
        remover.ReleaseRunResources();
    }
    // With the old log gone, the one read below must come from the second installation.
    ASSERT_FALSE(std::filesystem::exists(installedLog));
    // The answers lose the name config.xml, so that the last check can tell whether the second run
    // wrote a file of its own.
    std::filesystem::rename(config, root / "answers.xml");
    result = run("-configFile=" + Quote((root / "answers.xml").string()));
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(fileLines(FileBytes(installedLog)), first);
    EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(Entry, EveryRefusedInputSaysWhy)
{
    const std::string folder = root.string();
    const std::string fifo = folder + "/fifo";
    // Opening a pipe for reading blocks while nobody writes to it, so the program has to look at
    // the file's type first or the test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(root / "short.bin", "not a payload");
    WriteFile(root / "empty.xml", "");
    WriteFile(root / "prose.xml", "\nnot an answers file\n");
    WriteFile(root / "cut.xml", "<DefValues>\n<Value Name='A'>\n");
    // Each refusal has two lines: this general one, or the one for answers files, and then the
    // path with the exact reason.
    const std::string bin = "The installer failed to initialize with the supplied binary file!\n";
    auto answers = [](const std::string& path) {
        return "The file \"" + path + "\" is not a propper XML installation config file. The installation can not "
                                      "continue!\n";
    };
    struct Case {
        std::string arguments;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"-gui=0 -bin=" + folder + "/none", bin + "-bin=" + folder + "/none: No such file or directory\n"},
        {"-gui=0 -bin=" + fifo, bin + "-bin=" + fifo + ": not a regular file\n"},
        {"-gui=0 -bin=" + folder, bin + "-bin=" + folder + ": not a regular file\n"},
        {"-gui=0 -bin=" + folder + "/short.bin", bin + "-bin=" + folder + "/short.bin: too short to be a payload\n"},
        {"-configFile=" + fifo, answers(fifo) + fifo + ": not a regular file\n"},
        {"-configFile=" + folder + "/empty.xml", answers(folder + "/empty.xml") + folder + "/empty.xml: line 1: not XML\n"},
        {"-configFile=" + folder + "/prose.xml",
         answers(folder + "/prose.xml") + folder + "/prose.xml: line 2: not XML\n"},
        {"-configFile=" + folder + "/cut.xml",
         answers(folder + "/cut.xml") + folder + "/cut.xml: line 2: ends inside an element\n"},
    };
    for (const Case& c : cases) {
        const ShellResult run = Setup(c.arguments);
        EXPECT_EQ(run.status, 255) << c.arguments;
        EXPECT_EQ(run.out, c.out) << c.arguments;
    }
    // Nothing was installed.
    EXPECT_FALSE(std::filesystem::exists(root / "Program Files" / "Quorvex"));
}

// A payload whose trailer matches it, but whose records are damaged or
// whose description is none, says which.
TEST_F(Entry, ADamagedPayloadWithAValidTrailerSaysWhy)
{
    MakeMachine(true);
    const std::string program = FileBytes(UNPACKED_PROGRAM);
    std::string description;
    ReadShippedDescription(description);
    // Builds a payload of two records, damages the second if asked, joins it to the bare program
    // and runs the result. The damage is done before SelfCarryingProgram seals the file, so the
    // trailer matches and the fault comes to light only when the records are read.
    auto packed = [&](const std::string& xml, bool damaged) {
        // The readme goes first to make the description record 2, the number the message has to
        // give.
        std::string archive = Payload({{"readme.rtf", "readme.rtf", std::string(5000, 'r')},
                                       {"install.xml", "install.xml", xml}},
                                      0);
        if (damaged) {
            constexpr size_t kRecordHeader = sizeof(RECORDHEADER);
            uint32_t firstStored = 0;
            // The stored size of the first record is read as four bytes from offset 8 of its
            // header; memcpy works whatever the alignment.
            std::memcpy(&firstStored, archive.data() + payload::kOuterHeaderSize + 8, 4);
            // Before the second record's data lie the outer header, the first record's header and
            // data, and the second record's own header.
            const size_t secondData = payload::kOuterHeaderSize + 2 * kRecordHeader + firstStored;
            // Ten bytes, 2 to 11, are changed; the first two of the data stay as they are.
            for (size_t i = 2; i < 12; ++i)
                archive[secondData + i] ^= 0x5a;
        }
        std::string error;
        const std::string bytes = SelfCarryingProgram(program, archive, &error);
        EXPECT_TRUE(error.empty()) << error;
        const std::filesystem::path path = root / "setup";
        std::filesystem::remove(path);
        WriteFile(path, bytes);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return Shell(Quote(path.string()) + " -auto </dev/null 2>&1");
    };
    const std::string self = (root / "setup").string();
    struct Case {
        std::string xml;
        bool damaged;
        std::string reason;
    };
    for (const Case& c : {Case{description, true, "payload record 2 does not inflate"},
                          Case{"", false, "install.xml: line 1: not XML"},
                          Case{"\n\nno description", false, "install.xml: line 3: not XML"},
                          Case{"<QuorvexInstallation>", false, "install.xml: line 1: ends inside an element"},
                          Case{"<Other/>", false, "install.xml: no ProductDesc element"}}) {
        const ShellResult run = packed(c.xml, c.damaged);
        EXPECT_EQ(run.status, 255) << c.reason;
        EXPECT_NE(run.out.find(c.reason + "\n"), std::string::npos) << run.out;
    }
    EXPECT_FALSE(std::filesystem::exists(root / "Program Files" / "Quorvex"));
}

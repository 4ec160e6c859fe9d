/*
 * Covers the actions around an installation: the PostInstall and PreUninstall lists of a
 * description, and the answers file that a text mode run leaves behind. Tests about which program
 * is started, and how, use an engine that records ShellRun calls. Tests about waiting, copying and
 * saving use the real engine with scripts and files under the root folder. In the list tests the
 * description is loaded first and variables are set before the list runs, because conditions and
 * bracketed names are worked out from them at that point.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/tests/RecordingUI.h"
#include "installer/engine/util/PXML.h"

namespace fs = std::filesystem;

namespace {

// The engine with its programs written down instead of started.
class RecordingWini : public Wini {
public:
    RecordingWini() : Wini(0, 0, 0) {}
    int ShellRun(const char* path, const char* arguments, int flags, const char* folder) override
    {
        runs.push_back(std::string(path) + "|" + (arguments != nullptr ? arguments : "<none>") + "|" +
                       std::to_string(flags) + "|" + (folder != nullptr ? folder : "<none>"));
        return 1;
    }
    std::vector<std::string> runs;
};

class PostInstallActions : public EngineMachine {
protected:
    // The first line and the execute permission let the file be started directly as a program.
    void WriteScript(const fs::path& path, const std::string& body)
    {
        WriteFile(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
    }
    RecordingUI ui;
};

}  // namespace

TEST_F(PostInstallActions, TheShippedListOpensTheReadmeThenTheChangeLog)
{
    RecordingWini engine;
    std::string xml;
    ASSERT_NO_FATAL_FAILURE(ReadShippedDescription(xml));
    LoadDescription(engine, xml);
    engine.ReadControlVariables();
    engine.ReadDefaultValues(engine.Description());
    // Set after the defaults are read, so that this folder is the one in force.
    engine.SetVariable("KVQROOT", "/opt/kvq");
    EXPECT_EQ(engine.RunActionList(&ui, "PostInstall"), 0);
    // The variable is filled in and the backslashes from the description reach ShellRun unchanged.
    EXPECT_EQ(engine.runs, (std::vector<std::string>{"/opt/kvq\\docs\\readme.rtf|<none>|1|<none>",
                                                     "/opt/kvq\\docs\\kindralis_changelog.txt|<none>|1|<none>"}));
    // Unticked, nothing opens.
    engine.runs.clear();
    engine.SetVariable("OPEN_README", "0");
    engine.SetVariable("OPEN_CHANGELOG", "0");
    engine.RunActionList(&ui, "PostInstall");
    EXPECT_TRUE(engine.runs.empty());
}

TEST_F(PostInstallActions, FlagsAreBitsAndOnlyOneWaits)
{
    RecordingWini engine;
    // One entry for each rule: an element that is not an action, a condition that is false because
    // A is 1, and a RunProgram without a path all start nothing.
    LoadDescription(engine, "<R><PostInstall><RunProgram Wait='1' AsRoot='1' Arguments='[A] b'>/bin/p</RunProgram>"
                            "<RunProgram Wait='true'>/bin/q</RunProgram><OpenDocument Wait='1'>/d//x.txt</OpenDocument>"
                            "<Other>/bin/r</Other><RunProgram Condition='[A]==2'>/bin/s</RunProgram>"
                            "<RunProgram/></PostInstall></R>");
    engine.SetVariable("A", "1");
    engine.RunActionList(&ui, "PostInstall");
    // The flags add up: 1 for a document, 2 for waiting, 4 for root. So the first program gets 2 +
    // 4 = 6 and the document 1 + 2 = 3, while Wait='true' counts as not waiting and gives 0. The
    // doubled slash in the document's path is reduced to one.
    EXPECT_EQ(engine.runs, (std::vector<std::string>{"/bin/p|1 b|6|<none>", "/bin/q||0|<none>",
                                                     "/d/x.txt|<none>|3|<none>"}));
}

TEST_F(PostInstallActions, WaitingMeansTheProgramHasEnded)
{
    const fs::path script = root / "slow.sh";
    // The mark is made a second after the start, so it exists right after the list has run only if
    // the engine waited.
    WriteScript(script, "sleep 1; touch \"$1\"\n");
    const struct {
        const char* attributes;
        bool waited;
    } cases[] = {{"Wait='1'", true}, {"Wait='1' AsRoot='1'", true}, {"Wait='true'", false}, {"", false}};
    int n = 0;
    for (const auto& c : cases) {
        Wini engine(0, 0, 0);
        // The count starts at 1, so the two cases without waiting, third and fourth, make mark3
        // and mark4. The closing loop gives these up to 200 times 50 ms, ten seconds, to appear.
        const fs::path mark = root / ("mark" + std::to_string(++n));
        // The mark's path is quoted inside the attribute so that it reaches the script as one
        // argument.
        LoadDescription(engine, "<R><PostInstall><RunProgram " + std::string(c.attributes) + " Arguments='\"" +
                                    mark.string() + "\"'>" + script.string() + "</RunProgram></PostInstall></R>");
        engine.RunActionList(&ui, "PostInstall");
        EXPECT_EQ(fs::exists(mark), c.waited) << c.attributes;
    }
    // The programs not waited for end before the machine goes.
    for (int i = 0; i < 200 && !(fs::exists(root / "mark3") && fs::exists(root / "mark4")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(PostInstallActions, CopyFileNeedsADestination)
{
    WriteFile(root / "a.txt", "a");
    Wini engine(0, 0, 0);
    // The first CopyFile has no Dest and is passed over without failing the list; the second
    // copies despite the doubled slash.
    LoadDescription(engine, "<R><PreUninstall><CopyFile>" + root.string() + "/a.txt</CopyFile><CopyFile Dest='" +
                                root.string() + "//b.txt'>" + root.string() + "/a.txt</CopyFile></PreUninstall></R>");
    EXPECT_EQ(engine.RunPreUninstallActions(&ui), 0);
    EXPECT_EQ(FileBytes(root / "b.txt"), "a");
    // Removed so that a second run of the list would show by bringing the file back.
    fs::remove(root / "b.txt");
    EXPECT_EQ(engine.RunPreUninstallActions(&ui), 0);  // once per engine
    EXPECT_FALSE(fs::exists(root / "b.txt"));
    EXPECT_TRUE(ui.calls.empty());
}

TEST_F(PostInstallActions, ATextModeRunLeavesItsAnswersInTheInstallersFolder)
{
    const std::string folder = root.string() + "/";
    const std::string file = folder + "config.xml";
    {
        Wini engine(0, 0, 0);
        engine.SetInstallerDir(folder.c_str());
        engine.SetVariable("KVQROOT", "/opt/kvq");
        MemoryConsole log;
        engine.SetLogConsole(&log);
        // An older file is in the way, and the answers must replace it, as loading it below
        // proves.
        WriteFile(file, "an older one");
        EXPECT_EQ(engine.RunPostInstall(&ui), 0);
        // The messages name the full path, built from the installer's folder, and the argument for
        // repeating the installation with it.
        EXPECT_EQ(ui.Calls(0, {"AddDetailLine"}),
                  (std::vector<std::string>{
                      "AddDetailLine(Successfully created configuration file:\n\t\"" + file + "\")",
                      "AddDetailLine(You can use the file to automatically install the same product on different "
                      "machine with the same settings, by running the installer with the following arguments:)",
                      "AddDetailLine( -configFile=\"" + file + "\")",
                      "AddDetailLine((and -ignoreErrors=1 for an installation that goes on past a file it cannot "
                      "install))"}));
        PXML answers;
        ASSERT_EQ(answers.LoadFile(file.c_str()), 0);
        const int value = answers.FindNext("Value", -1);
        // Stops here if there is no Value element, since the index is used right below.
        ASSERT_GE(value, 0);
        EXPECT_STREQ(answers.GetAttribute(value, "Name"), "KVQROOT");
        EXPECT_STREQ(answers.At(value)->value, "/opt/kvq");
        // The log could not be brought up to date (there is none): said, and the step went on.
        EXPECT_NE(log.lines.find("ERROR: Obtaining actionlog filename"), std::string::npos) << log.lines;
        // A second visit of the page does nothing.
        fs::remove(file);
        // File and calls are cleared first, so anything found afterwards would come from the
        // second visit.
        ui.calls.clear();
        EXPECT_EQ(engine.RunPostInstall(&ui), 0);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(ui.calls.empty());
    }
    // The wizard, or a run from an answers file, writes none.
    Wini wizard(0, 1, 0);
    wizard.SetInstallerDir(folder.c_str());
    // The graphical setting goes with the wizard case, which must neither write the file nor add
    // lines to the UI.
    wizard.SetGraphical(1);
    wizard.RunPostInstall(&ui);
    Wini answered(0, 0, 0);
    answered.SetInstallerDir(folder.c_str());
    // This file is not created by the test; naming it is enough for the engine to write no answers
    // of its own.
    answered.SetConfigFile((root / "answers.xml").c_str());
    answered.RunPostInstall(&ui);
    // One check serves both engines, as they share the folder and the earlier file was already
    // removed.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(ui.calls.empty());
}

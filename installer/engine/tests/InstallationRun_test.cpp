/*
 * Runs RunInstallation from start to end against small descriptions packed into a payload, with a
 * recording front end and a console kept in memory. The run reads the description section by
 * section, looks for a previous installation, sets the default values and then hands over to the
 * front end, whose result becomes its own. Tests tell how far it got from the log lines, the
 * return value and whether the front end's Run was called. Anything that steers a run, such as the
 * answers file or runBody, has to be set before it starts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "installer/engine/InstallationRun.h"
#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/tests/PayloadFixture.h"
#include "installer/engine/tests/RecordingUI.h"
#include "installer/engine/util/Utf8Files.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/RegistryStore.h"

namespace {

// Gives each control role the name of the variable that serves it. The run writes to these names,
// so a previous installation sets PREV and SHOULD in the last test.
const std::string kControls =
    "<InstallerControlVariables><PreviousInstallation>PREV</PreviousInstallation>"
    "<ShouldUninstall>SHOULD</ShouldUninstall><CustomizeSettings>CUSTOM</CustomizeSettings>"
    "<ProgressDetails>DETAILS</ProgressDetails><InstallError>IERR</InstallError>"
    "<UninstallError>UERR</UninstallError></InstallerControlVariables>";
const std::string kDialogs = "<Dialogs><Only Special='Finish'/></Dialogs>";

std::string Description(const std::string& body)
{
    return "<QuorvexInstallation>" + body + "</QuorvexInstallation>";
}

// A description with all the sections a run needs; tests that are not about a missing section
// start from it.
const std::string kFull = Description("<ProductDesc><Fullname>P</Fullname></ProductDesc>" + kControls + kDialogs +
                                      "<DefValues><Value Name='ROOT' DataType='value' UseOld='1'>C:\\Default</Value>"
                                      "</DefValues>");

class InstallationRun : public EngineMachine, public PayloadFixture {
protected:
    // Runs an installation whose payload carries the description.
    int Run(const std::string& description) { return RunOn(engine, description); }
    // Takes the engine as a parameter so that a test can run several descriptions on separate
    // engines while ui and log stay the same.
    int RunOn(Wini& on, const std::string& description)
    {
        EXPECT_EQ(Open(on, Payload({{"install.xml", "install.xml", description}}, 0)), 0);
        on.SetLogConsole(&log);
        return RunInstallation(&on, &ui, &log);
    }
    // Compares the end of a line but not its start, so a text also matches behind a prefix:
    // "Decompressing installation file" would be found in its ERROR line as well. A test that
    // cares has to rule out ERROR separately.
    bool Logged(const std::string& line) const { return log.lines.find(line + "\r\n") != std::string::npos; }

    Wini engine{0, 0, 0};
    RecordingUI ui;
    MemoryConsole log;
};

}  // namespace

TEST_F(InstallationRun, RunsTheDialogueAndEndsIt)
{
    ui.runBody = [](RecordingUI& self) {
        self.engine->GoToDialog(self.engine->GetCurrentDialog(), &self);
        return 0;
    };
    // The body above reaches the engine through this pointer, so it must be set before the run.
    ui.engine = &engine;
    EXPECT_EQ(Run(kFull), 0);
    EXPECT_EQ(ui.Calls(0, {"Run", "End", "ShowDialog"}),
              (std::vector<std::string>{"ShowDialog(0)", "Run()", "End()"}));
    EXPECT_EQ(VariableValue(engine, "ROOT"), "C:\\Default");
    for (const char* line : {"Decompressing installation file", "Parsing installation file",
                             "Getting product description", "Getting file sets", "Getting UI dialogs",
                             "Getting control variables names", "Checking for previous installations",
                             "Initializing default values", "Starting installation UI", "Ending installation UI"})
        EXPECT_TRUE(Logged(line)) << line;
    // The console front end is no wizard: no colour theme.
    EXPECT_FALSE(Logged("Initializing GUI colour theme"));
    EXPECT_EQ(log.lines.find("ERROR"), std::string::npos);
}

TEST_F(InstallationRun, FailuresOfTheReaders)
{
    // Holds the expected return value, the last line logged and whether the front end was reached.
    struct Case {
        std::string description;
        int result;
        const char* lastLine;
        bool runs;
    };
    // Each description drops or breaks a section, and the last log line shows the step the run
    // stopped at. With no Dialogs, for example, the product description is read and the run ends
    // at "Getting UI dialogs".
    const std::vector<Case> cases = {
        // No ProductDesc: -1 right after its step, no error line.
        {Description(kControls + kDialogs), -1, "Getting product description", false},
        {Description("<ProductDesc/>" + kControls), -1, "Getting UI dialogs", false},
        {"<QuorvexInstallation><ProductDesc>", -1, "ERROR: Parsing installation file. Exiting!", false},
        // No control variables: a warning, and the dialogue runs.
        {Description("<ProductDesc/>" + kDialogs + "<DefValues/>"), 0, "Ending installation UI", true},
        // Neither are default values: the run stops before the dialogue.
        {Description("<ProductDesc/>" + kControls + kDialogs), -1,
         "ERROR: Parsing XML Default values (This may indicate wrong configuration file format)", false},
    };
    for (const Case& c : cases) {
        // A new engine for each case keeps values read from one description out of the next. The
        // front end and the log are shared and therefore emptied.
        Wini fresh(0, 0, 0);
        ui.calls.clear();
        log.lines.clear();
        EXPECT_EQ(RunOn(fresh, c.description), c.result) << c.description;
        // Cuts out the last line. Starting the search three characters before the end passes over
        // the final line end: in "A\r\nB\r\n" it starts at index 3, finds the line end at 1 and
        // yields "B\r\n". It needs at least two lines in the log.
        EXPECT_EQ(log.lines.substr(log.lines.rfind("\r\n", log.lines.size() - 3) + 2),
                  std::string(c.lastLine) + "\r\n")
            << c.description;
        EXPECT_EQ(!ui.Calls(0, {"Run"}).empty(), c.runs) << c.description;
    }
}

TEST_F(InstallationRun, WithoutControlVariablesTheRunWarnsAndGoesOn)
{
    EXPECT_EQ(Run(Description("<ProductDesc/>" + kDialogs + "<DefValues/>")), 0);
    EXPECT_TRUE(Logged("WARNING: There are no control variable names provided in the installation xml!"));
}

TEST_F(InstallationRun, WithoutFrontEndOrDescription)
{
    // The engine has been given no console of its own in this test; the lines are expected through
    // the one passed as an argument.
    EXPECT_EQ(RunInstallation(&engine, nullptr, &log), -1);
    EXPECT_TRUE(Logged("No installer UI handler specified"));
    // Nothing opened: the description cannot be had.
    EXPECT_EQ(RunInstallation(&engine, &ui, &log), -1);
    EXPECT_TRUE(Logged("ERROR: Decompressing installation file"));
    EXPECT_TRUE(Logged("ERROR: Cannot continue due to error(s). Exiting!"));
    EXPECT_EQ(RunInstallation(&engine, &ui, nullptr), -1);  // no console: nothing logged, no crash
}

TEST_F(InstallationRun, AnUninstallFromAnEmptyActionLog)
{
    const std::string logPath = folder.File("empty.log");
    WriteBytes(logPath, "");
    // Opening an empty action log succeeds. It is the run that finds no installation file in it
    // and stops.
    ASSERT_EQ(engine.OpenPayload(logPath.c_str(), 0, Installer::kUninstallFlag), 0);
    EXPECT_EQ(RunInstallation(&engine, &ui, &log), -1);
    EXPECT_TRUE(Logged("ERROR: Could not obtain installation file from action log. Exiting!"));
}

TEST_F(InstallationRun, AMissingAnswersFileStopsBeforeTheFirstPage)
{
    const std::string missing = folder.File("missing.xml");
    // Setting the path checks nothing visible here; the missing file comes to light in the run,
    // when the default values are due.
    engine.SetConfigFile(missing.c_str());
    EXPECT_EQ(Run(kFull), -1);
    ASSERT_FALSE(ui.calls.empty());
    EXPECT_EQ(ui.calls.back(), "ShowMessage(Error loading configuration file \"" + missing +
                                   "\" (2). Installation cannot continue.,1)");  // ENOENT
    // The log line is the same as for a description without DefValues. Only the message shown to
    // the user names the file and the error number.
    EXPECT_TRUE(Logged("ERROR: Parsing XML Default values (This may indicate wrong configuration file format)"));
    EXPECT_TRUE(ui.Calls(0, {"Run"}).empty());
}

TEST_F(InstallationRun, AnAnswersFileGivesItsValues)
{
    // Uses the engine's own writer for the file, so the test covers the round trip from one engine
    // to another.
    Wini writer(0, 0, 0);
    writer.SetVariable("ROOT", "D:\\Answered");
    // OTHER has no entry in DefValues, which shows that the file can bring in variables the
    // description does not name.
    writer.SetVariable("OTHER", "kept");
    const std::string answers = folder.File("config.xml");
    ASSERT_EQ(writer.WriteAnswersFile(answers.c_str()), 0);
    engine.SetConfigFile(answers.c_str());
    EXPECT_EQ(Run(kFull), 0);
    // The answer wins over the default C:\Default.
    EXPECT_EQ(VariableValue(engine, "ROOT"), "D:\\Answered");
    EXPECT_EQ(VariableValue(engine, "OTHER"), "kept");
    char path[Installer::kPathSize];
    EXPECT_EQ(engine.GetConfigFilePath(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), answers);
}

TEST_F(InstallationRun, TheFrontEndsResultIsTheRunsResult)
{
    ui.runBody = [](RecordingUI&) { return 3; };
    // A result other than 0 is passed on unchanged and logged as an error, and the front end is
    // still ended.
    EXPECT_EQ(Run(kFull), 3);
    EXPECT_TRUE(Logged("ERROR: There were errors during the installation"));
    EXPECT_EQ(ui.calls.back(), "End()");
}

TEST_F(InstallationRun, ReleaseDeletesOnlyTheTemporaryCopies)
{
    const std::string original = folder.File("original.txt"), copy = folder.File("copy.txt");
    const std::string backup = folder.File("backup.bin"), list = folder.File("folders.txt");
    for (const std::string& path : {original, backup, list})
        WriteBytes(path, "x");
    // The copy has to exist first, or its absence after the release would prove nothing.
    ASSERT_EQ(engine.CopyFile(original.c_str(), copy.c_str()), 1);
    // Of this pair only the second path is deleted; the original belongs to the user and must
    // survive.
    engine.AddTemporaryCopy(original.c_str(), copy.c_str());
    // Both of these paths count as temporary and are deleted.
    engine.SetPreviousInstallationTemporaries(backup.c_str(), list.c_str());
    EXPECT_EQ(engine.ReleaseRunResources(), 0);
    EXPECT_TRUE(FileExists(original.c_str()));
    for (const std::string& path : {copy, backup, list})
        EXPECT_FALSE(FileExists(path.c_str())) << path;
}

TEST_F(InstallationRun, CopyKeepsTheBytesAndThePermissionBits)
{
    std::string bytes(3000, '\0');
    // As 7 is odd, 256 consecutive indices give 256 different bytes, zero and the line end
    // characters among them. A copy that stopped at a zero or translated line ends would differ.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const std::string source = folder.File("program"), destination = folder.File("program.copy");
    WriteBytes(source, bytes);
    ASSERT_EQ(chmod(source.c_str(), 0750), 0);
    ASSERT_EQ(engine.CopyFile(source.c_str(), destination.c_str()), 1);
    EXPECT_EQ(FileBytes(destination), bytes);
    struct stat status;
    ASSERT_EQ(stat(destination.c_str(), &status), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(status.st_mode & 07777, 0750u);
    // A missing source and a destination in a missing folder both return 0.
    EXPECT_EQ(engine.CopyFile(folder.File("none").c_str(), destination.c_str()), 0);
    EXPECT_EQ(engine.CopyFile(source.c_str(), folder.File("no/such/folder").c_str()), 0);
}

TEST_F(InstallationRun, APreviousInstallationSetsItsControlVariablesAroundTheDefaults)
{
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    // The key is named after the Fullname P and gets no values. Its existence alone makes the run
    // see a previous installation, and with nothing in it there is no action log to find.
    ASSERT_EQ(store.CreateKey(win::RegistryRoot::LocalMachine, std::string(win::uninstallKey) + "\\P"),
              win::RegistryStatus::Ok);
    // SHOULD keeps the 1 set before the defaults (UseOld); PREV gets its 1
    // after them.
    const std::string description =
        Description("<ProductDesc><Fullname>P</Fullname></ProductDesc>" + kControls + kDialogs +
                    "<DefValues><Value Name='SHOULD' DataType='value' UseOld='1'>0</Value>"
                    "<Value Name='PREV' DataType='value' UseOld='0'>0</Value></DefValues>");
    EXPECT_EQ(Run(description), 0);
    EXPECT_TRUE(engine.HasPreviousInstallation());
    EXPECT_EQ(VariableValue(engine, "SHOULD"), "1");
    EXPECT_EQ(VariableValue(engine, "PREV"), "1");
    // Its action log cannot be found: said, and the run goes on.
    EXPECT_TRUE(Logged("Initializing previous install's variable values from log"));
    EXPECT_TRUE(Logged("ERROR: Obtaining actionlog filename"));
}

/*
 * The tests have the engine write an installation log, then rewrite its variable block, make that
 * rewrite fail, or read the variables back. The log starts with two path lines, then NUMVARS with
 * a count, one VAR line for each variable, and the entry lines. The engine finds the log through
 * the loaded description and the LOGDIR variable, so both are set before any log is written. The
 * last test checks the field helpers on plain character arrays, without the simulated machine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "installer/engine/ActionLog.h"
#include "installer/engine/Installer.h"
#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/PConsole.h"
#include "platform/win/FailureInjector.h"

namespace {

// Gives each test an engine holding twelve variables: LOGDIR, V1 to V10 and EMPTY, in that order.
// The order matters, since the expected log text lists them the same way.
class ActionLog : public EngineMachine {
protected:
    void SetUp() override
    {
        EngineMachine::SetUp();
        logPath = (root / "install.log").string();
        // RewriteLogVariables takes no path. It resolves this element through LOGDIR, which has to
        // lead to the same file as logPath.
        LoadDescription(engine, "<QuorvexInstallation><ProductDesc><Fullname>P</Fullname></ProductDesc>"
                                "<Installation><Uninstall><InstallLogFile>[LOGDIR]/install.log</InstallLogFile>"
                                "</Uninstall></Installation></QuorvexInstallation>");
        engine.SetVariable("LOGDIR", root.c_str());
        for (int i = 1; i < 11; ++i)
            engine.SetVariable(("V" + std::to_string(i)).c_str(), ("value " + std::to_string(i)).c_str());
        // An empty value is the edge case of the format: its line ends right after the second tab,
        // and readers trim trailing tabs.
        engine.SetVariable("EMPTY", "");
    }
    void TearDown() override
    {
        // A failure still armed would otherwise strike the base's own clean-up or the next test.
        win::FailureInjector::Reset();
        EngineMachine::TearDown();
    }
    // The log as an installation writes it.
    std::string WriteLog(const std::string& entries)
    {
        PFileConsole writer;
        // With no prefix flags the lines come out bare, as the byte comparisons need them.
        writer.prefixFlags = 0;
        EXPECT_EQ(writer.Open(logPath.c_str(), 0), 0);
        LogLine(&writer, "%s", "C:\\K\\uninstall\\install.xml");
        LogLine(&writer, "%s", "C:\\K\\uninstall\\backup.bin");
        engine.WriteLogVariables(&writer);
        // The entries go out raw and bring their own line ends, while LogLine adds CR LF to the
        // paths above.
        writer.WriteText(entries.data(), static_cast<int>(entries.size()));
        writer.Close();
        return FileBytes(logPath);
    }
    // The range is half open: VarLines(1, 11) gives V1 to V10.
    std::string VarLines(int from, int to)
    {
        std::string lines;
        for (int i = from; i < to; ++i)
            lines += "VAR\tV" + std::to_string(i) + "\tvalue " + std::to_string(i) + "\r\n";
        return lines;
    }

    Installer engine;
    std::string logPath;
};

// A FILE line holding VAR right after the variables.
const std::string kEntries = "FILE\tCREATE\tC:\\K\\VAR\\x.txt\r\nDIR\t2\tC:\\K\\docs\\\r\n"
                             "VARIOUS\tline\r\nFILE\tOVER\t\tC:\\K\\two tabs.txt\r\n";

}  // namespace

TEST_F(ActionLog, WrittenBytes)
{
    const std::string head = "C:\\K\\uninstall\\install.xml\r\nC:\\K\\uninstall\\backup.bin\r\n";
    const std::string vars = "VAR\tLOGDIR\t" + root.string() + "\r\n" + VarLines(1, 11) + "VAR\tEMPTY\t\r\n";
    EXPECT_EQ(WriteLog(kEntries), head + "NUMVARS\t12\r\n" + vars + kEntries);
}

// One added variable raises the count from 12 to 13 and puts a VAR line after EMPTY. The entry
// lines must come through byte for byte, including one that begins with VARIOUS and one with two
// tabs in a row.
TEST_F(ActionLog, RewriteKeepsEveryEntryLine)
{
    const std::string before = WriteLog(kEntries);
    engine.SetVariable("LATE", "added at the end");
    ASSERT_EQ(engine.RewriteLogVariables(), 0);
    const std::string after = FileBytes(logPath);
    const std::string expected = "C:\\K\\uninstall\\install.xml\r\nC:\\K\\uninstall\\backup.bin\r\nNUMVARS\t13\r\n"
                                 "VAR\tLOGDIR\t" + root.string() + "\r\n" + VarLines(1, 11) +
                                 "VAR\tEMPTY\t\r\nVAR\tLATE\tadded at the end\r\n" + kEntries;
    EXPECT_EQ(after, expected);
    // Nothing is left beside the log.
    int files = 0;
    // The new log is built in a temp file, so a leftover would show up as a second regular file.
    for (const auto& entry : std::filesystem::directory_iterator(root))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

// A failed rename is reported by the return value, a failed create by an exception. Both must
// leave the old bytes in place and no temp file behind.
TEST_F(ActionLog, FailedRewritesLeaveTheLogAsItWas)
{
    const std::string before = WriteLog(kEntries);
    engine.SetVariable("LATE", "x");
    win::FailureInjector::FailNth(win::InjectedFailure::Rename, 1);
    EXPECT_NE(engine.RewriteLogVariables(), 0);
    EXPECT_EQ(FileBytes(logPath), before);
    win::FailureInjector::Reset();
    // Armed only after WriteLog, which creates a file itself and would otherwise use up the
    // failure.
    win::FailureInjector::FailNth(win::InjectedFailure::Create, 1);
    try {
        engine.RewriteLogVariables();
        // The explicit try checks the message as well as the type; this line reports the case
        // where nothing was thrown.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ERROR: Creating temp file for new log");
    }
    EXPECT_EQ(FileBytes(logPath), before);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
    // A log without variables, or none at all.
    WriteFile(logPath, "a\r\nb\r\nDIR\t1\tC:\\x\\\r\n");
    // Without a NUMVARS line there is no block to replace, so the rewrite throws before it changes
    // the file.
    EXPECT_THROW(engine.RewriteLogVariables(), std::runtime_error);
    EXPECT_EQ(FileBytes(logPath), "a\r\nb\r\nDIR\t1\tC:\\x\\\r\n");
    std::filesystem::remove(logPath);
    try {
        engine.RewriteLogVariables();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ERROR: Opening action file");
    }
    // An installer with no description loaded has no log path to work on.
    Installer nameless;
    EXPECT_THROW(nameless.RewriteLogVariables(), std::runtime_error);
}

// Covers three readers of one log: LoadPreviousVariables takes a path, LoadLogVariables works on a
// log opened as an uninstall payload, and FindLogVariable fetches a single value.
TEST_F(ActionLog, ReadersGiveBackEveryValue)
{
    WriteLog(kEntries);
    Installer previous;
    // Preset so that the empty result below proves the reader replaced the value and did not skip
    // it. The count stays 12 because the name is reused.
    previous.SetVariable("EMPTY", "not yet");
    previous.LoadPreviousVariables(logPath.c_str());
    EXPECT_EQ(previous.VariableCount(), 12);
    EXPECT_EQ(VariableValue(previous, "V7"), "value 7");
    EXPECT_EQ(VariableValue(previous, "EMPTY"), "");
    Wini opened(0, 0, 0);
    ASSERT_EQ(opened.OpenPayload(logPath.c_str(), 0, Installer::kUninstallFlag), 0);
    opened.SetVariable("EMPTY", "not yet");
    EXPECT_EQ(opened.LoadLogVariables(), 0);
    EXPECT_EQ(VariableValue(opened, "V10"), "value 10");
    EXPECT_EQ(VariableValue(opened, "EMPTY"), "");
    char value[64] = "x";
    EXPECT_EQ(FindLogVariable(logPath.c_str(), "EMPTY", value, sizeof value), 1);
    EXPECT_STREQ(value, "");
    // A buffer of 4 holds three characters and the terminator, so "value 3" is cut to "val" and
    // still counts as found.
    EXPECT_EQ(FindLogVariable(logPath.c_str(), "V3", value, 4), 1);
    EXPECT_STREQ(value, "val");
    // Names are case sensitive. The lookups below answer 0 for a missing name, a null path and a
    // missing file alike.
    EXPECT_EQ(FindLogVariable(logPath.c_str(), "v3", value, sizeof value), 0);
    EXPECT_EQ(FindLogVariable(logPath.c_str(), "MISSING", value, sizeof value), 0);
    EXPECT_EQ(FindLogVariable(nullptr, "V3", value, sizeof value), 0);
    EXPECT_EQ(FindLogVariable((root / "none.log").c_str(), "V3", value, sizeof value), 0);
}

// A log with no variables is a success with nothing loaded for LoadLogVariables, but an error for
// LoadPreviousVariables.
TEST_F(ActionLog, LogsWithoutVariables)
{
    WriteFile(logPath, "a.xml\r\nb.bin\r\nDIR\t1\tC:\\x\\\r\n");
    Wini opened(0, 0, 0);
    ASSERT_EQ(opened.OpenPayload(logPath.c_str(), 0, Installer::kUninstallFlag), 0);
    EXPECT_EQ(opened.LoadLogVariables(), 0);
    EXPECT_EQ(opened.VariableCount(), 0);
    Installer previous;
    try {
        previous.LoadPreviousVariables(logPath.c_str());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ERROR: No variables in action file");
    }
    WriteFile(logPath, "a.xml\r\nb.bin\r\nNUMVARS\t3\r\nVAR\tA\t1\r\n");
    try {
        previous.LoadPreviousVariables(logPath.c_str());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ERROR: No readable input in log file where expected");
    }
    // The count promised three variables and the file ended after one. What was read before the
    // error stays set.
    EXPECT_EQ(VariableValue(previous, "A"), "1");
    // A count that is no number, or a line that is no variable.
    for (const char* text : {"NUMVARS\tx\r\n", "NUMVARS\t1\r\nDIR\t1\tC:\\\r\n"}) {
        WriteFile(logPath, text);
        Wini broken(0, 0, 0);
        ASSERT_EQ(broken.OpenPayload(logPath.c_str(), 0, Installer::kUninstallFlag), 0);
        EXPECT_EQ(broken.LoadLogVariables(), -1) << text;
    }
    // With no payload opened there is no log to read from, which gives -1 and no exception.
    Installer closed;
    EXPECT_EQ(closed.LoadLogVariables(), -1);
    try {
        closed.LoadPreviousVariables((root / "none.log").c_str());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ERROR: Opening action file");
    }
    try {
        closed.LoadPreviousVariables(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ERROR: Obtaining app name");
    }
}

TEST(ActionLogFields, TabsTrimmingAndSplitting)
{
    // The helpers cut and split in place, so they need writable arrays, not literals.
    char line[] = "FILE\t\tCREATE\t\t\tC:\\a b.txt \r\n";
    TrimTrailingSpace(line);
    EXPECT_STREQ(line, "FILE\t\tCREATE\t\t\tC:\\a b.txt");
    char* kind = SkipLogField(line);
    // The result points into the same line and still carries its rest, so only the seven
    // characters of the field and its tab are compared. A run of tabs counts as one separator.
    EXPECT_EQ(std::strncmp(kind, "CREATE\t", 7), 0);
    EXPECT_STREQ(SkipLogField(kind), "C:\\a b.txt");
    char one[] = "FILE\tCREATE\tC:\\a b.txt";
    EXPECT_STREQ(SkipLogField(SkipLogField(one)), "C:\\a b.txt");
    // The name and value are compared only where splits is true.
    struct Case {
        const char* line;
        bool splits;
        const char* name;
        const char* value;
    } cases[] = {
        {"VAR\tN\tv", true, "N", "v"},
        {"VAR\t\tN\t\tv w", true, "N", "v w"},
        {"VAR\tN\t", true, "N", ""},
        {"VAR\tN", true, "N", ""},
        {"VAR\t", false, "", ""},
        {"VARN\tv", false, "", ""},
        {"DIR\t1\tC:\\", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.line;
        char* name = nullptr;
        char* value = nullptr;
        // Trimming comes first and also takes tabs: "VAR\tN\t" becomes "VAR\tN" and still splits,
        // with an empty value, while "VAR\t" becomes "VAR" and does not.
        EXPECT_EQ(SplitLogVariable(TrimTrailingSpace(text.data()), &name, &value), c.splits) << c.line;
        if (c.splits) {
            EXPECT_STREQ(name, c.name);
            EXPECT_STREQ(value, c.value);
        }
    }
    char blank[] = " \t\r\n";
    EXPECT_STREQ(TrimTrailingSpace(blank), "");
    EXPECT_EQ(TrimTrailingSpace(nullptr), nullptr);
}

/*
 * Runs the engine's INI changes against a real file under the test root and compares its exact
 * bytes. A single change goes through Apply, which hands back the tab-separated record the engine
 * made; feeding that record to UndoIniEntry has to reverse the change. The last test drives a
 * whole list from a loaded description instead, with a console catching the log lines and a forced
 * rename failure showing what is logged, summarised and skipped.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/tests/RecordingUI.h"
#include "platform/win/FailureInjector.h"

namespace fs = std::filesystem;

namespace {

class SystemIniFiles : public EngineMachine {
protected:
    void TearDown() override
    {
        // Failures are armed through static calls, so one left unused would otherwise reach the
        // next test.
        win::FailureInjector::Reset();
        EngineMachine::TearDown();
    }
    std::string Apply(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value, int isPath = 0)
    {
        // Zeroed, so that the record reads as an empty string if the call leaves it untouched.
        char record[4096] = {};
        if (engine.ApplyIniEntry(file.c_str(), section.c_str(), key.c_str(), value.c_str(), Installer::kIniAdd, record,
                                 1020, &ui, isPath, "") == 0)
            return "<failed>";
        return record;
    }
    Wini engine{0, 0, 0};
    RecordingUI ui;
};

// A comment line, a key without a value, a blank line and a second section are here so that a
// writer that reformats or drops any of them fails the byte comparison.
const std::string kSettings = "; the host's settings\r\n[Paths]\r\nplugins=C:\\plugins\r\nempty=\r\n\r\n"
                              "[Other]\r\nk=other\r\n";

}  // namespace

TEST_F(SystemIniFiles, CreateAndReplaceAreUndoneByteForByte)
{
    const std::string ini = (root / "host.ini").string();
    WriteFile(ini, kSettings);
    // In the CREATE case the new key goes after the last key of its section and before the blank
    // line, not after it.
    const struct {
        const char* key;
        const char* section;
        const char* kind;
        const char* changed;
    } cases[] = {
        {"kvq", "Paths", "CREATE", "[Paths]\r\nplugins=C:\\plugins\r\nempty=\r\nkvq=new\r\n\r\n"},
        {"plugins", "Paths", "REPLACE", "[Paths]\r\nplugins=new\r\nempty=\r\n\r\n"},
        // A key written "k=" is there: replaced, and given back empty.
        {"empty", "Paths", "REPLACE", "[Paths]\r\nplugins=C:\\plugins\r\nempty=new\r\n\r\n"},
        // The writer finds the section in any letter case; so does the record.
        {"plugins", "PATHS", "REPLACE", "[Paths]\r\nplugins=new\r\nempty=\r\n\r\n"},
    };
    for (const auto& c : cases) {
        const std::string record = Apply(ini, c.section, c.key, "new");
        // The last field is the new value for a CREATE but the old one for a REPLACE, since that
        // is what the undo has to put back. For "empty" the old value has no characters, so its
        // record ends in a tab.
        const std::string previous = std::string(c.kind) == "CREATE" ? "new" : (std::string(c.key) == "empty" ? "" : "C:\\plugins");
        EXPECT_EQ(record, std::string(c.kind) + "\t" + ini + "\t" + c.section + "\t" + c.key + "\t" + previous);
        EXPECT_NE(FileBytes(ini).find(c.changed), std::string::npos) << c.key << ":\n" << FileBytes(ini);
        // The replay reads its lines trimmed.
        std::string trimmed = record;
        // Cuts that trailing tab off the "empty" record; the undo must then take the missing field
        // as an empty value.
        while (!trimmed.empty() && trimmed.back() == '\t')
            trimmed.pop_back();
        EXPECT_EQ(engine.UndoIniEntry(trimmed.c_str(), &ui), 1);
        // The next case relies on this too, as the file is written only once, before the loop.
        EXPECT_EQ(FileBytes(ini), kSettings) << c.key << " " << c.section;
    }
    // Each case adds two detail lines, one for the change and one for its undo, so indexes 0 and 1
    // belong to "kvq" and 2 and 3 to "plugins".
    EXPECT_EQ(ui.Calls(0, {"AddDetailLine"})[0], "AddDetailLine(Create [Paths]/kvq in " + ini + ")");
    EXPECT_EQ(ui.Calls(0, {"AddDetailLine"})[1], "AddDetailLine(Remove [Paths]/kvq in " + ini + ")");
    EXPECT_EQ(ui.Calls(0, {"AddDetailLine"})[2], "AddDetailLine(Replace [Paths]/plugins in " + ini + ")");
    EXPECT_EQ(ui.Calls(0, {"AddDetailLine"})[3], "AddDetailLine(Restore [Paths]/plugins in " + ini + ")");
}

TEST_F(SystemIniFiles, ASectionTheEntryAddedStays)
{
    const std::string ini = (root / "host.ini").string();
    WriteFile(ini, kSettings);
    const std::string record = Apply(ini, "Kindralis", "k", "v");
    EXPECT_EQ(FileBytes(ini), kSettings + "[Kindralis]\r\nk=v\r\n");
    EXPECT_EQ(engine.UndoIniEntry(record.c_str(), &ui), 1);
    // The undo takes out the key alone and leaves the header of the section behind, even though
    // the entry brought it in.
    EXPECT_EQ(FileBytes(ini), kSettings + "[Kindralis]\r\n");
    // A CREATE whose file is gone makes no file.
    fs::remove(ini);
    EXPECT_EQ(engine.UndoIniEntry(record.c_str(), &ui), 1);
    EXPECT_FALSE(fs::exists(ini));
}

TEST_F(SystemIniFiles, APathKeyNamingTheFolderAlreadyIsLeftAndNothingIsWrittenThere)
{
    const fs::path plugins = root / "plugins";
    fs::create_directories(plugins);
    const std::string ini = (root / "host.ini").string();
    WriteFile(ini, "[Paths]\r\nplugins=" + plugins.string() + "\r\n");
    // With isPath set the value is looked for under the other keys of the section: "plugins"
    // already names this folder, the trailing slash does not count, and so "kvq" is not added.
    EXPECT_EQ(Apply(ini, "Paths", "kvq", plugins.string() + "/", 1), "NONE");
    EXPECT_EQ(FileBytes(ini), "[Paths]\r\nplugins=" + plugins.string() + "\r\n");
    EXPECT_TRUE(fs::is_empty(plugins));
    // Seven characters are "CREATE" and its tab. A folder that no key names yet is added as usual.
    EXPECT_EQ(Apply(ini, "Paths", "kvq", (root / "elsewhere").string(), 1).substr(0, 7), "CREATE\t");
}

TEST_F(SystemIniFiles, AnExcusedFailureStillLogsItsLineAndTheNextEntryRuns)
{
    const std::string ini = (root / "host.ini").string();
    WriteFile(ini, kSettings);
    // Entry a may fail, b and d are plain, and c has no Section, so it is passed over without a
    // log line or an error.
    LoadDescription(engine, "<R><IniFiles><Add FileName='" + ini + "' Section='Paths' Key='a' IgnoreErrors=''>1</Add>"
                            "<Add FileName='" + ini + "' Section='Paths' Key='b'>2</Add>"
                            "<Add FileName='" + ini + "' Key='c'>no section</Add>"
                            "<Add FileName='" + ini + "' Section='Paths' Key='d'>4</Add></IniFiles></R>");
    MemoryConsole log;
    // Only the first rename fails, which hits entry a; b and d then write normally.
    win::FailureInjector::FailNth(win::InjectedFailure::Rename, 1);
    EXPECT_EQ(engine.ApplyIniFilesList(&log, &ui), 0);
    EXPECT_EQ(log.lines, "INI\tCREATE\t" + ini + "\tPaths\ta\t1\r\nINI\tCREATE\t" + ini + "\tPaths\tb\t2\r\n"
                         "INI\tCREATE\t" + ini + "\tPaths\td\t4\r\n");
    // Here b follows "empty=" directly: a was logged above but never reached the file.
    EXPECT_NE(FileBytes(ini).find("plugins=C:\\plugins\r\nempty=\r\nb=2\r\nd=4\r\n"), std::string::npos);
    EXPECT_EQ(engine.Summary().Line(0), "FAILED to create [Paths]/a in " + ini);
    // Without IgnoreErrors a failure stops the list, and logs nothing.
    log.lines.clear();
    // A new engine, so that the entries and the summary of the first list play no part.
    Wini strict(0, 0, 0);
    LoadDescription(strict, "<R><IniFiles><Add FileName='" + ini + "' Section='P' Key='e'>5</Add>"
                            "<Add FileName='" + ini + "' Section='P' Key='f'>6</Add></IniFiles></R>");
    win::FailureInjector::FailNth(win::InjectedFailure::Rename, 1);
    const std::string kept = FileBytes(ini);
    EXPECT_EQ(strict.ApplyIniFilesList(&log, &ui), 1);
    // The injected failure was used up by e, so f would have been written had the list gone on;
    // unchanged bytes prove that it stopped.
    EXPECT_EQ(FileBytes(ini), kept);
    EXPECT_EQ(log.lines, "");
}

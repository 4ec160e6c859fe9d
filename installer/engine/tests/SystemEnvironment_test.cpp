/*
 * Checks how entries are added to, replaced in and taken out of the machine's environment, which
 * is kept in the registry. Applying an entry yields a record with tabs between its fields, and
 * undoing works from that record alone, so most tests apply, compare the record and the stored
 * value, undo, and compare again. The first test covers the list arithmetic on plain strings. The
 * last runs a whole description with an injected failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "installer/engine/EnvironmentValue.h"
#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/tests/RecordingUI.h"
#include "platform/win/FailureInjector.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/RegistryStore.h"

namespace fs = std::filesystem;

namespace {

class SystemEnvironment : public EngineMachine {
protected:
    // The injector's state is global, so it is cleared before the base class cleans up; a failure
    // still armed would otherwise strike there or in the next test.
    void TearDown() override
    {
        win::FailureInjector::Reset();
        EngineMachine::TearDown();
    }
    static win::RegistryStore Store() { return win::RegistryStore::OfCurrentRoot(); }
    static void Set(const std::string& name, const std::string& text,
                    win::RegistryType type = win::RegistryType::String)
    {
        win::RegistryValue value;
        value.name = name;
        value.type = type;
        value.text = text;
        ASSERT_EQ(Store().SetValue(win::RegistryRoot::LocalMachine, win::environmentKey, value),
                  win::RegistryStatus::Ok);
    }
    // Any failing status reads as absent, and type is then left as it was.
    static std::string Get(const std::string& name, win::RegistryType* type = nullptr)
    {
        win::RegistryValue value;
        if (Store().GetValue(win::RegistryRoot::LocalMachine, win::environmentKey, name, &value) !=
            win::RegistryStatus::Ok)
            return "<absent>";
        if (type != nullptr)
            *type = value.type;
        return value.text;
    }
    // Applies one entry; the record, or "<failed>".
    std::string Apply(const std::string& name, const std::string& value, int mode, int isPath = 0)
    {
        char record[4096] = {};
        if (engine.ApplyEnvironmentEntry(name.c_str(), value.c_str(), mode, record, 1020, &ui, isPath) == 0)
            return "<failed>";
        return record;
    }
    // The whole hive file, to show that an undo restores everything, the value's type included,
    // and not just its text.
    std::string HiveBytes() { return FileBytes(Store().HivePath(win::RegistryRoot::LocalMachine)); }

    // Built anew for each test along with the fixture, so the summary and the recorded calls start
    // empty.
    Wini engine{0, 0, 0};
    RecordingUI ui;
};

// Names of every file below root with its size, so that a probe written and
// removed again still shows in the folders' times only.
std::map<std::string, uintmax_t> Files(const fs::path& root)
{
    std::map<std::string, uintmax_t> files;
    // Folders are listed with size 0, so an added or removed folder shows up too.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
    return files;
}

}  // namespace

TEST(EnvironmentValue, AddsAndTakesOutWholeElements)
{
    // A semicolon at the end of added marks an insert and makes the search start at the front;
    // without it the entry was appended and the search starts at the back. From X;A;X the first
    // leaves A;X and the second X;A.
    struct Case {
        const char* current;
        const char* added;
        const char* expected;
    } cases[] = {
        {"/opt/tools2;/opt/tools", "/opt/tools", "/opt/tools2"},  // not a part of another element
        {"/opt/tools;/opt/tools2", "/opt/tools;", "/opt/tools2"},
        {"X;A;B", "X;", "A;B"},
        {"A;B;X", "X", "A;B"},
        {"X;A;X", "X", "X;A"},  // an append's copy is the last one
        {"X;A;X", "X;", "A;X"},  // an insert's the first
        {"X", "X", ""},
        {"A;X;Y;B", "X;Y", "A;B"},
        {"A;B", "C", "A;B"},
    };
    for (const Case& c : cases) {
        std::string value = c.current;
        const bool found = RemoveAddedEnvironmentValue(&value, c.added);
        EXPECT_EQ(value, c.expected) << c.current << " - " << c.added;
        // The result must be true exactly when the value changed; in the last row C is not in the
        // list, and the value stays as it was.
        EXPECT_EQ(found, std::string(c.current) != c.expected) << c.current;
    }
    // Empty elements are dropped while joining, so neither a trailing nor a doubled semicolon
    // survives an append.
    EXPECT_EQ(AppendedEnvironmentValue("A;B;", "X"), "A;B;X");
    EXPECT_EQ(AppendedEnvironmentValue("A;;B", "X"), "A;B;X");
    EXPECT_EQ(InsertedEnvironmentValue("A;B", "X"), "X;A;B");
}

TEST_F(SystemEnvironment, InsertAndAppendAreUndoneToTheFormerValue)
{
    Set("KVQ_LIST", "A;B");
    // The record of an insert keeps the semicolon behind the value. That is how the undo knows to
    // take the copy at the front.
    EXPECT_EQ(Apply("KVQ_LIST", "X", Installer::kEnvironmentInsert), "ADD\tKVQ_LIST\tX;");
    EXPECT_EQ(Get("KVQ_LIST"), "X;A;B");
    EXPECT_EQ(engine.UndoEnvironmentEntry("ADD\tKVQ_LIST\tX;", &ui), 1);
    EXPECT_EQ(Get("KVQ_LIST"), "A;B");

    EXPECT_EQ(Apply("KVQ_LIST", "X", Installer::kEnvironmentAppend), "ADD\tKVQ_LIST\tX");
    EXPECT_EQ(Get("KVQ_LIST"), "A;B;X");
    EXPECT_EQ(engine.UndoEnvironmentEntry("ADD\tKVQ_LIST\tX", &ui), 1);
    EXPECT_EQ(Get("KVQ_LIST"), "A;B");

    Set("KVQ_LIST", "A;B;");
    Apply("KVQ_LIST", "X", Installer::kEnvironmentAppend);
    EXPECT_EQ(Get("KVQ_LIST"), "A;B;X");

    // Undoing the append of a folder whose name begins another's.
    Set("KVQ_LIST", "/opt/tools2");
    // A search for the bare text would hit the start of /opt/tools2; the undo has to compare whole
    // elements.
    const std::string record = Apply("KVQ_LIST", "/opt/tools", Installer::kEnvironmentAppend);
    EXPECT_EQ(Get("KVQ_LIST"), "/opt/tools2;/opt/tools");
    EXPECT_EQ(engine.UndoEnvironmentEntry(record.c_str(), &ui), 1);
    EXPECT_EQ(Get("KVQ_LIST"), "/opt/tools2");
    // One line for each change. The append to A;B; is not undone, so two Add lines follow each
    // other near the end.
    EXPECT_EQ(ui.Calls(0, {"AddDetailLine"}),
              (std::vector<std::string>{"AddDetailLine(Add to KVQ_LIST)", "AddDetailLine(Erase from KVQ_LIST)",
                                        "AddDetailLine(Add to KVQ_LIST)", "AddDetailLine(Erase from KVQ_LIST)",
                                        "AddDetailLine(Add to KVQ_LIST)", "AddDetailLine(Add to KVQ_LIST)",
                                        "AddDetailLine(Erase from KVQ_LIST)"}));
}

TEST_F(SystemEnvironment, AFolderAlreadyOnThePathIsFoundWithoutWritingIntoIt)
{
    const fs::path tools = root / "opt" / "tools";
    const fs::path other = root / "opt" / "other";
    fs::create_directories(tools);
    fs::create_directories(other);
    // A user's file under the name a write probe might use. It must come through with its content
    // unchanged.
    WriteFile(tools / "test$$$$.$$$file", "a user's file of that name");
    fs::create_symlink(tools, root / "opt" / "link");
    // The folder stands in quotes in the list, so the comparison has to see past them.
    const std::string list = other.string() + ";\"" + tools.string() + "\"";
    Set("PATH", list);
    const auto before = Files(root / "opt");
    // Three ways to name the same folder: with a trailing slash, through a link and in quotes.
    // Each is recognised, gives the record NONE and leaves the list as it was.
    for (const std::string& spelling : {tools.string() + "/", (root / "opt" / "link").string(),
                                        "\"" + tools.string() + "\""}) {
        EXPECT_EQ(Apply("PATH", spelling, Installer::kEnvironmentAppend, 1), "NONE") << spelling;
        EXPECT_EQ(Get("PATH"), list);
    }
    EXPECT_EQ(Files(root / "opt"), before);
    EXPECT_EQ(FileBytes(tools / "test$$$$.$$$file"), "a user's file of that name");
    EXPECT_TRUE(ui.Calls(0, {"AddDetailLine"}).empty());
    // Another folder, or no path semantics: appended.
    EXPECT_EQ(Apply("PATH", (root / "opt" / "new").string(), Installer::kEnvironmentAppend, 1),
              "ADD\tPATH\t" + (root / "opt" / "new").string());
    // The same folder once more, but with isPath 0: the spelling with the slash is then just
    // another text and is appended.
    EXPECT_EQ(Apply("PATH", tools.string() + "/", Installer::kEnvironmentAppend, 0), "ADD\tPATH\t" + tools.string() + "/");
    EXPECT_EQ(Get("PATH"), list + ";" + (root / "opt" / "new").string() + ";" + tools.string() + "/");
}

TEST_F(SystemEnvironment, ReplaceRecordsWhatWasThereAndKeepsAnExpandableType)
{
    // With no former value there is nothing to restore, so the record says CREATE and its undo
    // deletes the value.
    EXPECT_EQ(Apply("KVQ_NEW", "1", Installer::kEnvironmentReplace), "CREATE\tKVQ_NEW");
    EXPECT_EQ(Get("KVQ_NEW"), "1");
    EXPECT_EQ(engine.UndoEnvironmentEntry("CREATE\tKVQ_NEW", &ui), 1);
    EXPECT_EQ(Get("KVQ_NEW"), "<absent>");

    Set("KVQ_HOME", "%ROOT%\\kvq", win::RegistryType::ExpandString);
    const std::string hive = HiveBytes();
    // The record holds the former text but not its type. The type survives because replacing and
    // restoring both keep the one already stored.
    EXPECT_EQ(Apply("KVQ_HOME", "%ROOT%\\other", Installer::kEnvironmentReplace), "REPLACE\tKVQ_HOME\t%ROOT%\\kvq");
    win::RegistryType type = win::RegistryType::String;
    EXPECT_EQ(Get("KVQ_HOME", &type), "%ROOT%\\other");
    EXPECT_EQ(type, win::RegistryType::ExpandString);
    EXPECT_EQ(engine.UndoEnvironmentEntry("REPLACE\tKVQ_HOME\t%ROOT%\\kvq", &ui), 1);
    EXPECT_EQ(HiveBytes(), hive);
    // NONE stands for no change: the undo answers 0 and adds no detail line, which is why only
    // four are listed below.
    EXPECT_EQ(engine.UndoEnvironmentEntry("NONE", &ui), 0);
    EXPECT_EQ(ui.Calls(0, {"AddDetailLine"}),
              (std::vector<std::string>{"AddDetailLine(Create KVQ_NEW)", "AddDetailLine(Remove KVQ_NEW)",
                                        "AddDetailLine(Replace KVQ_HOME)", "AddDetailLine(Restore KVQ_HOME)"}));
}

TEST_F(SystemEnvironment, APathLongerThanAnyBufferIsExtendedAndGivenBack)
{
    std::string path;
    // Builds a list of at least 10000 characters, far above the 1020 allowed for a record.
    for (int i = 0; path.size() < 10000; ++i)
        path += (i ? ";" : "") + std::string("/opt/folder") + std::to_string(i);
    Set("PATH", path);
    const std::string hive = HiveBytes();
    // An append records only the added element, so the length of the list does not matter. A
    // replace has to record the whole former value.
    const std::string record = Apply("PATH", "/opt/kvq", Installer::kEnvironmentAppend, 1);
    EXPECT_EQ(record, "ADD\tPATH\t/opt/kvq");
    EXPECT_EQ(Get("PATH"), path + ";/opt/kvq");
    EXPECT_EQ(engine.UndoEnvironmentEntry(record.c_str(), &ui), 1);
    EXPECT_EQ(HiveBytes(), hive);
    // A replace whose record the log could not hold whole is refused.
    EXPECT_EQ(Apply("PATH", "/opt/kvq", Installer::kEnvironmentReplace), "<failed>");
    // The refusal comes before anything is written, as the hive is unchanged to the byte.
    EXPECT_EQ(HiveBytes(), hive);
    EXPECT_EQ(engine.Summary().Count(), 1);
    EXPECT_EQ(engine.Summary().Line(0), "FAILED to replacePATH");
}

TEST_F(SystemEnvironment, TheListLogsEveryEntryAndGoesOnAfterAFailingElement)
{
    Set("KVQ_A", "one");
    // Two Environment elements, to tell a failure inside one from the work of the other. The
    // unknown element Other and the Insert without a value produce no log line in either run.
    LoadDescription(engine,
                    "<R><Environment><Replace VarName='KVQ_B'>x//y</Replace><Append VarName='KVQ_C'>c</Append>"
                    "<Other VarName='KVQ_D'>d</Other><Insert VarName='KVQ_E'/></Environment>"
                    "<Environment><Insert VarName='KVQ_A'>[WHO]</Insert></Environment></R>");
    engine.SetVariable("WHO", "zero");
    MemoryConsole log;
    // The first change cannot be committed: its element stops, the next one runs.
    win::FailureInjector::FailNth(win::InjectedFailure::HiveCommit, 1);
    // A failure anywhere in the list shows in the result. KVQ_C stays absent because it follows
    // the failed entry in the same element, while KVQ_A in the second element is still applied and
    // logged.
    EXPECT_EQ(engine.ApplyEnvironmentList(&log, &ui), 1);
    EXPECT_EQ(log.lines, "ENV\tADD\tKVQ_A\tzero;\r\n");
    EXPECT_EQ(Get("KVQ_A"), "zero;one");
    EXPECT_EQ(Get("KVQ_B"), "<absent>");
    EXPECT_EQ(Get("KVQ_C"), "<absent>");
    EXPECT_EQ(engine.Summary().Line(0), "FAILED to create KVQ_B");

    log.lines.clear();
    // The injected failure is used up, so everything is applied now. KVQ_A is logged a second time
    // although zero already stands in its list.
    EXPECT_EQ(engine.ApplyEnvironmentList(&log, &ui), 0);
    // Every value is collapsed, path or not.
    EXPECT_EQ(Get("KVQ_B"), "x/y");
    EXPECT_EQ(log.lines, "ENV\tCREATE\tKVQ_B\r\nENV\tADD\tKVQ_C\tc\r\nENV\tADD\tKVQ_A\tzero;\r\n");
}

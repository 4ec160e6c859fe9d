/*
 * Tests the registry store, which keeps a text file, the hive, for a registry root, and the parser
 * and writer of that text. The fixture opens the store on a freshly seeded machine; tests change
 * it through the store's methods and compare the bytes of the hive before and after. Lookups
 * ignore case while the stored spelling is kept, and a change either lands completely or leaves
 * the file as it was. The last test works on RegistryHive alone, without a machine.
 */
#include "platform/win/RegistryStore.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/win/FailureInjector.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/tests/SimulatedMachine.h"

namespace win {
namespace {

// Strings and binary data travel in text, a Dword in number, so a caller fills one and leaves the
// other at its default.
RegistryValue Value(const std::string& name, RegistryType type, const std::string& text, uint32_t number = 0)
{
    RegistryValue value;
    value.name = name;
    value.type = type;
    value.text = text;
    value.number = number;
    return value;
}

class RegistryStoreTest : public SimulatedMachine {
protected:
    void SetUp() override
    {
        // The base must run first: it creates the machine and sets KVQ_SYSTEM_ROOT, from which
        // OfCurrentRoot finds the hives.
        SimulatedMachine::SetUp();
        store = RegistryStore::OfCurrentRoot();
    }
    // Replaced in SetUp before a test body runs; the member just needs some value until then.
    RegistryStore store{""};
    std::filesystem::path Hive(RegistryRoot r) const { return store.HivePath(r); }
    static constexpr RegistryRoot hklm = RegistryRoot::LocalMachine;
};

TEST_F(RegistryStoreTest, MksysrootSeedsTheMachine)
{
    RegistryValue value;
    ASSERT_EQ(store.GetValue(hklm, currentVersionKey, "programfilesdir", &value), RegistryStatus::Ok);
    EXPECT_EQ(value.text, (root / "Program Files").string());
    EXPECT_TRUE(std::filesystem::is_directory(value.text));
    ASSERT_EQ(store.GetValue(RegistryRoot::CurrentUser, shellFoldersKey, "Personal", &value), RegistryStatus::Ok);
    EXPECT_TRUE(std::filesystem::is_directory(value.text));
    ASSERT_EQ(store.GetValue(hklm, environmentKey, "PATH", &value), RegistryStatus::Ok);
    EXPECT_EQ(value.type, RegistryType::ExpandString);
    std::vector<std::string> subkeys;
    ASSERT_EQ(store.Subkeys(hklm, uninstallKey, &subkeys), RegistryStatus::Ok);
    EXPECT_TRUE(subkeys.empty());
    // Forward slashes work as separators too, and an empty value name asks for the key's default
    // value.
    ASSERT_EQ(store.GetValue(RegistryRoot::ClassesRoot, "HTMLFILE/shell/open/command", "", &value), RegistryStatus::Ok);
    EXPECT_EQ(value.text, "xdg-open \"%1\"");
    EXPECT_EQ(std::filesystem::status(root / "tmp").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(RegistryStoreTest, SetThenDeleteGivesBackTheSameBytes)
{
    // The bytes are taken before the first change, so the final comparison also catches a leftover
    // key line or a changed order.
    const std::string before = FileBytes(Hive(hklm));
    const std::string key = std::string(uninstallKey) + "\\Kindralis 2";
    ASSERT_EQ(store.CreateKey(hklm, key), RegistryStatus::Ok);
    // Tab and newline separate fields and lines in the hive text, and the backslash starts an
    // escape, so this string survives only if writer and parser agree on escaping.
    ASSERT_EQ(store.SetValue(hklm, key, Value("DisplayName", RegistryType::String, "Kindralis\t2 \\ \"x\"\n")),
              RegistryStatus::Ok);
    ASSERT_EQ(store.SetValue(hklm, key, Value("Flags", RegistryType::Dword, "", 0xDEADBEEF)), RegistryStatus::Ok);
    // The explicit length 3 is needed because the data begin with a zero byte, at which a plain C
    // string would end.
    ASSERT_EQ(store.SetValue(hklm, key, Value("Blob", RegistryType::Binary, std::string("\0\x01\xff", 3))),
              RegistryStatus::Ok);
    EXPECT_NE(FileBytes(Hive(hklm)), before);

    RegistryValue value;
    ASSERT_EQ(store.GetValue(hklm, key, "displayname", &value), RegistryStatus::Ok);
    EXPECT_EQ(value.name, "DisplayName");
    EXPECT_EQ(value.text, "Kindralis\t2 \\ \"x\"\n");
    ASSERT_EQ(store.GetValue(hklm, key, "FLAGS", &value), RegistryStatus::Ok);
    EXPECT_EQ(value.number, 0xDEADBEEFu);
    ASSERT_EQ(store.GetValue(hklm, key, "blob", &value), RegistryStatus::Ok);
    EXPECT_EQ(value.text, std::string("\0\x01\xff", 3));

    for (const char* name : {"Flags", "displayname", "BLOB"})
        EXPECT_EQ(store.DeleteValue(hklm, key, name), RegistryStatus::Ok) << name;
    EXPECT_EQ(store.KeyExists(hklm, key), RegistryStatus::Ok);  // an empty key survives
    EXPECT_EQ(store.DeleteKey(hklm, key), RegistryStatus::Ok);
    EXPECT_EQ(FileBytes(Hive(hklm)), before);
}

TEST_F(RegistryStoreTest, KeysAreSortedCaseInsensitivelyAndKeepTheirCase)
{
    // Created out of order on purpose. A byte-wise sort would put "Beta Two" before "beta", since
    // capitals come first; ignoring case, "beta" is the shorter of two equal beginnings and leads.
    for (const char* name : {"zeta", "Alpha", "beta", "Beta Two"})
        ASSERT_EQ(store.CreateKey(hklm, std::string("SOFTWARE\\Test\\") + name), RegistryStatus::Ok);
    // Spelling the parent TEST must reach the existing Test key and not create a second one.
    ASSERT_EQ(store.CreateKey(hklm, "SOFTWARE\\TEST\\beta\\Child"), RegistryStatus::Ok);
    std::vector<std::string> subkeys;
    ASSERT_EQ(store.Subkeys(hklm, "software/test", &subkeys), RegistryStatus::Ok);
    EXPECT_EQ(subkeys, (std::vector<std::string>{"Alpha", "beta", "Beta Two", "zeta"}));
    // beta still holds Child, and a key is not deleted together with its subkeys.
    EXPECT_EQ(store.DeleteKey(hklm, "SOFTWARE\\Test\\BETA"), RegistryStatus::HasSubkeys);
    EXPECT_EQ(store.DeleteKey(hklm, "SOFTWARE\\Test\\absent"), RegistryStatus::NotFound);
    // Setting a value does not create its key; callers have to call CreateKey first.
    EXPECT_EQ(store.SetValue(hklm, "SOFTWARE\\Test\\absent", Value("x", RegistryType::String, "")),
              RegistryStatus::NotFound);
}

TEST_F(RegistryStoreTest, TheThirtyTwoBitViewLivesUnderWow6432Node)
{
    // The view inserts WOW6432Node after SOFTWARE, so SOFTWARE\Maker\App is stored as
    // SOFTWARE\WOW6432Node\Maker\App and stays invisible to the plain path. The current user's
    // paths are left unchanged.
    ASSERT_EQ(store.CreateKey(hklm, "SOFTWARE\\Maker\\App", RegistryView::Wow32), RegistryStatus::Ok);
    EXPECT_EQ(store.KeyExists(hklm, "SOFTWARE\\WOW6432Node\\Maker\\App"), RegistryStatus::Ok);
    EXPECT_EQ(store.KeyExists(hklm, "SOFTWARE\\Maker\\App"), RegistryStatus::NotFound);
    EXPECT_EQ(RegistryKeyPath(RegistryRoot::CurrentUser, "Software\\X", RegistryView::Wow32), "Software\\X");
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceBothLand)
{
    const int perProcess = 40;
    ASSERT_EQ(store.CreateKey(hklm, "SOFTWARE\\Race"), RegistryStatus::Ok);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The prefix gives the processes separate value names, child0 to child39 and parent0 to
    // parent39, so an update lost to the other writer shows up as a count below 80.
    const char* side = child == 0 ? "child" : "parent";
    // Results are gathered rather than asserted in the loop, because a failing ASSERT in the child
    // would return into the test runner instead of reaching _exit.
    bool allLanded = true;
    for (int i = 0; i < perProcess; ++i)
        allLanded &= store.SetValue(hklm, "SOFTWARE\\Race", Value(side + std::to_string(i), RegistryType::String, "x")) ==
                     RegistryStatus::Ok;
    if (child == 0)
        _exit(allLanded ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(allLanded);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<RegistryValue> values;
    ASSERT_EQ(store.Values(hklm, "SOFTWARE\\Race", &values), RegistryStatus::Ok);
    EXPECT_EQ(values.size(), 2u * perProcess);
}

TEST_F(RegistryStoreTest, ABrokenHiveIsAClearErrorAndStaysAsItWas)
{
    // The unknown type stands on the second line, which is the line number the error has to name.
    const std::string broken = "[SOFTWARE]\nName\tNOSUCHTYPE\tx\n";
    WriteFile(Hive(RegistryRoot::Users), broken);
    RegistryValue value;
    EXPECT_EQ(store.GetValue(RegistryRoot::Users, "SOFTWARE", "Name", &value), RegistryStatus::BrokenHive);
    EXPECT_NE(store.LastError().find("line 2"), std::string::npos) << store.LastError();
    // Writing is refused as well as reading, since a rewrite from a hive that could not be parsed
    // would lose its contents.
    EXPECT_EQ(store.CreateKey(RegistryRoot::Users, "SOFTWARE\\New"), RegistryStatus::BrokenHive);
    EXPECT_EQ(FileBytes(Hive(RegistryRoot::Users)), broken);
}

TEST_F(RegistryStoreTest, AFailedCommitLeavesTheHiveAsItWas)
{
    const std::string before = FileBytes(Hive(hklm));
    // The failures hit different steps of a commit. Whichever step fails, the old hive must stay
    // in place and the .new file beside it must be gone.
    for (InjectedFailure failure : {InjectedFailure::HiveCommit, InjectedFailure::Create, InjectedFailure::Write,
                                    InjectedFailure::Rename}) {
        FailureInjector::FailNth(failure, 1);
        EXPECT_EQ(store.CreateKey(hklm, "SOFTWARE\\Lost"), RegistryStatus::IoError);
        EXPECT_EQ(FileBytes(Hive(hklm)), before);
        EXPECT_FALSE(std::filesystem::exists(Hive(hklm).string() + ".new"));
    }
    // Clears the injected failure, so that the next CreateKey shows the store still works after
    // the failed commits.
    FailureInjector::Reset();
    EXPECT_EQ(store.CreateKey(hklm, "SOFTWARE\\Kept"), RegistryStatus::Ok);
}

TEST(RegistryHive, TextRoundTripsAndMalformedLinesAreNamed)
{
    // A bare @ is the default value and \@ a value really named @. The name b\tc contains a tab,
    // and 0x0000002a reads back as 42. [A\B] stands before [a b] although a space sorts before a
    // backslash, so the subkey directly follows its parent.
    const std::string text =
        "[A]\n@\tSZ\tdefault\n\\@\tSZ\tat\nb\\tc\tEXPAND_SZ\t%PATH%\\x01\nn\tDWORD\t0x0000002a\n"
        "[A\\B]\n[a b]\nz\tBINARY\t00ff\n";
    std::string error;
    auto hive = RegistryHive::Parse(text, &error);
    ASSERT_TRUE(hive) << error;
    EXPECT_EQ(hive->Serialize(), text);
    ASSERT_NE(hive->FindValue("a", ""), nullptr);
    EXPECT_EQ(hive->FindValue("a", "")->text, "default");
    EXPECT_EQ(hive->FindValue("a", "@")->text, "at");
    EXPECT_EQ(hive->FindValue("A", "B\tC")->text, "%PATH%\x01");
    EXPECT_EQ(hive->FindValue("A", "n")->number, 42u);

    // The faults in order: a value before the first key, a missing data field, a Dword not in hex
    // form, a bad hex digit, an unknown escape, a key repeated in other case, an empty path part,
    // a last line without its newline, and a value name repeated in other case. For repeats the
    // error names the second occurrence.
    const struct {
        const char* text;
        const char* line;
    } broken[] = {
        {"x\tSZ\ty\n", "line 1"},          {"[A]\nx\tSZ\n", "line 2"},       {"[A]\nx\tDWORD\t42\n", "line 2"},
        {"[A]\nx\tBINARY\t0g\n", "line 2"}, {"[A]\nx\tSZ\t\\q\n", "line 2"},  {"[A]\n[a]\n", "line 2"},
        {"[A\\\\B]\n", "line 1"},          {"[A]\nx\tSZ\ty", "line 2"},      {"[A]\nx\tSZ\t1\nX\tSZ\t2\n", "line 3"},
    };
    for (const auto& row : broken) {
        EXPECT_FALSE(RegistryHive::Parse(row.text, &error)) << row.text;
        EXPECT_NE(error.find(row.line), std::string::npos) << row.text << ": " << error;
    }
}

}  // namespace
}  // namespace win

/*
 * Checks the helpers that read strings and read or write DWORDs under a registry path, using a
 * simulated registry in a temporary folder. The fixture points KVQ_SYSTEM_ROOT at that folder and
 * seeds it; both the helpers and the tests' own store then work on the same hives. Tests put
 * strings in directly through the store and read them back through the helpers. The cases cover
 * cut-off values, the choice of root, missing keys and values, and a hive that cannot be parsed.
 */
#include "ui/framework/RegistryHelpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/MachineSeed.h"
#include "platform/win/RegistryStore.h"
#include "platform/win/SystemRoot.h"

using namespace WindowFramework;

namespace {

// A seeded machine in a temporary folder, named by KVQ_SYSTEM_ROOT.
class RegistryHelpers : public ::testing::Test {
protected:
    // The variable must be set before the system root is asked for, since the folders and the
    // store are derived from it. The folder is cleared first in case an earlier run ended before
    // its TearDown.
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() / ("kvq_reghelpers_" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        setenv("KVQ_SYSTEM_ROOT", root.c_str(), 1);
        win::SystemRoot system = win::SystemRoot::Current();
        std::string error;
        ASSERT_TRUE(system.EnsureFolders(&error)) << error;
        win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
        folders = win::SimulatedMachineFolders(root.string());
        ASSERT_TRUE(win::SeedMachine(store, folders, &error)) << error;
    }
    void TearDown() override
    {
        unsetenv("KVQ_SYSTEM_ROOT");
        std::filesystem::remove_all(root);
    }

    // Writes through the store and not through the helpers, so a read is checked against data they
    // had no part in.
    static void SetText(win::RegistryRoot where, const std::string& key, const std::string& name, const std::string& text)
    {
        win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
        ASSERT_EQ(store.CreateKey(where, key), win::RegistryStatus::Ok);
        win::RegistryValue value;
        value.name = name;
        value.text = text;
        ASSERT_EQ(store.SetValue(where, key, value), win::RegistryStatus::Ok);
    }

    std::filesystem::path root;
    win::MachineFolders folders;
};

}  // namespace

TEST_F(RegistryHelpers, ALongValueIsCutToTheBufferAndTerminated)
{
    SetText(win::RegistryRoot::LocalMachine, "Software\\Test", "Long", std::string(300, 'x'));
    char small[64];
    // The filler makes a missing terminator visible: without a zero at index 63 the string would
    // not end after 63 characters.
    std::memset(small, '#', sizeof small);
    RegReadString("HKEY_LOCAL_MACHINE\\Software\\Test", "Long", small, sizeof small, "default");
    EXPECT_EQ(std::string(small), std::string(63, 'x'));

    // Never more than 256 bytes of the value, however large the buffer.
    char large[1024];
    RegReadString("HKEY_LOCAL_MACHINE\\Software\\Test", "Long", large, sizeof large, "default");
    EXPECT_EQ(std::strlen(large), 256u);
}

TEST_F(RegistryHelpers, PathsNameTheirRootExactly)
{
    std::string personal = folders.personal;
    char buffer[512];
    RegReadString((std::string("HKEY_CURRENT_USER\\") + win::shellFoldersKey).c_str(), "Personal", buffer,
                  sizeof buffer, "none");
    EXPECT_EQ(std::string(buffer), personal);

    // The same value now exists under both roots with different texts, so the result tells which
    // root was read; "none" means that the key could not be opened.
    SetText(win::RegistryRoot::LocalMachine, win::shellFoldersKey, "Personal", "machine");
    struct Case {
        std::string first;
        const char* expected;
    };
    // Root names are case-sensitive; any other first part means HKLM (and is
    // no part of the subkey), a path without '\\' is a subkey of HKLM, and a
    // predefined key the store does not keep cannot be opened.
    SetText(win::RegistryRoot::LocalMachine, "Flat", "Personal", "flat");
    RegReadString("Flat", "Personal", buffer, sizeof buffer, "none");
    EXPECT_STREQ(buffer, "flat");
    for (const Case& c : {Case{"hkey_current_user", "machine"}, Case{"HKCU", "machine"},
                          Case{std::string(40, 'H'), "machine"}, Case{"HKEY_CURRENT_CONFIG", "none"},
                          Case{"HKEY_DYN_DATA", "none"}}) {
        RegReadString((c.first + "\\" + win::shellFoldersKey).c_str(), "Personal", buffer, sizeof buffer, "none");
        EXPECT_STREQ(buffer, c.expected) << c.first;
    }
}

TEST_F(RegistryHelpers, MissingKeysGiveTheDefaultAndMissingValuesKeepTheBuffer)
{
    char buffer[32] = "kept";
    RegReadString("HKEY_LOCAL_MACHINE\\Software\\Absent", "Any", buffer, sizeof buffer, "a default that is too long for it");
    // The default is cut as well: 31 characters and the terminator fill the 32 bytes.
    EXPECT_STREQ(buffer, "a default that is too long for ");
    std::strcpy(buffer, "kept");
    SetText(win::RegistryRoot::LocalMachine, "Software\\Test", "Other", "x");
    // Here the key exists and only the value is missing. The default is not used, so a caller has
    // to fill the buffer beforehand.
    RegReadString("HKEY_LOCAL_MACHINE\\Software\\Test", "Any", buffer, sizeof buffer, "default");
    EXPECT_STREQ(buffer, "kept");
}

TEST_F(RegistryHelpers, DwordsRoundTripAndDefaultWhereMissing)
{
    // The path names no root, so it lies under HKEY_LOCAL_MACHINE, where SetText writes the string
    // further down.
    const char* key = "software\\quorvex\\MP\\DiagramControl";
    EXPECT_EQ(RegReadDword(key, "Mark size", 3), 3u);
    RegWriteDword(key, "Mark size", 7);
    EXPECT_EQ(RegReadDword(key, "Mark size", 3), 7u);
    // A string of the same name is not a DWORD.
    SetText(win::RegistryRoot::LocalMachine, key, "Text", "12");
    EXPECT_EQ(RegReadDword(key, "Text", 5), 5u);
}

TEST_F(RegistryHelpers, ADamagedHiveIsRefusedAndTheDefaultsApply)
{
    // A valid 9 is stored first, so reading 4 afterwards shows that the default was taken and not
    // an old value.
    RegWriteDword("Software\\Test", "Mark size", 9);
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    std::ofstream(store.HivePath(win::RegistryRoot::LocalMachine), std::ios::trunc) << "[Software\\Test]\nbroken line\n";
    EXPECT_EQ(RegReadDword("Software\\Test", "Mark size", 4), 4u);
    char buffer[16] = "kept";
    // A damaged hive acts like a missing key: the default replaces "kept", unlike the case of a
    // missing value.
    RegReadString("HKEY_LOCAL_MACHINE\\Software\\Test", "Mark size", buffer, sizeof buffer, "fallback");
    EXPECT_STREQ(buffer, "fallback");
    // Writing over a damaged hive changes nothing stored.
    RegWriteDword("Software\\Test", "Mark size", 1);
    EXPECT_EQ(RegReadDword("Software\\Test", "Mark size", 4), 4u);
}

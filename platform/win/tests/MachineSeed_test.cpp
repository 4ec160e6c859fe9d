/*
 * Tests how a user's own machine is seeded under HOME, and how a relative KVQ_SYSTEM_ROOT turns
 * into a simulated one. The seeding test calls PrepareUserMachine three times on one root, so a
 * call works on what the previous one left in the store, and the order of the calls is part of
 * what is tested. Lookups go through the store of the current root, which depends on the
 * environment that the fixture sets up.
 */
#include "platform/win/MachineSeed.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace win {
namespace {

namespace fs = std::filesystem;

// The user's own machine, with HOME pointed at a temporary folder so that the
// real home of the machine running the tests is never touched.
class UserMachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = fs::temp_directory_path() / ("kvq_home_" + std::to_string(getpid()));
        fs::remove_all(home);
        fs::create_directories(home / ".config");
        // The folder has an unusual name, so a Personal value of Dokumente shows that this file
        // was read and its $HOME expanded.
        std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                             "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
        setenv("HOME", home.c_str(), 1);
        // Values inherited from the shell would select a simulated machine or move the data
        // folders away from HOME, and the expected paths would no longer hold.
        for (const char* name : {"KVQ_SYSTEM_ROOT", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            unsetenv(name);
    }
    void TearDown() override { fs::remove_all(home); }

    std::string Text(RegistryRoot root, const char* key, const char* name)
    {
        RegistryValue value;
        RegistryStore store = RegistryStore::OfCurrentRoot();
        return store.GetValue(root, key, name, &value) == RegistryStatus::Ok ? value.text : "<absent>";
    }

    fs::path home;
};

TEST_F(UserMachineTest, SeededOnFirstUseAndAnotherPrefixResetsTheProgramFolders)
{
    SystemRoot root = SystemRoot::Current();
    EXPECT_FALSE(root.IsSimulated());
    EXPECT_EQ(root.Folder(), (home / ".local/share/kindralis").string());
    std::string error;
    ASSERT_TRUE(PrepareUserMachine(root, "", false, &error)) << error;
    const auto hklm = RegistryRoot::LocalMachine;
    EXPECT_EQ(Text(hklm, currentVersionKey, "ProgramFilesDir"), (home / ".local/opt").string());
    EXPECT_EQ(Text(hklm, currentVersionKey, "CommonFilesDir"), (home / ".local/share").string());
    EXPECT_EQ(Text(hklm, commonShellFoldersKey, "Common Programs"),
              (home / ".local/share/applications").string());
    EXPECT_EQ(Text(RegistryRoot::CurrentUser, shellFoldersKey, "Personal"), (home / "Dokumente").string());
    EXPECT_TRUE(fs::is_directory(home / "Dokumente"));

    const fs::path prefix = home / "elsewhere";
    // A prefix moves the program folders to its opt and share, while Personal keeps following the
    // user's home.
    ASSERT_TRUE(PrepareUserMachine(root, prefix.string(), true, &error)) << error;
    EXPECT_EQ(Text(hklm, currentVersionKey, "ProgramFilesDir"), (prefix / "opt").string());
    EXPECT_EQ(Text(hklm, currentVersionKey, "CommonFilesDir"), (prefix / "share").string());
    EXPECT_EQ(Text(RegistryRoot::CurrentUser, shellFoldersKey, "Personal"), (home / "Dokumente").string());

    // The uninstaller runs without a prefix and keeps what the store holds.
    ASSERT_TRUE(PrepareUserMachine(root, "", false, &error)) << error;
    EXPECT_EQ(Text(hklm, currentVersionKey, "ProgramFilesDir"), (prefix / "opt").string());
}

TEST(SystemRoot, ARelativeRootIsTakenFromTheCurrentFolder)
{
    const fs::path here = fs::current_path();
    setenv("KVQ_SYSTEM_ROOT", "machine/", 1);
    SystemRoot root = SystemRoot::Current();
    // The root is questioned after the variable is gone, so it must hold the folder it resolved;
    // the trailing slash of "machine/" is dropped on the way.
    unsetenv("KVQ_SYSTEM_ROOT");
    EXPECT_TRUE(root.IsSimulated());
    EXPECT_EQ(root.Folder(), (here / "machine").string());
    EXPECT_EQ(root.TempFolder(), (here / "machine" / "tmp").string());
}

}  // namespace
}  // namespace win

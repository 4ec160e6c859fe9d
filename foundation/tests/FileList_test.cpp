/*
 * Checks wildcard scans of a folder against a known set of entries. The fixture builds the folder
 * anew for each test, Scan fills the list, and Names reads it back through GetCount and GetName in
 * sorted order. Results carry the directory part of the pattern as it was given, and a scan that
 * finds nothing returns false and leaves the list empty.
 */
#include "foundation/FileList.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/FopenUtf8.h"
#include "foundation/tests/FreshFolder.h"

namespace {

class FileListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::FreshFolder("filelist_test");
        std::filesystem::create_directories(dir / "smoke_0002.ylk");  // directories are listed too
        // Near misses for the pattern s*_*.ylk: a wrong extension, leading dots and another first
        // letter. The brackets and the two-byte UTF-8 character belong to names that must be
        // found.
        for (const char* name : {"smoke_0001.ylk", "smoke_[1]_0003.ylk", "sm\xC3\xB6ke_0004.ylk", "smoke_0001.vdb",
                                 "..smoke_0005.ylk", "fire_0001.ylk"}) {
            FILE* f = FopenUtf8((dir / name).c_str(), "wb");
            ASSERT_NE(f, nullptr) << name;
            std::fclose(f);
        }
    }

    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::vector<std::string> Names(const FileList& list)
    {
        std::vector<std::string> names;
        for (int i = 0; i < list.GetCount(); ++i)
            names.push_back(list.GetName(i));
        // Directory order is not fixed, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir;
};

TEST_F(FileListTest, ListsMatchingEntriesWithTheDirectoryPart)
{
    FileList list;
    std::string prefix = dir.string() + "/";
    ASSERT_TRUE(list.Scan((prefix + "s*_*.ylk").c_str()));
    EXPECT_EQ(Names(list), (std::vector<std::string>{prefix + "smoke_0001.ylk", prefix + "smoke_0002.ylk",
                                                     prefix + "smoke_[1]_0003.ylk", prefix + "sm\xC3\xB6ke_0004.ylk"}));
    EXPECT_EQ(list.GetName(-1), nullptr);
    EXPECT_EQ(list.GetName(list.GetCount()), nullptr);

    // A second Scan replaces the earlier results instead of adding to them.
    ASSERT_TRUE(list.Scan((prefix + "smoke_000?.vdb").c_str()));
    EXPECT_EQ(Names(list), std::vector<std::string>{prefix + "smoke_0001.vdb"});
}

TEST_F(FileListTest, NamesInTheCurrentDirectoryCarryNoDirectoryPart)
{
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    FileList list;
    bool found = list.Scan("fire_*");
    // Restored before the assertion, which may leave the test early, and before TearDown removes
    // the folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(found);
    EXPECT_EQ(Names(list), std::vector<std::string>{"fire_0001.ylk"});
}

TEST_F(FileListTest, NoMatchOrNoDirectoryGivesFalseAndAnEmptyList)
{
    FileList list;
    // Fills the list first, so that the failed scan below is seen to empty it.
    ASSERT_TRUE(list.Scan((dir.string() + "/*").c_str()));
    EXPECT_FALSE(list.Scan((dir.string() + "/*.f3d").c_str()));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(list.Scan((dir.string() + "/missing/*").c_str()));
    EXPECT_FALSE(list.Scan(nullptr));
    EXPECT_EQ(FopenUtf8(nullptr, "rb"), nullptr);
}

}  // namespace

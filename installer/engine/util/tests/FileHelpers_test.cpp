/*
 * Exercises the path, file, removal and process helpers against a real folder tree that stands in
 * for the machine. The fixture builds the tree, points KVQ_SYSTEM_ROOT at it, and removes both
 * after each test. Tests hand the helpers paths with backslashes through Engine() and then check
 * the outcome with std::filesystem, which does not go through the helpers. Failures that a disk
 * seldom produces are armed with win::FailureInjector, which counts operations of one kind and
 * fails the chosen one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iterator>
#include <string>

#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/ProcessFacts.h"
#include "installer/engine/util/TreeRemoval.h"
#include "installer/engine/util/Utf8Files.h"
#include "platform/win/FailureInjector.h"

namespace {

namespace fs = std::filesystem;

// The helpers on a simulated machine, with engine paths written with '\'.
class FileHelpersTest : public ::testing::Test {
protected:
    // The process id keeps test programs that run at the same time apart, and the serial number
    // does so for the tests within one program. A failed ASSERT here skips the test body.
    void SetUp() override
    {
        static int serial = 0;
        root = fs::temp_directory_path() / ("kvq_util_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
        fs::remove_all(root);
        ASSERT_EQ(std::system((std::string("'") + KVQ_MKSYSROOT + "' '" + root.string() + "'").c_str()), 0);
        setenv("KVQ_SYSTEM_ROOT", root.c_str(), 1);
    }
    void TearDown() override
    {
        // A failure armed but not yet reached would otherwise strike in a later test.
        win::FailureInjector::Reset();
        unsetenv("KVQ_SYSTEM_ROOT");
        fs::remove_all(root);
    }

    // Turns every '/' of the whole path into '\', those of the root included. A backslash already
    // in the argument stays, so a test can write a trailing one itself.
    std::string Engine(const std::string& relative) const
    {
        std::string path = (root / relative).string();
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path;
    }
    // A file that cannot be opened reads as an empty string, so a test for empty content does not
    // prove that the file exists.
    static std::string Bytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Creates the file or replaces its content. The parent folder must exist already, because a
    // failed open goes unnoticed here.
    static void Touch(const fs::path& path, const std::string& bytes = "x") { std::ofstream(path) << bytes; }

    fs::path root;
};

TEST_F(FileHelpersTest, CreatePathDirectoriesMakesAndCountsWhatIsMissing)
{
    int made = 0;
    EXPECT_EQ(CreatePathDirectories(Engine("a/b/file.txt").c_str(), &made), 0);
    // The text after the last separator counts as a file name, so only a and b are made.
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
    EXPECT_FALSE(fs::exists(root / "a" / "b" / "file.txt"));
    made = 0;
    EXPECT_EQ(CreatePathDirectories(Engine("a/b/file.txt").c_str(), &made), 0);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(CreatePathDirectories(Engine("a/b/c/").c_str()), 0);  // a trailing separator makes the last one
    EXPECT_TRUE(fs::is_directory(root / "a" / "b" / "c"));

    // A file where a folder is needed, an overlong path and a null path all give -1.
    Touch(root / "plain");
    EXPECT_EQ(CreatePathDirectories(Engine("plain/x/y").c_str()), -1);
    EXPECT_EQ(CreatePathDirectories(std::string(2000, 'a').c_str()), -1);
    EXPECT_EQ(CreatePathDirectories(nullptr), -1);
}

// A folder chooser opens at the field's folder, written the engine's way,
// or at the nearest folder above it that exists.
TEST_F(FileHelpersTest, NearestExistingFolderClimbsToWhatExists)
{
    const std::string base = (root / "machine").string();
    std::filesystem::create_directories(root / "machine" / "Program Files");
    // The path mixes both separators: base keeps its '/' and the rest uses '\'. The answer comes
    // back with '/' throughout.
    std::string engineForm = base + "\\Program Files";
    EXPECT_EQ(NearestExistingFolder(engineForm.c_str()), base + "/Program Files");
    // Neither Host nor plugins exists, so the search climbs two levels and gives the same folder
    // as before.
    engineForm += "\\Host\\plugins";
    EXPECT_EQ(NearestExistingFolder(engineForm.c_str()), base + "/Program Files");
    std::ofstream(root / "machine" / "file.txt") << "not a folder";
    EXPECT_EQ(NearestExistingFolder((base + "/file.txt").c_str()), base);
    // When no level exists the answer is an empty string, not the current folder.
    EXPECT_EQ(NearestExistingFolder("relative/none"), "");
    EXPECT_EQ(NearestExistingFolder(""), "");
}

TEST_F(FileHelpersTest, ReadWholeFile)
{
    long size = -1;
    char* buffer = nullptr;
    Touch(root / "empty", "");
    // An empty file is a success with size 0, and the buffer is still the caller's to delete[].
    ASSERT_EQ(ReadWholeFile(Engine("empty").c_str(), &size, &buffer), 0);
    EXPECT_EQ(size, 0);
    delete[] buffer;
    // The explicit length of 6 keeps the zero byte in the data. The reader must neither stop at
    // that byte nor change the CR LF pair.
    Touch(root / "data", std::string("a\r\nb\0c", 6));
    ASSERT_EQ(ReadWholeFile(Engine("data").c_str(), &size, &buffer), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), std::string("a\r\nb\0c", 6));
    delete[] buffer;
    EXPECT_EQ(ReadWholeFile(Engine("absent").c_str(), &size, &buffer), -1);
    // After the delete[] above, buffer still holds the old address, so this passes only if the
    // failing call stores null itself.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(ReadWholeFile(nullptr, &size, &buffer), -1);
    EXPECT_EQ(ReadWholeFile(root.c_str(), &size, &buffer), -1);  // a folder reads as nothing
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(FileHelpersTest, WrappersTakeEnginePathsAndRenameNeverReplaces)
{
    FILE* f = OpenFileUtf8(Engine("new.txt").c_str(), "wt");
    ASSERT_NE(f, nullptr);
    std::fputs("line\n", f);
    std::fclose(f);
    EXPECT_TRUE(FileExists(Engine("new.txt").c_str()));
    Touch(root / "other");
    // The target exists, so the rename is refused. The next rename, to a free name, succeeds only
    // because the refused one left the source in place.
    EXPECT_NE(RenameFileUtf8(Engine("new.txt").c_str(), Engine("other").c_str()), 0);
    EXPECT_EQ(RenameFileUtf8(Engine("new.txt").c_str(), Engine("moved.txt").c_str()), 0);
    EXPECT_TRUE(CreateDirectoryUtf8(Engine("dir").c_str()));
    // A folder that already exists counts as success, but a missing parent is not made on the way.
    EXPECT_TRUE(CreateDirectoryUtf8(Engine("dir").c_str()));
    EXPECT_FALSE(CreateDirectoryUtf8(Engine("absent/dir").c_str()));
    EXPECT_EQ(RemoveDirectoryUtf8(Engine("dir").c_str()), 0);
    EXPECT_EQ(DeleteFileUtf8(Engine("moved.txt").c_str()), 0);
    EXPECT_EQ(RemoveFileUtf8(Engine("other").c_str()), 0);
    EXPECT_FALSE(FileExists(Engine("other").c_str()));

    // The count is per kind of operation: creating "one" is the first and passes, creating "two"
    // is the second and fails.
    win::FailureInjector::FailNth(win::InjectedFailure::Create, 2);
    FILE* first = OpenFileUtf8(Engine("one").c_str(), "wb");
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(OpenFileUtf8(Engine("two").c_str(), "wb"), nullptr);
    std::fclose(first);
    // The flush after each text matters. Without it stdio would gather both texts in its buffer
    // and hand them over in a single write, and the second write would never come.
    win::FailureInjector::FailNth(win::InjectedFailure::Write, 2);
    FILE* written = OpenFileUtf8(Engine("written").c_str(), "wb");
    ASSERT_NE(written, nullptr);
    std::fputs("first", written);
    EXPECT_EQ(std::fflush(written), 0);
    std::fputs("second", written);
    EXPECT_NE(std::fflush(written), 0);
    std::fclose(written);
    EXPECT_EQ(Bytes(root / "written"), "first");

    Touch(root / "three");
    win::FailureInjector::FailNth(win::InjectedFailure::Rename, 1);
    EXPECT_NE(RenameFileUtf8(Engine("three").c_str(), Engine("four").c_str()), 0);
    EXPECT_TRUE(fs::exists(root / "three"));
}

TEST_F(FileHelpersTest, RemoveEmptyDirectoriesRemovesOnlyEmptyLevels)
{
    fs::create_directories(root / "x" / "y" / "z");
    Touch(root / "x" / "file");
    // z and y are empty and go, which makes 2. x still holds a file, so the climb ends there. The
    // trailing separator does not count as a level.
    EXPECT_EQ(RemoveEmptyDirectories(Engine("x/y/z\\").c_str()), 2);
    EXPECT_FALSE(fs::exists(root / "x" / "y"));
    EXPECT_TRUE(fs::exists(root / "x" / "file"));

    fs::create_directories(root / "p" / "q" / "r");
    EXPECT_EQ(RemoveEmptyDirectories(Engine("p/q/r").c_str(), 2), 2);  // at most two levels
    // p is empty by now, so only the limit of two keeps it.
    EXPECT_TRUE(fs::is_directory(root / "p"));

    fs::create_directories(root / "full");
    Touch(root / "full" / "kept");
    // A folder with content, a missing one and a null path all give 0, so the result does not tell
    // them apart.
    EXPECT_EQ(RemoveEmptyDirectories(Engine("full").c_str()), 0);
    EXPECT_EQ(RemoveEmptyDirectories(Engine("absent").c_str()), 0);
    EXPECT_EQ(RemoveEmptyDirectories(nullptr), 0);

    // A link to an empty folder is not a folder level.
    fs::create_directories(root / "outside");
    fs::create_directories(root / "m");
    fs::create_directory_symlink(root / "outside", root / "m" / "link");
    EXPECT_EQ(RemoveEmptyDirectories(Engine("m/link").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(root / "outside"));
}

TEST_F(FileHelpersTest, DeleteMatchingFilesStaysInsideTheTree)
{
    fs::create_directories(root / "t" / "sub" / "deeper");
    fs::create_directories(root / "outside");
    for (const char* name : {"t/a.log", "t/b.txt", "t/sub/c.log", "t/sub/deeper/d.log", "outside/e.log"})
        Touch(root / name);
    fs::create_directory_symlink(root / "outside", root / "t" / "linked");
    // The three are a.log, c.log and d.log. e.log also matches but can be reached only through the
    // link, which is not followed.
    EXPECT_EQ(DeleteMatchingFiles(Engine("t").c_str(), "*.log", true), 3);
    EXPECT_TRUE(fs::exists(root / "t" / "b.txt"));
    EXPECT_FALSE(fs::exists(root / "t" / "sub"));  // emptied, so removed
    EXPECT_TRUE(fs::exists(root / "outside" / "e.log"));
    EXPECT_EQ(DeleteMatchingFiles(Engine("absent").c_str(), "*", true), -1);
    EXPECT_EQ(DeleteMatchingFiles(nullptr, "*", true), -1);
    EXPECT_EQ(DeleteMatchingFiles(Engine("t").c_str(), nullptr, true), -1);
}

TEST_F(FileHelpersTest, DeleteDirectoryTreeRemovesLinksNotWhatTheyName)
{
    fs::create_directories(root / "tree" / "a" / "b");
    fs::create_directories(root / "outside");
    Touch(root / "outside" / "keep");
    Touch(root / "tree" / "a" / "b" / "f");
    fs::create_directory_symlink(root / "outside", root / "tree" / "a" / "link");
    EXPECT_TRUE(DeleteDirectoryTree(Engine("tree").c_str()));
    EXPECT_FALSE(fs::exists(root / "tree"));
    EXPECT_TRUE(fs::exists(root / "outside" / "keep"));
    // The tree is gone by now, so a second deletion reports false, and so does an empty path.
    EXPECT_FALSE(DeleteDirectoryTree(Engine("tree").c_str()));
    EXPECT_FALSE(DeleteDirectoryTree(""));
}

TEST_F(FileHelpersTest, ProcessFacts)
{
    char buffer[1560];
    int length = GetTempDirectory(buffer, sizeof buffer);
    // The result ends in a separator, and the returned length leaves out the terminator.
    EXPECT_EQ(std::string(buffer), (root / "tmp").string() + "/");
    EXPECT_EQ(length, static_cast<int>(std::strlen(buffer)));
    fs::remove_all(root / "tmp");
    GetTempDirectory(buffer, sizeof buffer);
    EXPECT_TRUE(fs::is_directory(root / "tmp"));  // made again when missing
    // None of these sizes can hold the real path. The fallback "/" with its terminator needs two
    // bytes, so it fits even the smallest. Size 0 has no room for a terminator and gives 0.
    for (int size : {4, 5, 2}) {
        EXPECT_GT(GetTempDirectory(buffer, size), 0) << size;
        EXPECT_STREQ(buffer, "/");
    }
    EXPECT_EQ(GetTempDirectory(buffer, 0), 0);

    SetProgramPath(std::string(2000, 'p').c_str());
    // The stored path is cut to 1559 characters, which with the terminator makes 1560 bytes.
    EXPECT_EQ(std::strlen(GetProgramPath()), 1559u);
    SetProgramPath("/opt/k/installer");
    EXPECT_STREQ(GetProgramPath(), "/opt/k/installer");
    EXPECT_EQ(GetProgramDirectory(buffer, sizeof buffer), 1);
    // The directory is that of the running executable, not of the path set above. The name must
    // match the test program's file name, so renaming that program breaks this line.
    EXPECT_EQ(fs::path(buffer) / "installer_util_tests", fs::read_symlink("/proc/self/exe"));
}

}  // namespace

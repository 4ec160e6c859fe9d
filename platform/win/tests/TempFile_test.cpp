/*
 * Tests the creation of temporary files, the comparison of two folders and the console size query.
 * CreateTempFile advances the caller's counter until it finds a free name, so successive calls
 * share that counter. The other two are checked for leaving no trace when they answer: no new
 * files, no changed outputs.
 */
#include "platform/win/TempFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/win/ConsoleSize.h"
#include "platform/win/FailureInjector.h"
#include "platform/win/SameFolder.h"
#include "platform/win/SystemRoot.h"
#include "platform/win/tests/SimulatedMachine.h"

namespace win {
namespace {

class TempFileTest : public SimulatedMachine {};

TEST_F(TempFileTest, NamesCountUpAndAPlantedFileOrLinkIsSkipped)
{
    const std::string tmp = SystemRoot::Current().TempFolder();
    EXPECT_EQ(tmp, (root / "tmp").string());
    unsigned counter = 0;
    auto first = CreateTempFile(tmp, "gli", &counter);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, tmp + "/gli1.TMP");
    struct stat status {};
    ASSERT_EQ(stat(first->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 0);

    // Names 2 and 3 are taken by a file and a link, so the counter runs from 1 to 4, and neither
    // the planted file nor the link's target is written to.
    const std::filesystem::path target = root / "victim.txt";
    WriteFile(target, "keep");
    WriteFile(tmp + "/gli2.TMP", "planted");
    std::filesystem::create_symlink(target, tmp + "/gli3.TMP");
    auto next = CreateTempFile(tmp, "gli", &counter);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, tmp + "/gli4.TMP");
    EXPECT_EQ(counter, 4u);
    EXPECT_EQ(FileBytes(tmp + "/gli2.TMP"), "planted");
    EXPECT_EQ(FileBytes(target), "keep");

    // The number is written in upper-case hexadecimal: 9 advances to 10, which gives gliA.TMP.
    counter = 9;
    EXPECT_EQ(CreateTempFile(tmp, "gli", &counter), tmp + "/gliA.TMP");
    EXPECT_FALSE(CreateTempFile((root / "absent").string(), "gli", &counter));
    FailureInjector::FailNth(InjectedFailure::Create, 1);
    EXPECT_FALSE(CreateTempFile(tmp, "gli", &counter));
    FailureInjector::Reset();
}

TEST_F(TempFileTest, SameFolderComparesTheFoldersAndWritesNothing)
{
    std::filesystem::create_directories(root / "a" / "b");
    std::filesystem::create_directory_symlink(root / "a", root / "link");
    // Counting the entries before and after shows that no probe file is left behind by the
    // comparison.
    const auto before = std::distance(std::filesystem::recursive_directory_iterator(root), {});
    EXPECT_TRUE(SameFolder((root / "a").string(), (root / "link").string()));
    EXPECT_TRUE(SameFolder((root / "a" / "b" / "..").string(), (root / "a//").string()));
    EXPECT_FALSE(SameFolder((root / "a").string(), (root / "a" / "b").string()));
    // A folder that does not exist equals nothing, not even the same path.
    EXPECT_FALSE(SameFolder((root / "absent").string(), (root / "absent").string()));
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(root), {}), before);
}

TEST(ConsoleSize, WithoutATerminalTheOutputsStayUntouched)
{
    if (isatty(STDOUT_FILENO))
        GTEST_SKIP() << "standard output is a terminal";
    int width = -7, height = -7;
    EXPECT_FALSE(ConsoleSize(&width, &height));
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -7);
}

}  // namespace
}  // namespace win

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

namespace {

using ylktest::Bytes;

constexpr uid_t kNobody = 65534;

class CacheFileWriteTest : public ylktest::CacheFileTest {
protected:
    void SetUp() override
    {
        CacheFileTest::SetUp();
        target = Path("frame_7.ylk");
        frame.gridSize.Set(3, 2, 1);
        frame.time = 7 * 160;
        ASSERT_TRUE(frame.Write(target.c_str(), 0x4));
        good = ylktest::ReadFileBytes(target);
        ASSERT_EQ(good.size(), 692u);
    }

    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path() != logPath)
                names.insert(entry.path().filename().string());
        return names;
    }

    // No temporary file is left behind.
    void ExpectOnlyTarget() const
    {
        EXPECT_EQ(Entries(), (std::set<std::string>{"frame_7.ylk"}));
    }

    IFluidCore::VisualData frame;
    std::string target;
    Bytes good;
};

TEST_F(CacheFileWriteTest, OverwriteReplacesTheWholeFile)
{
    ylktest::WriteFileBytes(target, Bytes(5000, 0xAB));
    frame.blob.SetCount(10, nullptr, true);
    ASSERT_TRUE(frame.Write(target.c_str(), 0x4));
    EXPECT_EQ(ylktest::ReadFileBytes(target).size(), 692u + 40u);
    ExpectOnlyTarget();
}

TEST_F(CacheFileWriteTest, MissingFolderFails)
{
    EXPECT_FALSE(frame.Write(Path("missing/frame_7.ylk").c_str(), 0x4));
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));
    EXPECT_FALSE(frame.Write(nullptr, 0x4));
    ExpectOnlyTarget();
}

// The rename cannot put a file where a folder is: the temporary goes.
TEST_F(CacheFileWriteTest, FailedRenameRemovesTheTemporary)
{
    std::filesystem::remove(target);
    std::filesystem::create_directory(target);
    EXPECT_FALSE(frame.Write(target.c_str(), 0x4));
    EXPECT_TRUE(std::filesystem::is_directory(target));
    ExpectOnlyTarget();
}

// The process may write no more than a few hundred bytes to any file, so
// the new frame fails part way, in a write or in the final flush.
TEST_F(CacheFileWriteTest, WriteErrorKeepsTheOldFile)
{
    for (int words : {0, 4000}) {
        frame.blob.SetCount(words, nullptr, true);
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = 600;
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool written = frame.Write(target.c_str(), 0x4);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written) << words;
        EXPECT_EQ(ylktest::ReadFileBytes(target), good) << words;
        ExpectOnlyTarget();
    }
}

// Permissions do not bind root, so a root run writes as nobody.
TEST_F(CacheFileWriteTest, ReadOnlyTargetIsLeftAlone)
{
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    bool asNobody = geteuid() == 0;
    if (asNobody && seteuid(kNobody) != 0)
        GTEST_SKIP() << "cannot drop root here";
    bool written = frame.Write(target.c_str(), 0x4);
    if (asNobody) {
        ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ylktest::ReadFileBytes(target), good);
    ExpectOnlyTarget();
}

}  // namespace

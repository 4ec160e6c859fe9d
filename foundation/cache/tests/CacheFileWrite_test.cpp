#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "foundation/cache/SaveCacheFrame.h"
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

// A failure says why: the reason of the write that failed part way (the
// file size limit) is left in errno, and the sequence writer logs it.
TEST_F(CacheFileWriteTest, AFailedWriteGivesItsReason)
{
    frame.blob.SetCount(4000, nullptr, true);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 600;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    errno = 0;
    bool written = frame.Write(target.c_str(), 0x4);
    int reason = errno;
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, EFBIG);
    ExpectOnlyTarget();

    // A folder that cannot be made: a file stands where it should be.
    ylktest::WriteFileBytes(Path("plain"), {1});
    frame.time = 3 * 160;
    ForgetLog();
    errno = 0;
    EXPECT_EQ(SaveCacheFrame(frame, Path("plain/sub/fire").c_str(), 0x4, 160), 0);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_NE(Log().find("SaveCacheFrame: cannot write " + Path("plain/sub/fire_3.ylk") + ": Not a directory\n"),
              std::string::npos)
        << Log();
}

// A frame write killed at any byte leaves the earlier frame whole under its
// name, the cut bytes only in the dead writer's temporary, which the next
// write of the sequence removes.
TEST_F(CacheFileWriteTest, AWriteKilledAtAnyByteLeavesTheEarlierFrameWhole)
{
    IFluidCore::VisualData next;
    next.gridSize.Set(3, 2, 1);
    next.time = 8 * 160;
    for (rlim_t limit : {0, 1, 4, 100, 345, 691, 692}) {
        SCOPED_TRACE(limit);
        const bool killed = ylktest::EndedAfterBytes(limit, [&] { next.Write(target.c_str(), 0x4); });
        EXPECT_EQ(killed, limit < good.size());
        if (!killed)
            break;
        EXPECT_EQ(ylktest::ReadFileBytes(target), good);
        const std::set<std::string> left = Entries();
        ASSERT_EQ(left.size(), 2u);
        const std::string temporary = *std::next(left.begin());
        EXPECT_EQ(std::filesystem::file_size(Path(temporary)), limit) << temporary;
        frame.time = 9 * 160;
        ASSERT_EQ(SaveCacheFrame(frame, Path("frame").c_str(), 0x4, 160), 1);
        std::filesystem::remove(Path("frame_9.ylk"));
        ExpectOnlyTarget();
    }
    EXPECT_NE(ylktest::ReadFileBytes(target), good) << "the last write ran whole";
}

// The pid of a process that has ended.
pid_t EndedProcess()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Only the temporaries of the sequence written to whose writer no longer
// runs are removed; a running writer's and other sequences' stay.
TEST_F(CacheFileWriteTest, ANewWriteRemovesTheTemporariesOfEndedWriters)
{
    const std::string ended = std::to_string(EndedProcess());
    const std::string running = std::to_string(getppid());
    const std::string own = std::to_string(getpid());
    const std::set<std::string> stale = {"fire_3.ylk." + ended + ".0.tmp", "fire_12.ylk." + ended + ".7.tmp"};
    const std::set<std::string> kept = {"fire_3.ylk." + running + ".0.tmp",  "fire_3.ylk." + own + ".99.tmp",
                                        "smoke_3.ylk." + ended + ".0.tmp",   "fire_x.ylk." + ended + ".0.tmp",
                                        "fire_3.ylk." + ended + ".0.tmp.bak", "fire_3.ylk." + ended + ".tmp",
                                        "fire_3.ylk.0.0.tmp",                "fire__3.ylk." + ended + ".0.tmp"};
    for (const std::set<std::string>& names : {stale, kept})
        for (const std::string& name : names)
            ylktest::WriteFileBytes(Path(name), {1, 2, 3});
    frame.time = 4 * 160;
    ASSERT_EQ(SaveCacheFrame(frame, Path("fire").c_str(), 0x4, 160), 1);
    std::set<std::string> expected = kept;
    expected.insert({"frame_7.ylk", "fire_4.ylk"});
    EXPECT_EQ(Entries(), expected);
    EXPECT_NE(Log().find("removed " + Path(*stale.begin()) + ", left by process " + ended), std::string::npos)
        << Log();
}

}  // namespace

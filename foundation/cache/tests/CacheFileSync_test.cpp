#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

// Every fsync of this test program is recorded by the path of its file at
// the time of the call, then passed on to the C library's.
namespace {

std::mutex syncedLock;
std::vector<std::string> synced;  // guarded by syncedLock

std::string PathOfDescriptor(int fd)
{
    char target[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

}  // namespace

extern "C" int fsync(int fd)
{
    {
        std::lock_guard lock(syncedLock);
        synced.push_back(PathOfDescriptor(fd));
    }
    using SyncFunction = int (*)(int);
    static auto next = reinterpret_cast<SyncFunction>(dlsym(RTLD_NEXT, "fsync"));
    return next != nullptr ? next(fd) : 0;
}

namespace {

using CacheFileSyncTest = ylktest::CacheFileTest;

// A power loss after Write returns keeps the frame: its bytes are synced
// under the temporary name before the rename, and the folder after it.
TEST_F(CacheFileSyncTest, AFinishedFrameIsSyncedThenItsFolder)
{
    IFluidCore::VisualData frame;
    frame.gridSize.Set(2, 2, 2);
    const std::string target = Path("fire_1.ylk");
    {
        std::lock_guard lock(syncedLock);
        synced.clear();
    }
    ASSERT_TRUE(frame.Write(target.c_str(), 0x4));
    std::lock_guard lock(syncedLock);
    ASSERT_EQ(synced.size(), 2u);
    const std::string temporary = std::filesystem::canonical(dir).string() + "/fire_1.ylk." +
                                  std::to_string(getpid()) + ".";
    EXPECT_EQ(synced[0].compare(0, temporary.size(), temporary), 0) << synced[0];
    EXPECT_EQ(synced[0].substr(synced[0].size() - 4), ".tmp") << synced[0];
    EXPECT_EQ(synced[1], std::filesystem::canonical(dir).string());
}

}  // namespace

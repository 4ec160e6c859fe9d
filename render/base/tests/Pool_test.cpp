/*
 * Checks which element Get hands out next, when a new block is made, and what each way of giving
 * elements or memory back leaves behind. InUse, Made and Bytes are the witnesses: together they
 * tell a recycled element from a new one, and a new element from a new block. The last test swaps
 * in an allocator that fails.
 */
#include "render/base/Pool.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GlimraUtils::Pool;
using GlimraUtils::PoolElement;

TEST(Pool, ReleaseThenGetReturnsTheSameElement)
{
    Pool<int> pool;
    auto* a = pool.Get();
    auto* b = pool.Get();
    ASSERT_TRUE(a && b);
    pool.Release(a);
    pool.Release(b);
    EXPECT_EQ(pool.Get(), b);  // last in, first out
    EXPECT_EQ(pool.Get(), a);
    EXPECT_EQ(pool.InUse(), 2);
    EXPECT_EQ(pool.Made(), 2);
}

TEST(Pool, EleventhGetOpensASecondBlock)
{
    Pool<double> pool(10);
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(pool.Get(), nullptr);
    const int64_t oneBlock = pool.Bytes();
    ASSERT_GT(oneBlock, 0);
    ASSERT_NE(pool.Get(), nullptr);
    // The first ten elements fill one block, and blocks are of equal size, so the next one doubles
    // the bytes.
    EXPECT_EQ(pool.Bytes(), 2 * oneBlock);
    EXPECT_EQ(pool.InUse(), 11);
}

TEST(Pool, FreeBlocksEmptiesThePool)
{
    Pool<int> pool;
    pool.Release(pool.Get());
    pool.FreeBlocks();
    EXPECT_EQ(pool.InUse(), 0);
    EXPECT_EQ(pool.Made(), 0);
    EXPECT_EQ(pool.Bytes(), 0);
    EXPECT_NE(pool.Get(), nullptr);
}

// Elements never released (a frame's samplers the renderer kept) are all
// free again after ReleaseAll, handed out from the first block on, and no
// block is made for them.
TEST(Pool, ReleaseAllTakesBackEveryElementAndKeepsTheBlocks)
{
    // Six elements in blocks of four need two blocks, so the rebuilt free list has to cross from
    // one block to the next.
    Pool<int> pool(4);
    std::vector<PoolElement<int>*> made;
    for (int i = 0; i < 6; ++i)
        made.push_back(pool.Get());
    // One element is already free, which must neither move it to the front nor list it twice.
    pool.Release(made[2]);
    const int64_t bytes = pool.Bytes();
    pool.ReleaseAll();
    EXPECT_EQ(pool.InUse(), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pool.Get(), made[size_t(i)]) << i;
    EXPECT_EQ(pool.Made(), 6);
    EXPECT_EQ(pool.Bytes(), bytes);
    EXPECT_NE(pool.Get(), nullptr);  // the seventh is new again
    EXPECT_EQ(pool.Made(), 7);
}

// Gives no memory at all, as a machine out of memory would.
template <typename T>
struct FailingAllocator {
    using value_type = T;
    FailingAllocator() = default;
    template <typename U>
    FailingAllocator(const FailingAllocator<U>&) {}
    T* allocate(std::size_t) { throw std::bad_alloc(); }
    void deallocate(T*, std::size_t) {}
    bool operator==(const FailingAllocator&) const { return true; }
};

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened yields an empty string, so the search for the log line fails.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Pool, AllocationFailureGivesNullAndALogLine)
{
    const std::string logPath = ::testing::TempDir() + std::to_string(getpid()) + "_pool_failure.log";
    // A log left from an earlier run could already hold the line and let the test pass.
    std::remove(logPath.c_str());
    SetLogFilePath(logPath);
    Pool<int, FailingAllocator<PoolElement<int>>> pool;
    EXPECT_EQ(pool.Get(), nullptr);
    // Get returns null before it counts the element.
    EXPECT_EQ(pool.InUse(), 0);
    SetLogFilePath("");
    EXPECT_NE(ReadFile(logPath).find("[_SequenceBlock] Could not allocate memory"), std::string::npos);
}

}  // namespace

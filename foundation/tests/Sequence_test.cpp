/*
 * Exercises a pool that hands out pointers to items stored in fixed-size blocks. NewItem fills the
 * current block and allocates another when it is full, while Rewind and Next walk the items in the
 * order they were handed out. The tests cover stable addresses, byte accounting, the order of
 * destruction and what the pool does when a block cannot be had.
 */
#include "foundation/Sequence.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

using GlimraUtils::Sequence;

namespace {

TEST(Sequence, EleventhItemOpensASecondBlock)
{
    Sequence<double> pool;  // block size 10
    std::vector<double*> items;
    for (int i = 0; i < 11; ++i) {
        items.push_back(pool.NewItem());
        *items.back() = i;
    }
    EXPECT_EQ(pool.Count(), 11);
    // Two blocks are charged in full although the second holds one item: with 8-byte doubles, 2 *
    // (80 + 32) = 224.
    EXPECT_EQ(pool.Bytes(), 2 * (10 * int64_t(sizeof(double)) + 32));
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(items[i], items[0] + i);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(*items[i], i) << "items never move";
}

TEST(Sequence, IteratesItemsInOrderThenStops)
{
    Sequence<int> pool(10);
    for (int i = 0; i < 25; ++i)
        *pool.NewItem() = i;
    for (int round = 0; round < 2; ++round) {
        pool.Rewind();
        int expected = 0;
        while (int* item = pool.Next())
            EXPECT_EQ(*item, expected++);
        EXPECT_EQ(expected, 25);
        // Next stays at null once the end is reached; only Rewind starts the walk again, as the
        // second round shows.
        EXPECT_EQ(pool.Next(), nullptr);
    }
}

TEST(Sequence, FreeAllEmptiesThePool)
{
    Sequence<int> pool(4);
    pool.FreeAll();  // empty: nothing to do
    for (int i = 0; i < 9; ++i)
        pool.NewItem();
    pool.FreeAll();
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(pool.Bytes(), 0);
    pool.Rewind();
    EXPECT_EQ(pool.Next(), nullptr);

    *pool.NewItem() = 7;
    EXPECT_EQ(pool.Count(), 1);
    // The emptied pool still allocates blocks of four items.
    EXPECT_EQ(pool.Bytes(), 4 * int64_t(sizeof(int)) + 32);
    pool.Rewind();
    EXPECT_EQ(*pool.Next(), 7);
}

// Items are built with their block and destroyed with it, last first.
struct Recorded {
    static std::vector<int> destroyed;
    static int made;
    int id = made++;
    ~Recorded() { destroyed.push_back(id); }
};
std::vector<int> Recorded::destroyed;
int Recorded::made = 0;

TEST(Sequence, BuildsItemsPerBlockAndDestroysThemLastFirst)
{
    // The counters are static and outlive a pool, so they are reset before the pool builds its
    // first block.
    Recorded::made = 0;
    Recorded::destroyed.clear();
    {
        Sequence<Recorded> pool(3);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pool.NewItem()->id, i);
        EXPECT_EQ(Recorded::made, 6);
    }
    // Four items need two blocks of three, so ids 4 and 5 are built and destroyed without being
    // handed out. The blocks go in the order they were made, and the items inside a block in
    // reverse.
    EXPECT_EQ(Recorded::destroyed, (std::vector<int>{2, 1, 0, 5, 4, 3}));
}

// Grants a fixed number of allocations, then fails like an exhausted heap.
template <typename T>
struct RationedAllocator {
    using value_type = T;
    // Shared between copies, so the test can refill the grants of the allocator copy the pool
    // holds.
    std::shared_ptr<int> grants;

    explicit RationedAllocator(int n) : grants(std::make_shared<int>(n)) {}
    T* allocate(std::size_t n)
    {
        if (*grants <= 0)
            throw std::bad_alloc();
        --*grants;
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
    bool operator==(const RationedAllocator& other) const { return grants == other.grants; }
};

TEST(Sequence, FailedBlockGivesNullAndKeepsThePoolUsable)
{
    RationedAllocator<int> allocator(1);
    Sequence<int, RationedAllocator<int>> pool(2, allocator);
    *pool.NewItem() = 1;
    *pool.NewItem() = 2;
    // The third item needs a second block, but the single grant went to the first. Count and Bytes
    // must stay as they were.
    EXPECT_EQ(pool.NewItem(), nullptr);
    EXPECT_EQ(pool.Count(), 2);
    EXPECT_EQ(pool.Bytes(), 2 * int64_t(sizeof(int)) + 32);

    *allocator.grants = 1;  // memory is back
    *pool.NewItem() = 3;
    pool.Rewind();
    for (int expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(*pool.Next(), expected);
    EXPECT_EQ(pool.Next(), nullptr);
}

TEST(Sequence, BlockSizeBelowOneGivesNull)
{
    // Such a block has no room for an item, so NewItem must return null rather than a pointer.
    for (int blockSize : {0, -5}) {
        Sequence<int> pool(blockSize);
        EXPECT_EQ(pool.NewItem(), nullptr);
        EXPECT_EQ(pool.Count(), 0);
    }
}

}  // namespace

/*
 * Checks SplitRangeAmongThreads against tables of the first cell and cell count expected in each
 * thread's record.
 */
#include "foundation/cache/IFluidCore.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(IFluidCore, SplitRangeAmongThreads)
{
    struct Case {
        int total, threads;
        std::vector<std::pair<int, int>> ranges;
    };
    // The expected bounds are total * i / threads, rounded down: 10 among 4 gives 0, 2, 5, 7, 10.
    // With fewer cells than threads, some get an empty range.
    const Case cases[] = {
        {10, 4, {{0, 2}, {2, 3}, {5, 2}, {7, 3}}},
        {7, 1, {{0, 7}}},
        {3, 4, {{0, 0}, {0, 1}, {1, 1}, {2, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<IFluidCore::ISynchronizer::ThreadRecord> records(size_t(c.threads));
        SplitRangeAmongThreads(c.total, records.data(), c.threads);
        for (int i = 0; i < c.threads; ++i) {
            EXPECT_EQ(records[size_t(i)].firstCell, c.ranges[size_t(i)].first) << c.total << "/" << c.threads << " " << i;
            EXPECT_EQ(records[size_t(i)].cellCount, c.ranges[size_t(i)].second) << c.total << "/" << c.threads << " " << i;
        }
    }
}

}  // namespace

/*
 * Checks rounding to integers and the mapping between grid cells and linear indices.
 */
#include "foundation/IntPoint.h"

#include <gtest/gtest.h>

TEST(RoundToInt, HalvesGoAwayFromZero)
{
    struct Case {
        float x;
        int expected;
    };
    // In float, 0.49999997 + 0.5 rounds to 1, so adding a half and truncating would give 1 here.
    for (Case c : {Case{2.5f, 3}, {-2.5f, -3}, {-0.4f, 0}, {0.49f, 0}, {0.49999997f, 0}, {-1.5f, -2}})
        EXPECT_EQ(RoundToInt(c.x), c.expected) << c.x;
}

TEST(IntPoint, LinearIndexAndCellFromIndexAreInverse)
{
    IntPoint size(4, 5, 6);
    // x runs fastest: 1 + 4 * (2 + 5 * 3) = 69.
    EXPECT_EQ(IntPoint(1, 2, 3).LinearIndex(size), 69);
    for (int i = 0; i < 4 * 5 * 6; ++i)
        ASSERT_EQ(CellFromIndex(i, size).LinearIndex(size), i);
}

TEST(IntPoint, FloorGivesTheContainingCellAndQuotientsTruncate)
{
    IntPoint floor = IntPoint::FromVectorFloor(GlimraUtils::Vector(-0.5f, 1.5f, -2.0f));
    EXPECT_EQ(floor.x, -1);
    EXPECT_EQ(floor.y, 1);
    EXPECT_EQ(floor.z, -2);
    // Truncation gives -3 with remainder -1, where flooring would give -4.
    IntPoint q = IntPoint(-7, 7, 8) / 2;
    EXPECT_EQ(q.x, -3);
    EXPECT_EQ(q.y, 3);
    EXPECT_EQ((IntPoint(-7, 7, 8) % 2).x, -1);
}

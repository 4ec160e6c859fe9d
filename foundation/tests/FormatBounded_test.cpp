/*
 * Checks that FormatBounded returns the length when text and terminator fit, -1 when cut, and
 * leaves a zero-sized buffer alone.
 */
#include "foundation/FormatBounded.h"

#include <gtest/gtest.h>

TEST(FormatBounded, CutTextIsTerminatedAndReported)
{
    char buf[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(FormatBounded(buf, 4, "%s", "abc"), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(FormatBounded(buf, 4, "%s", "abcd"), -1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(FormatBounded(buf, 0, "%s", "abcd"), 0);
    EXPECT_STREQ(buf, "abc");
}

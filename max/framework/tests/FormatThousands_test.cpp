/*
 * Checks the digit grouping of FormatThousands, both as returned text and as text written
 * right-aligned into a caller's buffer.
 */
#include "max/framework/FormatThousands.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(FormatThousands, GroupsDigitsInThreesRightAlignedIn64Bits)
{
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1 000"},
        {1234567, "1 234 567"},
        // 2000 x 2000 x 1000 cells: past what an int holds.
        {4000000000LL, "4 000 000 000"},
        {INT64_MAX, "9 223 372 036 854 775 807"},
        {-1234, "-1 234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;

    // Nine characters and the terminator take 10 of the 12 bytes, so the text starts at 12 - 10 =
    // 2.
    char buf[12];
    const int first = FormatThousands(buf, int(sizeof buf), 1234567);
    EXPECT_EQ(first, 2) << "the text ends at the terminator";
    EXPECT_STREQ(buf + first, "1 234 567");
    // Ten bytes are needed and five exist, so the result is an empty text.
    char small[5];
    EXPECT_STREQ(small + FormatThousands(small, int(sizeof small), 1234567), "") << "no cut digits";
}

}  // namespace

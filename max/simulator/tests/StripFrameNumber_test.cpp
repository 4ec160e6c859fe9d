#include <gtest/gtest.h>

#include "max/simulator/run/StripFrameNumber.h"

namespace {

TEST(StripFrameNumber, CutsTheNumberedSuffixOfTheFileNameOnly)
{
    const struct {
        const char* path;
        const char* prefix;
    } cases[] = {
        {"/sim/smoke_0042.ylk", "/sim/smoke"},
        {"D:\\sim\\smoke_0042.ylk", "D:\\sim\\smoke"},
        {"/sim/my_fire_7.ylk", "/sim/my_fire"},
        {"/sim/fire_-3.ylk", "/sim/fire"},
        // The scan ends at a folder separator, of either kind.
        {"/a_1/b.ylk", "/a_1/b.ylk"},
        {"D:\\a_1\\b.ylk", "D:\\a_1\\b.ylk"},
        // No extension, no number, or a number that would overflow an int.
        {"/sim/smoke_0042", "/sim/smoke_0042"},
        {"/sim/smoke_x.ylk", "/sim/smoke_x.ylk"},
        {"/sim/smoke_99999999999999999999.ylk", "/sim/smoke"},
        {"", ""},
        {"_1.ylk", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripFrameNumber(c.path), c.prefix) << c.path;
}

}  // namespace

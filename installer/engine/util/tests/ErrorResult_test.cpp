/*
 * The tests follow a chain of error records from creation to text. A code alone gives a fixed
 * text. A pushed record goes in front of the older ones, so index 0 is the newest and the text
 * lists it first.
 */
#include <gtest/gtest.h>

#include <string>

#include "installer/engine/util/ErrorResult.h"

TEST(ErrorResult, FromCodeGivesTheStandardTexts)
{
    char text[128];
    ErrorResult r;
    ErrorResult::FromCode(r, 5);
    r.ToText(text, sizeof text);
    EXPECT_STREQ(text, "format is not supported");
    ErrorResult::FromCode(r, 9);
    r.ToText(text, sizeof text);
    EXPECT_STREQ(text, "unknown error");
    ErrorResult::FromCode(r, 0);
    EXPECT_TRUE(r.IsEmpty());
    r.ToText(text, sizeof text);
    EXPECT_STREQ(text, "No error");
    EXPECT_EQ(ErrorResult(7).GetCode(), 7);
}

TEST(ErrorResult, ChainCodesAndText)
{
    ErrorResult r;
    // The argument contains "%s" itself and must come out unchanged, so a finished message may not
    // serve as a format again.
    ErrorResult::Format(r, "load", 1, "cannot open %s", "a%sb.png");
    r.Push("backup", 2, "adding %d files", 3);
    EXPECT_EQ(r.GetCode(0), 2);
    EXPECT_EQ(r.GetCode(1), 1);
    EXPECT_EQ(r.GetCode(2), 0);
    char text[128];
    r.ToText(text, sizeof text);
    EXPECT_STREQ(text, "[backup] adding 3 files\n[load] cannot open a%sb.png");
    // Ten bytes hold nine characters and the terminator, and "[backup] " is exactly nine.
    char small[10];
    r.ToText(small, sizeof small);
    EXPECT_STREQ(small, "[backup] ");
}

TEST(ErrorResult, LongMessagesAreCutTo511)
{
    ErrorResult r;
    ErrorResult::Create(r, nullptr, 3, "%s", std::string(600, 'm').c_str());
    char text[1024];
    r.ToText(text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(511, 'm'));
}

TEST(ErrorResult, ReleasingACopyLeavesTheOtherWithItsNewestRecord)
{
    ErrorResult r;
    ErrorResult::Create(r, nullptr, 1, "first");
    r.Push(nullptr, 2, "second");
    {
        ErrorResult copy(r);
        EXPECT_EQ(copy.GetCode(1), 1);
    }
    // The end of the copy also takes the older record from r, so index 1 reads 0, as an index past
    // the chain does.
    EXPECT_EQ(r.GetCode(0), 2);
    EXPECT_EQ(r.GetCode(1), 0);
}

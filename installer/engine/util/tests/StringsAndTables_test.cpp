/*
 * Checks the string, table, list and wide-text helpers by small worked cases. Copied strings share
 * a buffer until one is written to, tables keep slots beyond their count, and null text is not the
 * same as empty text. The splitting and cutting functions give their results in those strings and
 * that table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "installer/engine/util/CharString.h"
#include "installer/engine/util/PList.h"
#include "installer/engine/util/StringHelpers.h"
#include "installer/engine/util/Table.h"
#include "installer/engine/util/WideText.h"

using InstallerUtils::CharString;
using InstallerUtils::Table;

TEST(CharString, NullAndEmptyTextDiffer)
{
    CharString none(nullptr);
    CharString empty("");
    EXPECT_EQ(none.CStr(), nullptr);
    ASSERT_NE(empty.CStr(), nullptr);
    EXPECT_STREQ(empty.CStr(), "");
    EXPECT_EQ(none.Length(), 0);
    EXPECT_EQ(none.GetWritableData(), nullptr);
}

TEST(CharString, WritingASharedStringLeavesTheOtherUnchanged)
{
    CharString a("abc");
    // The copy shares the buffer, so each way of writing, by Append or through the raw pointer,
    // has to give the writer its own first.
    CharString b = a;
    EXPECT_TRUE(a.SharesBufferWith(b));
    b.Append("def");
    EXPECT_STREQ(a.CStr(), "abc");
    EXPECT_STREQ(b.CStr(), "abcdef");

    CharString c = a;
    c.GetWritableData()[0] = 'X';
    EXPECT_STREQ(a.CStr(), "abc");
    EXPECT_STREQ(c.CStr(), "Xbc");

    a = a;
    EXPECT_STREQ(a.CStr(), "abc");
}

TEST(CharString, ReserveOnAnUnsharedStringKeepsItsText)
{
    CharString a("hello");
    a.Reserve(100, false);
    EXPECT_STREQ(a.CStr(), "hello");
}

TEST(CharString, AssignAndSetLength)
{
    CharString s;
    s.Assign("abcdef", 3);
    EXPECT_STREQ(s.CStr(), "abc");
    s.Assign("xy", 10);
    EXPECT_STREQ(s.CStr(), "xy");
    s.SetLength(5, '.');
    EXPECT_STREQ(s.CStr(), "xy...");
    s.SetLength(1, '.');
    EXPECT_STREQ(s.CStr(), "x");
    // Length 0 makes the text null, not empty.
    s.SetLength(0, '.');
    EXPECT_EQ(s.CStr(), nullptr);
    s.Assign(nullptr, 3);
    EXPECT_EQ(s.CStr(), nullptr);
    EXPECT_STREQ(ConcatStrings("a", nullptr, "c").CStr(), "ac");
    EXPECT_STREQ(ConcatStrings("a", "b", "c").CStr(), "abc");
}

// A positive step adds that many slots, 20 then 40; -1 doubles, giving 1, 2, 4. SetCount with true
// sets the capacity to the count itself, so 7 and not 8.
TEST(Table, GrowthRule)
{
    Table<int> stepped(20);
    stepped.AddNew();
    EXPECT_EQ(stepped.Capacity(), 20);
    for (int i = 1; i < 20; ++i)
        stepped.AddNew();
    EXPECT_EQ(stepped.Capacity(), 20);
    stepped.AddNew();
    EXPECT_EQ(stepped.Capacity(), 40);

    Table<int> doubling(-1);
    int seen[4];
    for (int& c : seen) {
        doubling.AddNew();
        c = doubling.Capacity();
    }
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 2);
    EXPECT_EQ(seen[2], 4);
    EXPECT_EQ(seen[3], 4);

    doubling.SetCount(7, true);
    EXPECT_EQ(doubling.Capacity(), 7);
}

TEST(Table, StringsSurviveGrowthAndLoweredCountsKeepTheirSlots)
{
    Table<CharString> t(2);
    for (const char* s : {"a", "b", "c", "d", "e"})
        t.Append(CharString(s));
    EXPECT_STREQ(t.At(0)->CStr(), "a");
    EXPECT_STREQ(t.At(4)->CStr(), "e");
    // Lowering the count leaves the strings in their slots, so the next AddNew hands out slot 1
    // with its old text; a caller must overwrite it.
    t.SetCount(1, false);
    EXPECT_STREQ(t.AddNew()->CStr(), "b");
}

TEST(SplitString, Pieces)
{
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b", {"a", "", "b"}}, {"a,", {"a", ""}}, {",a", {"", "a"}}, {"a", {"a"}}, {",", {"", ""}},
    };
    for (const Case& c : cases) {
        Table<CharString> t(4);
        ASSERT_EQ(SplitString(c.text, ',', t), static_cast<int>(c.pieces.size())) << c.text;
        ASSERT_EQ(t.Count(), static_cast<int>(c.pieces.size()));
        for (int i = 0; i < t.Count(); ++i) {
            // An empty piece is the empty text, not null, which the comparison with a std::string
            // below could not take.
            ASSERT_NE(t.At(i)->CStr(), nullptr) << c.text;
            EXPECT_EQ(t.At(i)->CStr(), c.pieces[i]) << c.text;
        }
    }
    Table<CharString> untouched(4);
    untouched.Append(CharString("x"));
    // Empty text gives no pieces, not one empty piece, and the table keeps what it held.
    EXPECT_EQ(SplitString("", ',', untouched), 0);
    EXPECT_EQ(untouched.Count(), 1);
}

TEST(SubstringBetween, KeyValueAndBrackets)
{
    // A zero delimiter stands for the start or the end of the text.
    EXPECT_STREQ(SubstringBetween("name=value", '=', 0).CStr(), "value");
    EXPECT_STREQ(SubstringBetween("name=value", 0, '=').CStr(), "name");
    EXPECT_STREQ(SubstringBetween("[x]", '[', ']').CStr(), "x");
    // The closing bracket is sought after the opening one, so this finds none and gives empty
    // text.
    EXPECT_STREQ(SubstringBetween("]a[", '[', ']').CStr(), "");
    char small[3];
    // The text is cut to two characters and the terminator, and still reported as found.
    EXPECT_EQ(CopyBetween("'abcdef'", '\'', '\'', small, sizeof small), 1);
    EXPECT_STREQ(small, "ab");
    EXPECT_EQ(CopyBetween(nullptr, '[', ']', small, 3), 0);
}

TEST(WideText, ConvertsOnDemandBothWays)
{
    auto t = WideText::FromUtf8("K\xc3\xa4se\xf0\x9f\x94\xa5");  // Käse + an astral character
    // Six UTF-16 units, as the last character takes a surrogate pair, and the terminator.
    EXPECT_EQ(t.WideSize(), 7);
    const char16_t* w = t.Wide();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[1], u'\u00e4');
    EXPECT_EQ(w[4], 0xD83D);
    EXPECT_EQ(t.WideSize(), 7);

    auto back = WideText::FromWide(w);
    EXPECT_STREQ(back.Utf8(), "K\xc3\xa4se\xf0\x9f\x94\xa5");
    char buf[12];
    std::memset(buf, 'x', sizeof buf);
    WideText::FromUtf8("ab").CopyUtf8(buf, sizeof buf);
    // Even for two letters the last byte of the buffer is written.
    EXPECT_EQ(buf[11], 0);
    EXPECT_EQ(WideText::FromUtf8(nullptr).WideSize(), 0);
    EXPECT_EQ(WideText::FromUtf8(nullptr).Wide(), nullptr);
}

TEST(PList, GrowsByItsStep)
{
    PList<int> list(2);
    for (int i = 0; i < 5; ++i)
        list.Append(i * 10);
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.Data()[4], 40);
    EXPECT_EQ(list[0], 0);
}

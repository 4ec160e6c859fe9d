/*
 * Checks the hash against known values, then the attribute table built on text or on single
 * inserts. The parse tests compare what can be looked up afterwards, including where malformed
 * text ends the parse. The last test watches the bucket count to see the table grow and checks
 * that the entries survive it.
 */
#include "standalone/objectmodel/UserAttributeTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "standalone/objectmodel/Lookup3Hash.h"

namespace {

// The published check values of lookup3.
TEST(Lookup3Hash, MatchesTheReferenceValues)
{
    EXPECT_EQ(HashLittle("", 0, 0), 0xdeadbeefu);
    EXPECT_EQ(HashLittle("", 0, 0xdeadbeef), 0xbd5b7ddeu);
    EXPECT_EQ(HashLittle("Four score and seven years ago", 30, 0), 0x17770551u);
    EXPECT_EQ(HashLittle("Four score and seven years ago", 30, 1), 0xcd628161u);
}

using Pairs = std::map<std::string, std::string>;

// Returns the probed names that the table knows. The table cannot be listed, so the count is
// compared as well: a stored name missing from probe makes the two differ.
Pairs Parsed(const char* text, const std::vector<std::string>& probe)
{
    UserAttributeTable table;
    table.Parse(text);
    Pairs found;
    for (const std::string& name : probe)
        if (const GlimraUtils::CharString* value = table.Find(name.c_str()))
            found[name] = value->empty() ? "" : value->ptr();
    EXPECT_EQ(size_t(table.Count()), found.size()) << text;
    return found;
}

TEST(UserAttributeTable, ParsesPairsAndStopsAtMalformedOnes)
{
    // Besides the real names, this holds ones a laxer parser might store, such as "=2" or "b=c".
    const std::vector<std::string> probe = {"a", "b", "c", "x", "y", "z", " a ", "=2", "b=c"};
    const struct {
        const char* text;
        Pairs expected;
    } cases[] = {
        {"a=1;b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1;b=2;", {{"a", "1"}, {"b", "2"}}},
        {"a=1;=2;c=3", {{"a", "1"}}},
        {"a=1;b;c=3", {{"a", "1"}}},
        {"a=b=c", {}},
        {"a=;b=2", {{"a", ""}, {"b", "2"}}},
        {"a=1;a=2", {{"a", "1"}}},
        {" a = 1 ", {{" a ", " 1 "}}},
        {"x=1;y=2=3;z=4", {{"x", "1"}}},
        {"", {}},
        {"a", {}},
    };
    // In "x=1;y=2=3;z=4" the second '=' of the y pair ends the parse before y is stored, so only x
    // remains; in "a=1;a=2" the later value is dropped.
    for (const auto& c : cases)
        EXPECT_EQ(Parsed(c.text, probe), c.expected) << c.text;
}

TEST(UserAttributeTable, NullTextStoresNothing)
{
    UserAttributeTable table;
    table.Parse(nullptr);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Find(nullptr), nullptr);
}

TEST(UserAttributeTable, OverlongNameEndsTheParseAndKeepsEarlierPairs)
{
    // Exactly kMaxNameLength characters, the longest name still accepted.
    const std::string longest(255, 'n');
    const std::string tooLong(300, 'm');
    const std::string text = "a=1;" + longest + "=2;" + tooLong + "=3;z=4";
    UserAttributeTable table;
    table.Parse(text.c_str());
    // The pairs for a and the 255-character name; the 300-character one ends the parse, so z is
    // never reached.
    EXPECT_EQ(table.Count(), 2);
    ASSERT_NE(table.Find(longest.c_str()), nullptr);
    EXPECT_STREQ(table.Find(longest.c_str())->ptr(), "2");
    EXPECT_EQ(table.Find(tooLong.c_str()), nullptr);
    EXPECT_EQ(table.Find("z"), nullptr);
}

TEST(UserAttributeTable, EleventhNameGrowsTheBuckets)
{
    UserAttributeTable table;
    const GlimraUtils::CharString value("v");
    for (int i = 0; i < 10; ++i)
        table.Insert(("name" + std::to_string(i)).c_str(), value);
    // Ten entries still fit in 13 buckets; the eleventh moves them to 29, after which the old
    // names must be found in their new buckets.
    EXPECT_EQ(table.BucketCount(), 13);
    table.Insert("name10", value);
    EXPECT_EQ(table.BucketCount(), 29);
    for (int i = 0; i <= 10; ++i)
        EXPECT_NE(table.Find(("name" + std::to_string(i)).c_str()), nullptr) << i;
    // 11 entries plus the local value make 12 holders.
    EXPECT_EQ(value.useCount(), 12) << "each entry shares the value's text";
}

}  // namespace

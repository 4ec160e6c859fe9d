/*
 * Tests the command-line parser through its public calls: parse a line, then look options up by
 * name. The first word of each line is the program and does not count as an option. Layout rules
 * are kept in a table of line, name and expected value, and failures are checked by their code and
 * by the options that remain.
 */
#include <gtest/gtest.h>

#include <string>

#include "installer/engine/util/CommandLine.h"

namespace {

constexpr unsigned char kEscape = 0xAC;

std::string Value(const CommandLine& c, const char* name)
{
    const char* v = nullptr;
    // The marker tells a missing option from one without a value, which gives "".
    return c.GetString(name, &v) ? std::string(v) : std::string("<absent>");
}

}  // namespace

TEST(CommandLine, OptionsWithAndWithoutValues)
{
    CommandLine c;
    ASSERT_EQ(c.Parse("\"C:\\Program Files\\installer.exe\" -a -b=1 --c=\"x y\"", kEscape), 0);
    ASSERT_EQ(c.Count(), 3);
    EXPECT_EQ(Value(c, "a"), "");
    EXPECT_EQ(Value(c, "b"), "1");
    EXPECT_EQ(Value(c, "c"), "x y");
    // Option names are found in either case.
    EXPECT_EQ(Value(c, "C"), "x y");
    EXPECT_EQ(Value(c, "d"), "<absent>");
}

TEST(CommandLine, LayoutCases)
{
    struct Case {
        const char* line;
        const char* name;
        const char* value;
    } cases[] = {
        {"p -a = 5", "a", "5"},
        {"p -a==5", "a", "5"},
        {"p -a=1\t-b=2", "a", "1\t-b=2"},
        {"p \"-a\"", "a\"", ""},
        {"p \"-path=C:\\x y\"", "path", "C:\\x y"},
        {"p -a=\"say \xAC\"hi\xAC\"\"", "a", "say \"hi\""},
    };
    // In these cases spaces around = and a doubled = are dropped, while a tab stays in the value
    // instead of ending it. An escaped quote becomes part of the value.
    for (const Case& k : cases) {
        CommandLine c;
        ASSERT_EQ(c.Parse(k.line, kEscape), 0) << k.line;
        EXPECT_EQ(Value(c, k.name), k.value) << k.line;
    }
}

TEST(CommandLine, EscapeByteInsideUtf8CharactersIsText)
{
    // "€" is E2 82 AC and "ì" is C3 AC: neither holds an escape.
    CommandLine c;
    ASSERT_EQ(c.Parse("p -path=\"C:\\\xE2\x82\xAC\\ab\xC3\xAC\" -next=1", kEscape), 0);
    EXPECT_EQ(Value(c, "path"), "C:\\\xE2\x82\xAC\\ab\xC3\xAC");
    EXPECT_EQ(Value(c, "next"), "1");
}

TEST(CommandLine, FailuresKeepTheOptionsBefore)
{
    CommandLine c;
    EXPECT_EQ(c.Parse("p -a=1 -b=\"open", kEscape), CommandLine::kUnclosedQuote);
    // The option with the open quote is not stored.
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(Value(c, "a"), "1");
    CommandLine d;
    EXPECT_EQ(d.Parse("p -a stray", kEscape), CommandLine::kNotAnOption);
    EXPECT_EQ(d.Count(), 1);
}

TEST(CommandLine, GetInt)
{
    CommandLine c;
    ASSERT_EQ(c.Parse("p -silent -n=12abc", kEscape), 0);
    // Starts at a value no case expects, so the 0 for -silent must have been written by GetInt. A
    // missing option leaves the variable alone, hence 12 again at the end.
    int n = -7;
    EXPECT_EQ(c.GetInt("SILENT", &n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(c.GetInt("n", &n), 1);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(c.GetInt("missing", &n), 0);
    EXPECT_EQ(n, 12);
}

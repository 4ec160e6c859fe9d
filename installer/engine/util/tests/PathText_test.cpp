/*
 * Checks the helpers that edit a path in the caller's own buffer: collapsing runs of separators,
 * turning them into one kind, cleaning typed input and squeezing repeated characters. Most tests
 * are tables of input and expected text, run on a writable copy because the edits work in place.
 */
#include "installer/engine/util/PathText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Edited(std::string text, void (*edit)(char*))
{
    edit(text.data());
    // The edit shortens the text but not the string's length. Going through c_str() cuts the
    // result at the new terminator.
    return text.c_str();
}

TEST(PathText, CollapseSeparatorsKeepsTheLastOfEachRun)
{
    // The last separator of a mixed run decides which kind stays. A leading pair, as in \\server,
    // is reduced to one as well.
    const struct {
        const char* in;
        const char* out;
    } rows[] = {{"a//b\\\\c", "a/b\\c"}, {"\\\\server\\share", "\\server\\share"}, {"a/\\/b", "a/b"},
                {"a\\/b", "a/b"},       {"", ""},                                {"//", "/"}};
    for (const auto& row : rows)
        EXPECT_EQ(Edited(row.in, CollapseSeparators), row.out) << row.in;
}

TEST(PathText, NormalizeSeparatorsTurnsEveryOneAndCollapses)
{
    std::string text = "a//b\\c/";
    NormalizeSeparators(text.data(), '/');
    EXPECT_STREQ(text.c_str(), "a/b/c/");
    text = "a//b/c";
    // A separator of 0 stands for the backslash.
    NormalizeSeparators(text.data(), 0);
    EXPECT_STREQ(text.c_str(), "a\\b\\c");
}

TEST(PathText, NormalizePathCleansWhatAUserTyped)
{
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"  C:/Program Files //X  ", "C:\\Program Files\\X"},
        {"\t/opt/k  \t/bin\n", "\\opt\\k  \\bin"},  // blanks go before tabs, as the steps run
        {"/opt/k\t\t/x", "\\opt\\k\\x"},
        {"C:\\a b\\c d", "C:\\a b\\c d"},
        {"   ", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Edited(row.in, NormalizePath), row.out) << row.in;
}

TEST(PathText, SqueezeRepeats)
{
    // With follow 0, repeats of lead shrink to one, and lead 0 means any character: "aabbbc" loses
    // 1 + 2. With both set, the run of follow beside lead goes entirely.
    const struct {
        const char* in;
        char lead, follow;
        bool fromEnd;
        const char* out;
        int removed;
    } rows[] = {
        {"a;;;b;", ';', 0, false, "a;b;", 2},
        {";;a;;", ';', 0, false, ";a;", 2},
        {"aabbbc", 0, 0, false, "abc", 3},
        {"x  y", 'x', ' ', false, "xy", 2},
        {"  xy", 'x', ' ', false, "  xy", 0},
        {"y  x", 'x', ' ', true, "yx", 2},   // from the end: what precedes the lead goes
        {"x  y", 'x', ' ', true, "x  y", 0},
        {"", ';', 0, false, "", 0},
    };
    for (const auto& row : rows) {
        std::string text = row.in;
        EXPECT_EQ(SqueezeRepeats(text.data(), row.lead, row.follow, row.fromEnd), row.removed) << row.in;
        EXPECT_STREQ(text.c_str(), row.out) << row.in;
    }
    // Null gives -1, which keeps it apart from 0 for nothing removed.
    EXPECT_EQ(SqueezeRepeats(nullptr, ';', 0, false), -1);
}

}  // namespace

/*
 * Checks iString through its public operations: construction, comparison, appending, formatting,
 * searching, replacing, conversion to and from wide text, and storage in a file. Results are
 * mostly compared through Text, which copies a string by its own Length, so a wrong length fails a
 * test as surely as a wrong character. Storage growth is observed from outside with AppendMoves,
 * by watching whether the character pointer changes. File tests run on temporary streams, with
 * FileWith supplying raw bytes and FileBytes reading them back. Wide text tests need a UTF-8
 * locale and use the iStringUtf8 fixture.
 */
#include "foundation/iString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes Length() characters instead of stopping at the terminator, so a length that disagrees with
// the text shows up in the comparison.
std::string Text(const iString& s)
{
    return std::string((const char*)s, std::size_t(s.Length()));
}

// Whether appending moves the characters: growing allocates the new storage
// before freeing the old, so a move means the capacity was exceeded.
bool AppendMoves(iString& s, int added)
{
    // The old pointer is only compared after the append, never read through, because its storage
    // may be freed by then.
    const char* before = s;
    s += std::string(std::size_t(added), '+').c_str();
    return (const char*)s != before;
}

// Runs a test body under a UTF-8 character type and restores the old one.
class iStringUtf8 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a std::string because a later setlocale call may overwrite the text its
        // result points to. TearDown also runs after a skipped SetUp, so the name has to be saved
        // before the skip.
        saved = std::setlocale(LC_CTYPE, nullptr);
        if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
            GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_CTYPE, saved.c_str()); }
    std::string saved;
};

std::vector<unsigned char> FileBytes(FILE* file)
{
    // C streams need a reposition between writing and reading. The int c keeps a 0xFF byte apart
    // from EOF. The stream is left at its end, so a caller that reads it again must rewind first.
    std::rewind(file);
    std::vector<unsigned char> bytes;
    for (int c; (c = std::fgetc(file)) != EOF;)
        bytes.push_back((unsigned char)c);
    return bytes;
}

FILE* FileWith(const std::vector<unsigned char>& bytes)
{
    // Returns null when no temporary file can be made, which the caller has to check. The caller
    // also closes the file.
    FILE* file = std::tmpfile();
    if (file && !bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    if (file)
        std::rewind(file);
    return file;
}

}  // namespace

TEST(iString, EmptyAndNullTexts)
{
    iString s;
    EXPECT_EQ(s.Length(), 0);
    EXPECT_TRUE(s == "");
    EXPECT_FALSE(s == nullptr);
    EXPECT_TRUE(s != nullptr);

    // Starting from a filled string shows that assigning null clears the text instead of leaving
    // it alone.
    s = "abc";
    s = (const char*)nullptr;
    EXPECT_EQ(s.Length(), 0);
    EXPECT_TRUE(iString((const char*)nullptr) == "");
    s += (const char*)nullptr;
    EXPECT_TRUE(s == "");
}

TEST(iString, EqualityIsExact)
{
    iString s("hello");
    EXPECT_TRUE(s == "hello");
    EXPECT_FALSE(s == "hell");
    EXPECT_FALSE(s == "hello!");
    EXPECT_FALSE(s == "Hello");
    EXPECT_TRUE(s != "hell");
    EXPECT_TRUE(s == iString("hello"));
    EXPECT_FALSE(s == iString("hello "));
}

TEST(iString, ConcatenationAndCopies)
{
    iString tail("/frame");
    EXPECT_EQ(Text(iString("cache", tail)), "cache/frame");
    EXPECT_EQ(Text(tail + ".ylk"), "/frame.ylk");
    iString copy(tail);
    copy += "s";
    EXPECT_EQ(Text(tail), "/frame");
    EXPECT_EQ(Text(copy), "/frames");
    copy = tail;
    EXPECT_EQ(Text(copy), "/frame");
}

TEST(iString, AppendingItsOwnTextAcrossGrowth)
{
    iString s("0123456789abcdefghij");  // 21 bytes: doubling needs new storage
    // The source is the string's own storage, which growth replaces: 20 characters become 40, and
    // 41 bytes no longer fit in 32. The old characters must be copied before they are released.
    s += s;
    EXPECT_EQ(Text(s), "0123456789abcdefghij0123456789abcdefghij");
    // Offset 30 is the 'a' of the second copy, so ten characters are added. The 51 bytes fit in
    // the 64 already held, and the first character written lands on the terminator that ends the
    // source, so the source's length has to be taken beforehand.
    s += (const char*)s + 30;
    EXPECT_EQ(Text(s), "0123456789abcdefghij0123456789abcdefghijabcdefghij");
}

TEST(iString, FormatReplacesTheText)
{
    iString s("old text");
    EXPECT_EQ(s.Format("%d-%s", 42, "x"), 4);
    EXPECT_EQ(Text(s), "42-x");
    std::string longText(100, 'q');
    EXPECT_EQ(s.Format("%s!", longText.c_str()), 101);
    EXPECT_EQ(Text(s), longText + "!");
}

TEST(iString, FormatMayReadItsOwnText)
{
    iString s("path/with/more/than/thirty/two/bytes");
    // The argument points into the text being replaced. The result has to be formed before the 36
    // old characters are overwritten, giving 36 + 5 = 41.
    s.Format("%s/%s", (const char*)s, "next");
    EXPECT_EQ(Text(s), "path/with/more/than/thirty/two/bytes/next");
}

TEST(iString, SubstringClamps)
{
    struct Case {
        const char* text;
        int start, n;
        const char* expected;
    };
    // A negative start moves to 0 without shortening the count, so (-3, 2) still yields two
    // characters. A count past the end stops at the end, and a start at the length gives an empty
    // text.
    const Case cases[] = {
        {"hello", -3, 2, "he"}, {"hello", 3, 10, "lo"}, {"hello", 0, 5, "hello"},
        {"hello", 5, 1, ""},    {"hello", 1, 0, ""},    {"", 0, 4, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(iString(c.text).Substring(c.start, c.n)), c.expected) << c.text << " " << c.start << " " << c.n;

    EXPECT_EQ(Text(iString("hi").Left(10)), "hi");
    EXPECT_EQ(Text(iString("hello").Left(2)), "he");
    EXPECT_EQ(Text(iString("hello").Mid(2)), "llo");
    EXPECT_EQ(Text(iString("hello").Mid(5)), "");
}

TEST(iString, Replace)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
        int result;
    };
    // The result counts replacements only where the two texts differ in length. With equal lengths
    // it is 0 although the text changes, as in "abab" to "cdcd", so 0 does not mean that nothing
    // was found.
    const Case cases[] = {
        {"$(a)/$(a)", "$(a)", "xy", "xy/xy", 2},
        {"abab", "ab", "cd", "cdcd", 0},  // same length: in place
        {"aaaa", "aa", "b", "bb", 2},
        {"aaa", "aa", "b", "ba", 1},  // left to right, no overlap
        {"aaa", "aa", "bb", "bba", 0},
        {"aXbXc", "X", "", "abc", 2},
        {"abc", "abc", "$(frame)", "$(frame)", 1},
        {"abc", "x", "yyy", "abc", 0},
        {"abc", "", "x", "abc", 0},
        {"ab", "abc", "x", "ab", 0},
    };
    for (const Case& c : cases) {
        iString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.result) << c.text << " " << c.from << " " << c.to;
        EXPECT_EQ(Text(s), c.expected) << c.text << " " << c.from << " " << c.to;
    }

    iString s("abc");
    EXPECT_EQ(s.Replace(nullptr, "x"), 0);
    EXPECT_EQ(s.Replace("a", nullptr), 0);
    EXPECT_EQ(Text(s), "abc");
}

TEST(iString, TrimLeft)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Leading bytes up to the blank and from 0x80 upwards are dropped, while 0x7F stays. The
    // literals are split after a hex escape because a following 'a', 'b' or 'c' would otherwise be
    // read as more hex digits.
    const Case cases[] = {
        {" \t abc", "abc"}, {"   ", ""},        {"\xE9" "abc", "abc"}, {"\x80\xFF\x01", ""},
        {"abc  ", "abc  "}, {"\x7F" "a", "\x7F" "a"}, {"", ""},
    };
    for (const Case& c : cases) {
        iString s(c.text);
        s.TrimLeft();
        EXPECT_EQ(Text(s), c.expected) << c.text;
    }
}

TEST(iString, ToLowerChangesAsciiLettersOnly)
{
    iString s("AbC-Z\xC4");
    s.ToLower();
    EXPECT_EQ(Text(s), "abc-z\xC4");
}

TEST(iString, CapacityGrowsInStepsOf32)
{
    // The bytes needed (characters + terminator) take the smallest multiple of 32 above them.
    struct Case {
        int length, added;
        bool moves;
    };
    const Case cases[] = {
        {0, 31, false},  // 32 bytes fit the empty string's 32
        {0, 32, true},
        {30, 1, false},
        {30, 2, true},  // 33 bytes: 64
        {31, 1, false},  // 31 characters already took 64
        {62, 1, false},
        {62, 2, true},
    };
    for (const Case& c : cases) {
        // The constructor takes a multiple of 32 strictly above the need, while an append grows
        // only once the need exceeds the capacity. So 31 constructed characters (32 bytes) get 64,
        // yet 31 characters appended to an empty string stay in its 32.
        iString s(std::string(std::size_t(c.length), 'a').c_str());
        EXPECT_EQ(AppendMoves(s, c.added), c.moves) << c.length << " + " << c.added;
        EXPECT_EQ(s.Length(), c.length + c.added);
    }

    iString s("012345678901234567890123456789");
    EXPECT_TRUE(AppendMoves(s, 3));  // 34 bytes: 32 grows to 64
    EXPECT_FALSE(AppendMoves(s, 30));  // 64 bytes
    EXPECT_TRUE(AppendMoves(s, 1));
}

TEST(iString, WriteStoresLengthAndCharacters)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(iString("frame").Write(file));
    // The length is stored as four bytes, lowest first, and the characters follow without a
    // terminator.
    const std::vector<unsigned char> expected = {5, 0, 0, 0, 'f', 'r', 'a', 'm', 'e'};
    EXPECT_EQ(FileBytes(file), expected);

    std::rewind(file);
    iString s("previous contents");
    EXPECT_TRUE(s.Read(file));
    EXPECT_EQ(Text(s), "frame");
    std::fclose(file);
}

TEST(iString, ReadRoundTripsEmptyAndLongTexts)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::string longText(300, 'z');
    iString("").Write(file);
    iString(longText.c_str()).Write(file);
    std::rewind(file);
    // Each Read must consume exactly its own record: the empty text takes four bytes and the
    // second length starts right after. The "x" shows that an empty record clears old text, and
    // 300 needs a second length byte.
    iString a("x"), b;
    EXPECT_TRUE(a.Read(file));
    EXPECT_TRUE(b.Read(file));
    EXPECT_EQ(Text(a), "");
    EXPECT_EQ(Text(b), longText);
    std::fclose(file);
}

TEST(iString, ReadRejectsBadLengths)
{
    const std::vector<std::vector<unsigned char>> files = {
        {},                                   // no length
        {5, 0},                               // short length
        {0xFF, 0xFF, 0xFF, 0xFF},             // -1
        {0, 0, 0, 0x80},                      // most negative
        {0xFF, 0xFF, 0xFF, 0x7F, 'a'},        // huge, far beyond the file
        {6, 0, 0, 0, 'f', 'r', 'a', 'm', 'e'},  // one byte short
    };
    for (const auto& bytes : files) {
        FILE* file = FileWith(bytes);
        ASSERT_NE(file, nullptr);
        // The initial text shows that a failed read leaves the string empty and does not keep its
        // former contents.
        iString s("kept?");
        EXPECT_FALSE(s.Read(file)) << bytes.size() << " bytes";
        EXPECT_EQ(s.Length(), 0);
        std::fclose(file);
    }
}

TEST_F(iStringUtf8, WideTextConvertsThroughTheLocale)
{
    EXPECT_EQ(Text(iString(L"h\u00E9")), "h\xC3\xA9");

    // A lone surrogate has no UTF-8 form. Conversion ends there, keeping "ab" and dropping the 'c'
    // after it.
    const wchar_t unconvertible[] = {L'a', L'b', wchar_t(0xD800), L'c', 0};  // a lone surrogate
    EXPECT_EQ(Text(iString(unconvertible)), "ab");

    iString s("x");
    s += L"\u00E9";
    EXPECT_EQ(Text(s), "x\xC3\xA9");
    EXPECT_EQ(Text(iString((const wchar_t*)nullptr)), "");
}

TEST_F(iStringUtf8, ToWideStopsAtTheFirstBadSequence)
{
    iString s("h\xC3\xA9llo");
    EXPECT_EQ(std::wstring(s.ToWide()), L"h\u00E9llo");
    s = "ab\xFF" "cd";
    // The implicit conversion to wide text has to stop at the bad byte just as ToWide does.
    const wchar_t* wide = s;
    EXPECT_EQ(std::wstring(wide), L"ab");
    s = "ab\xC3";  // sequence cut by the terminator
    EXPECT_EQ(std::wstring(s.ToWide()), L"ab");
    s = "";
    EXPECT_EQ(std::wstring(s.ToWide()), L"");
}

TEST(iString, InsertFindAndFindLast)
{
    iString s("a#b#");
    EXPECT_EQ(s.Find('#'), 1);
    EXPECT_EQ(s.FindLast('#'), 3);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(s.FindLast('z'), -1);
    // Inserting at the length appends, giving "a#b#e", and inserting at 0 then gives "sa#b#e".
    // With six characters, positions 9 and -1 are outside and change nothing.
    s.Insert(4, 'e');
    s.Insert(0, 's');
    s.Insert(9, 'x');  // outside: nothing
    s.Insert(-1, 'x');
    EXPECT_EQ(Text(s), "sa#b#e");
    EXPECT_EQ(s.Length(), 6);
}

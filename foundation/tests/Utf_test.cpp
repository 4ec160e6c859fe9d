#include "foundation/Utf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::u16string ToUtf16(const std::string& s)
{
    std::u16string out(Utf8ToUtf16(s.c_str(), nullptr, 0), u'\0');
    int written = Utf8ToUtf16(s.c_str(), out.data(), int(out.size()) + 1);
    EXPECT_EQ(written, int(out.size()));
    return out;
}

std::string ToUtf8(const std::u16string& s)
{
    std::string out(Utf16ToUtf8(s.c_str(), nullptr, 0), '\0');
    int written = Utf16ToUtf8(s.c_str(), out.data(), int(out.size()) + 1);
    EXPECT_EQ(written, int(out.size()));
    return out;
}

}  // namespace

TEST(Utf, KnownConversions)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
        std::string back;  // differs from utf8 only where noted
    };
    const Case cases[] = {
        {"abc", u"abc", "abc"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},      // U+1F600
        {"\xC3\xA9", u"\xE9", "\xC3\xA9"},                              // é
        {"\xE9", u"\xDBC0\xDCE9", "\xE9"},                              // a lone Latin-1 byte
        {"\xC0\xAF", u"\xDBC0\xDCC0\xDBC0\xDCAF", "\xC0\xAF"},          // overlong '/'
        {"\xE2" "a", u"\xDBC0\xDCE2" "a", "\xE2" "a"},                  // cut short
        {"\xF4\x80\x80\x81", u"\xDBC0\xDCF4\xDBC0\xDC80\xDBC0\xDC80\xDBC0\xDC81", "\xF4\x80\x80\x81"},  // U+100001 is reserved
        {"\xF4\x90\x80\x80", u"\xDBC0\xDCF4\xDBC0\xDC90\xDBC0\xDC80\xDBC0\xDC80", "\xF4\x90\x80\x80"},  // above U+10FFFF
        {"\xED\xA0\x80" "a", u"\xD800" "a", "\xED\xA0\x80" "a"},        // a lone surrogate
        // An encoded surrogate pair would read back as one 4-byte character.
        {"\xED\xA0\x80\xED\xB0\x80", u"\xD800\xDBC0\xDCED\xDBC0\xDCB0\xDBC0\xDC80", "\xED\xA0\x80\xED\xB0\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(ToUtf8(c.utf16), c.back) << c.utf8;
    }
}

TEST(Utf, Utf16OnlyTexts)
{
    EXPECT_EQ(ToUtf8(u"\xD800" "a"), "\xED\xA0\x80" "a");
    EXPECT_EQ(ToUtf8(u"\xDC00\xDC00"), "\xED\xB0\x80\xED\xB0\x80");  // two lows are no pair
}

TEST(Utf, FullOutputEndsAtTheLastWholeCharacter)
{
    struct Case {
        const char* utf8;
        int size;
        int written;
        std::u16string units;
        bool terminated;
    };
    const Case cases[] = {
        {"abc", 3, 3, u"abc", false},
        {"abc", 4, 3, u"abc", true},
        {"a\xF0\x9F\x98\x80", 3, 1, u"a", true},          // the pair needs room before the terminator
        {"a\xC0\xAF", 4, 3, u"a\xDBC0\xDCC0", true},       // the second escape does not fit
        {"abc", 0, 0, u"", false},
    };
    for (const Case& c : cases) {
        char16_t out[8];
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(Utf8ToUtf16(c.utf8, out, c.size), c.written) << c.utf8 << " " << c.size;
        EXPECT_EQ(std::u16string(out, c.written), c.units);
        EXPECT_EQ(out[c.written] == 0, c.terminated);
    }

    char bytes[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(Utf16ToUtf8(u"a\xE9", bytes, 2), 1);  // é needs two bytes
    EXPECT_EQ(bytes[1], 0);
}

// Any byte string, valid or not, must come back unchanged. Bytes are drawn
// mostly from the ones that start, continue or break sequences.
TEST(Utf, RandomByteStringsSurviveTheRoundTrip)
{
    const unsigned char interesting[] = {0x80, 0x8F, 0x90, 0xA0, 0xB0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                         0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF, 'a'};
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 2000; ++trial) {
        std::string bytes(rng() % 40, '\0');
        for (char& b : bytes) {
            unsigned pick = rng();
            b = char(pick % 2 ? interesting[(pick >> 1) % sizeof interesting] : 1 + (pick >> 1) % 255);
        }
        ASSERT_EQ(ToUtf8(ToUtf16(bytes)), bytes) << "trial " << trial;
    }
}

// Wide text holds one code point per unit. Invalid bytes are escaped as in
// UTF-16 and come back as the same bytes; wide values that are no code point
// become U+FFFD.
TEST(Utf, WideConversions)
{
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"h\xC3\xA9", L"h\u00E9"},
        {"\xE2\x82\xAC", L"\u20AC"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"\xE9", {wchar_t(0x1000E9)}},                             // a lone Latin-1 byte
        {"\xC0\xAF", {wchar_t(0x1000C0), wchar_t(0x1000AF)}},     // overlong '/'
        {"\xE2" "a", {wchar_t(0x1000E2), L'a'}},                  // cut short
        {"\xED\xA0\x80" "a", {wchar_t(0xD800), L'a'}},            // a lone surrogate
        // above U+10FFFF
        {"\xF4\x90\x80\x80", {wchar_t(0x1000F4), wchar_t(0x100090), wchar_t(0x100080), wchar_t(0x100080)}},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.utf8;
    }
}

TEST(Utf, WideValuesThatAreNoCodePoint)
{
    const std::wstring wide = {L'a', wchar_t(0x110000), wchar_t(-1), wchar_t(0x7FFFFFFF), L'b'};
    EXPECT_EQ(WideToUtf8(wide), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(WideToUtf8(static_cast<const wchar_t*>(nullptr)), "");
}

// A sequence cut by the end of the text reads no byte past it.
TEST(Utf, WideReadsOnlyTheTextsBytes)
{
    const char bytes[] = {'a', '\xE2', '\x82', '\xAC'};
    EXPECT_EQ(Utf8ToWide(std::string_view(bytes, 3)), (std::wstring{L'a', wchar_t(0x1000E2), wchar_t(0x100082)}));
    EXPECT_EQ(Utf8ToWide(std::string_view(bytes, 4)), L"a\u20AC");
}

TEST(Utf, AnyBytesSurviveTheWideRoundTrip)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(size_t(random() % 16), '\0');
        for (char& b : bytes)
            b = char(random() % 256);
        EXPECT_EQ(WideToUtf8(Utf8ToWide(bytes)), bytes);
    }
}

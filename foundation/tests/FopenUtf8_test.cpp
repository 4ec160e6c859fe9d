/*
 * Checks file opening by UTF-8 path, the directory test and the bounded string copy. Text modes
 * store LF as CR LF and turn the pair back into LF when reading, while binary modes pass bytes
 * through. Write and Read go through FopenUtf8, whereas DiskBytes reads with a plain binary
 * stream, so a translation error in one direction cannot hide one in the other.
 */
#include "foundation/FopenUtf8.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/FileStatusUtf8.h"
#include "foundation/StrCopyN.h"
#include "foundation/tests/FreshFolder.h"

namespace {

class FopenUtf8Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testsupport::FreshFolder("fopen_test");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const char* name) const { return (dir / name).string(); }

    static std::string DiskBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const char* mode, const std::string& bytes)
    {
        FILE* f = FopenUtf8(path.c_str(), mode);
        // A fatal assertion leaves only this helper; the calling test goes on to its own checks.
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    static std::string Read(const std::string& path, const char* mode)
    {
        FILE* f = FopenUtf8(path.c_str(), mode);
        // ASSERT_NE needs a function returning void, so a failure is recorded here and the null is
        // handled by hand.
        EXPECT_NE(f, nullptr);
        if (f == nullptr)
            return {};
        std::string bytes;
        char chunk[7];  // small, so that a CR LF pair straddles two reads
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.append(chunk, n);
        std::fclose(f);
        return bytes;
    }

    std::filesystem::path dir;
};

TEST_F(FopenUtf8Test, TextModesTranslateLineEndsAndBinaryModesDoNot)
{
    // Holds an empty line and a CR without an LF after it; the lone CR must pass both ways
    // unchanged.
    const std::string lines = "one\ntwo\n\nthree\r four\n";
    Write(Path("text"), "wt", lines);
    EXPECT_EQ(DiskBytes(Path("text")), "one\r\ntwo\r\n\r\nthree\r four\r\n");
    EXPECT_EQ(Read(Path("text"), "rt"), lines);
    EXPECT_EQ(Read(Path("text"), "rb"), "one\r\ntwo\r\n\r\nthree\r four\r\n");

    Write(Path("binary"), "wb", "a\r\nb\n\r");
    EXPECT_EQ(DiskBytes(Path("binary")), "a\r\nb\n\r");
    EXPECT_EQ(Read(Path("binary"), "rb"), "a\r\nb\n\r");
    EXPECT_EQ(Read(Path("binary"), "rt"), "a\nb\n\r");  // a CR at the end stays
}

TEST_F(FopenUtf8Test, TextAppendAndFormattedOutput)
{
    Write(Path("log"), "wt", "first\n");
    FILE* f = FopenUtf8(Path("log").c_str(), "at");
    ASSERT_NE(f, nullptr);
    // Formatted output must be translated just as fwrite is, and appending must leave the first
    // line as it was.
    std::fprintf(f, "%s %d\n", "second", 2);
    std::fclose(f);
    EXPECT_EQ(DiskBytes(Path("log")), "first\r\nsecond 2\r\n");
}

TEST_F(FopenUtf8Test, MissingFilesAndNullArgumentsGiveNull)
{
    EXPECT_EQ(FopenUtf8(Path("absent").c_str(), "rt"), nullptr);
    EXPECT_EQ(FopenUtf8(Path("absent").c_str(), "rb"), nullptr);
    EXPECT_EQ(FopenUtf8(nullptr, "rb"), nullptr);
    EXPECT_EQ(FopenUtf8(Path("x").c_str(), nullptr), nullptr);
}

TEST_F(FopenUtf8Test, IsDirectoryUtf8)
{
    Write(Path("file"), "wb", "x");
    std::filesystem::create_directory(dir / "sub");
    EXPECT_TRUE(IsDirectoryUtf8(dir.c_str()));
    EXPECT_TRUE(IsDirectoryUtf8(Path("sub").c_str()));
    EXPECT_FALSE(IsDirectoryUtf8(Path("file").c_str()));
    EXPECT_FALSE(IsDirectoryUtf8(Path("absent").c_str()));
    EXPECT_FALSE(IsDirectoryUtf8(nullptr));
}

TEST(StrCopyN, CutsTerminatesAndCounts)
{
    char buffer[6] = "xxxxx";
    // The result counts the terminator: "abc" gives 3 + 1 = 4, and the cut copy gives 5 + 1 = 6,
    // the whole buffer.
    EXPECT_EQ(StrCopyN(buffer, "abc", 6), 4);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(StrCopyN(buffer, "abcdefgh", 6), 6);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(StrCopyN(buffer, "abc", 1), 1);
    EXPECT_STREQ(buffer, "");
    // A marker in place of the terminator shows that a size of zero or less writes nothing.
    buffer[0] = 'q';
    EXPECT_EQ(StrCopyN(buffer, "abc", 0), 0);
    EXPECT_EQ(StrCopyN(buffer, "abc", -3), 0);
    EXPECT_EQ(buffer[0], 'q');
}

}  // namespace

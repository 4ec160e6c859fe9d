/*
 * Covers saving and loading of the colour gradient control's binary files. A file is a magic word
 * and a key count, 16 bytes a key for position and three colour parts, then the range's width, its
 * start and a last word. Tests write a file from a control or assemble one from words, load it
 * into another control and compare keys and range bit for bit. A refused file must leave keys and
 * range alone, while a file with a bad range loads with a replacement range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ui/curves/GradientControl.h"
#include "ui/curves/tests/CurveTestSupport.h"

namespace {

using GlimraUtils::Color;

// Writes the lowest byte first on any host, so 0x9D00 becomes 00 9D 00 00.
std::string Bytes(std::initializer_list<uint32_t> words)
{
    std::string out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            out.push_back(char((w >> (8 * b)) & 0xFF));
    return out;
}

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class GradientFileTest : public ::testing::Test {
protected:
    GradientFileTest() : folder("grd_test") {}

    // Values such as 0.1, 1/3 and -1/7 have no exact float, so a lossy step on the way through the
    // file would show. Key 0 at -0.3 lies left of the range start, about -0.143, so the range
    // cannot be recovered from the keys.
    void FillThreeKeys(GradientControl& g)
    {
        g.AllocateKeys(3);
        g.SetKey(0, -0.3f, Color(0.1f, 0.2f, 0.3f));
        g.SetKey(1, 0.7f, Color(1.0f / 3, 0.0f, 0.9f));
        g.SetKey(2, 2.5f, Color(0.25f, 1.0f, 0.0f));
        g.UpdateSplines();
        // The file holds start and width, so the upper end has to come back from their sum with
        // the same bits.
        g.SetRange(0, -1.0f / 7, 3.1f, false, false);
    }

    static std::vector<float> State(GradientControl& g)
    {
        std::vector<float> state;
        for (int i = 0; i < g.GetCount(); ++i) {
            float at;
            Color c;
            g.GetKey(i, at, &c);
            state.insert(state.end(), {at, c.r, c.g, c.b});
        }
        float lo, hi;
        g.GetRange(0, lo, hi);
        state.insert(state.end(), {lo, hi});
        return state;
    }

    // The sizes are compared first, so memcmp does not read past the shorter vector. Unlike ==, it
    // tells 0.0 from -0.0.
    static bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    }

    curvetest::TempFolder folder;
};

TEST_F(GradientFileTest, WrittenBytesFollowTheLayout)
{
    GradientControl g;
    std::string path = folder.Path("two.grd");
    ASSERT_TRUE(g.SaveFile(path.c_str()));
    // Two words of header, four for each of the two default keys and three at the end: 13 words,
    // 52 bytes.
    std::string expected = Bytes({0x9D00, 2, Bits(0), Bits(0), Bits(0), Bits(0), Bits(1), Bits(1), Bits(1), Bits(1),
                                  Bits(1), Bits(0), 0});  // width before start
    EXPECT_EQ(curvetest::TempFolder::Read(path), expected);
}

TEST_F(GradientFileTest, WrittenAndReadBackGivesTheSameGradientBitForBit)
{
    GradientControl saved;
    FillThreeKeys(saved);
    std::string path = folder.Path("three.grd");
    ASSERT_TRUE(saved.SaveFile(path.c_str()));
    EXPECT_EQ(curvetest::TempFolder::Read(path).size(), 20u + 16u * 3);

    GradientControl loaded;
    curvetest::RecordingLink link(loaded);
    // Gives the load a selection to drop, which appears below as -1 ahead of the message about the
    // replaced keys.
    loaded.Select(1);
    ASSERT_TRUE(loaded.LoadFile(path.c_str()));
    EXPECT_TRUE(SameBits(State(loaded), State(saved)));
    // Starts left of the first key at -0.3 and runs past the last at 2.5, so the end colours are
    // compared too.
    for (float x = -1.0f; x < 3.0f; x += 0.01f) {
        Color a, b;
        saved.GetColor(x, a);
        loaded.GetColor(x, b);
        ASSERT_TRUE(SameBits({a.r, a.g, a.b}, {b.r, b.g, b.b})) << x;
    }
    // kPointsReplaced carries 1 after a load, where Clear sends it with 0.
    std::vector<std::pair<int, int64_t>> expected = {{MultiPoint::kSelectionChanged, 1},
                                                     {MultiPoint::kSelectionChanged, -1},
                                                     {MultiPoint::kPointsReplaced, 1},
                                                     {MultiPoint::kRangeChanged, 0}};
    EXPECT_EQ(link.sent, expected);
}

TEST_F(GradientFileTest, BadMagicLogsInvalidFileClearsTheMarksAndKeepsTheKeys)
{
    GradientControl g;
    FillThreeKeys(g);
    g.SetMark(1, MultiPoint::kMarked);
    std::vector<float> before = State(g);
    std::string path = folder.Path("bad.grd");
    // 0xDC00 is the magic word of a diagram file. The 13 words are the right size for two keys, so
    // the size gives no reason to refuse it.
    curvetest::TempFolder::Write(path, Bytes({0xDC00, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(g.LoadFile(path.c_str()));
    EXPECT_EQ(folder.Log(), "Gradient control: Invalid file\n");
    EXPECT_TRUE(SameBits(State(g), before));
    EXPECT_EQ(g.GetMark(1), 0);
}

TEST_F(GradientFileTest, EveryTruncationIsRefusedAndLeavesTheGradient)
{
    GradientControl source;
    FillThreeKeys(source);
    std::string full = folder.Path("full.grd");
    ASSERT_TRUE(source.SaveFile(full.c_str()));
    std::string bytes = curvetest::TempFolder::Read(full);
    const size_t read = bytes.size() - 4;  // the last word is never read
    GradientControl g;
    std::vector<float> before = State(g);
    std::string path = folder.Path("cut.grd");
    // Three keys make 20 + 48 = 68 bytes, so lengths 0 to 63 are tried. Comparing the state each
    // time would expose a load that stores keys while still reading.
    for (size_t size = 0; size < read; ++size) {
        curvetest::TempFolder::Write(path, bytes.substr(0, size));
        ASSERT_FALSE(g.LoadFile(path.c_str())) << size;
        ASSERT_TRUE(SameBits(State(g), before)) << size;
    }
    curvetest::TempFolder::Write(path, bytes.substr(0, read));
    EXPECT_TRUE(g.LoadFile(path.c_str()));
}

TEST_F(GradientFileTest, CountsAndValuesThatCannotBeAGradientAreRefused)
{
    std::string tail = Bytes({Bits(1), Bits(0), 0});
    std::string oneKey = Bytes({Bits(0.5f), Bits(1), Bits(0), Bits(0)});
    // 0xFFFFFFFF is -1 as a signed count. 0x7FFFFFFF keys of 16 bytes wrap to -16 in 32 bits,
    // which a plain size comparison would let through. The last two files are complete, with a NaN
    // and an infinity as their fault.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no keys", Bytes({0x9D00, 0}) + tail},
        {"negative count", Bytes({0x9D00, 0xFFFFFFFF}) + oneKey + tail},
        {"a count far past the file", Bytes({0x9D00, 0x7FFFFFFF}) + oneKey + tail},
        {"a NaN position", Bytes({0x9D00, 1, 0x7FC00000, 0, 0, 0}) + tail},
        {"an infinite colour", Bytes({0x9D00, 1, 0, 0x7F800000, 0, 0}) + tail},
    };
    std::string path = folder.Path("odd.grd");
    for (const Case& c : cases) {
        GradientControl g;
        curvetest::TempFolder::Write(path, c.bytes);
        EXPECT_FALSE(g.LoadFile(path.c_str())) << c.what;
        // Two is the count of a new gradient, so nothing was replaced.
        EXPECT_EQ(g.GetCount(), 2) << c.what;
    }
}

TEST_F(GradientFileTest, AnUnusableRangeInAFileBecomesZeroToOne)
{
    std::string path = folder.Path("range.grd");
    // Width 0 comes with start 4, and the start is dropped as well: the range becomes 0 to 1, not
    // 4 to 5. A single key is enough for a file to load.
    curvetest::TempFolder::Write(path, Bytes({0x9D00, 1, Bits(0.5f), Bits(1), 0, 0, Bits(0), Bits(4), 0}));
    GradientControl g;
    ASSERT_TRUE(g.LoadFile(path.c_str()));
    float lo, hi;
    g.GetRange(0, lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
    Color c;
    // 7 is outside the range and away from the only key, yet still gets that key's red.
    g.GetColor(7.0f, c);
    EXPECT_EQ(c.r, 1.0f);
}

TEST_F(GradientFileTest, AFileThatCannotBeOpenedIsIgnoredSilently)
{
    GradientControl g;
    EXPECT_FALSE(g.LoadFile(folder.Path("missing.grd").c_str()));
    EXPECT_EQ(folder.Log(), "");
    EXPECT_FALSE(g.SaveFile(folder.Path("no/such/folder.grd").c_str()));
    // The failed load added nothing to the log, so the message comes from the save alone.
    EXPECT_EQ(folder.Log(), "Gradient control: Can't write to file\n");
}

}  // namespace

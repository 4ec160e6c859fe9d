/*
 * Checks how a diagram curve is saved to and loaded from a binary file, both by the bytes on disk
 * and by the state a load leaves behind. A file is a magic word and a point count, 12 bytes a
 * point, two scales, two offsets, a two-byte style and five closing words. The tests let a control
 * write the file or build one by hand from 32-bit words, then load it and compare curve, ranges
 * and style as raw bits. A refused file must leave the curve as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ui/curves/DiagramControl.h"
#include "ui/curves/tests/CurveTestSupport.h"

namespace {

// Puts the lowest byte first whatever the host's byte order, so 0xDC00 becomes 00 DC 00 00.
std::string Words(std::initializer_list<uint32_t> words)
{
    std::string out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            out.push_back(char((w >> (8 * b)) & 0xFF));
    return out;
}

// Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ, and a NaN matches itself.
// memcpy avoids the aliasing rules that a pointer cast would break.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class DiagramFileTest : public ::testing::Test {
protected:
    DiagramFileTest() : folder("dgm_test") {}

    // Two keys on a log x axis, the second one not smooth.
    static void FillTwoKeys(CDiagramControl& d)
    {
        d.SetFlags(68 | CDiagramControl::kLogX);
        d.SetNumPoints(6);
        const float xy[6][2] = {{0.5f, 0.1f}, {1.0f, 0.2f}, {3.0f, 0.7f}, {20.0f, 0.4f}, {60.0f, 0.9f}, {90.0f, 0.3f}};
        for (int i = 0; i < 6; ++i)
            d.SetPoint(i, xy[i][0], xy[i][1], false);
        d.ConvertPoints(0);
        d.Fit();
        // Points come in threes of in-handle, key and out-handle, so the second key is point 4.
        d.Select(4);
        d.ToggleSmooth();
        d.Select(-1);
    }

    // The curve, the ranges and the style bits as raw words.
    static std::vector<uint32_t> State(CDiagramControl& d)
    {
        // Three words a point, four for the ranges and one for the style: 23 words for six points.
        std::vector<uint32_t> state;
        for (int i = 0; i < d.Curve().Count(); ++i) {
            const Bezier::Point& p = d.Curve().points[i];
            state.insert(state.end(), {Bits(p.x), Bits(p.y), p.flags});
        }
        for (int axis = 0; axis < 2; ++axis) {
            float lo, hi;
            d.GetRange(axis, lo, hi);
            state.insert(state.end(), {Bits(lo), Bits(hi)});
        }
        state.push_back(d.GetFlags() & CDiagramControl::kStyleMask);
        return state;
    }

    curvetest::TempFolder folder;
};

TEST_F(DiagramFileTest, WrittenBytesFollowTheLayout)
{
    CDiagramControl d;
    std::string path = folder.Path("new.dgm");
    ASSERT_TRUE(d.SaveFile(path.c_str()));
    std::string bytes = curvetest::TempFolder::Read(path);
    // 46 is 8 for magic and count, 16 for scales and offsets, 2 for the style and 20 for the last
    // five words.
    ASSERT_EQ(bytes.size(), 46u + 12 * 3);
    EXPECT_EQ(bytes.substr(0, 8), Words({0xDC00, 3}));
    EXPECT_EQ(bytes.substr(8, 4), Words({Bits(0.0f)}));  // the in-handle at x = 1, the left edge
    EXPECT_EQ(bytes.substr(16, 4), Words({1}));          // smooth
    EXPECT_EQ(bytes.substr(44, 4), Words({Bits(2.0f)}));     // x scale
    EXPECT_EQ(bytes.substr(52, 4), Words({Bits(1.0f)}));     // x offset
    // The explicit length is needed, as a string built from the bare literal would stop at its
    // first zero byte. The two-byte style leaves the words after it at offset 62, off a 4-byte
    // boundary.
    EXPECT_EQ(bytes.substr(60, 2), std::string("\0\0", 2));  // style
    EXPECT_EQ(bytes.substr(62), Words({Bits(1), Bits(1), Bits(0.0625f), Bits(0.25f), 0}));
}

TEST_F(DiagramFileTest, WrittenAndReadBackGivesTheSameCurveBitForBit)
{
    CDiagramControl saved;
    FillTwoKeys(saved);
    std::string path = folder.Path("two.dgm");
    ASSERT_TRUE(saved.SaveFile(path.c_str()));

    CDiagramControl loaded;
    curvetest::RecordingLink link(loaded);
    // kLogX is left out here, so it has to come from the file for the two curves to evaluate
    // alike.
    loaded.SetFlags(68);
    ASSERT_TRUE(loaded.LoadFile(path.c_str()));
    EXPECT_EQ(State(loaded), State(saved));
    EXPECT_EQ(loaded.Curve().points[4].flags & Bezier::kSmooth, 0u);
    // Steps by a constant factor to suit the log axis, from below the first point at 0.5 to beyond
    // the last at 90, so both ends outside the curve are compared too.
    for (float x = 0.1f; x < 200.0f; x *= 1.07f)
        ASSERT_EQ(Bits(loaded.Evaluate(x)), Bits(saved.Evaluate(x))) << x;
    std::vector<std::pair<int, int64_t>> expected = {{MultiPoint::kPointsReplaced, 1}, {MultiPoint::kRangeChanged, 0}};
    EXPECT_EQ(link.sent, expected);
}

TEST_F(DiagramFileTest, BadMagicLogsInvalidFileClearsTheMarksAndKeepsTheCurve)
{
    CDiagramControl d;
    FillTwoKeys(d);
    d.SetMark(1, MultiPoint::kMarked);
    std::vector<uint32_t> before = State(d);
    std::string path = folder.Path("bad.dgm");
    // 21 words are 84 bytes, more than the 82 that a three-point file takes, so the file is not
    // refused for being short.
    curvetest::TempFolder::Write(path, Words({0x9D00, 3, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(d.LoadFile(path.c_str()));
    EXPECT_EQ(folder.Log(), "Diagram control: Invalid file\n");
    EXPECT_EQ(State(d), before);
    EXPECT_EQ(d.GetMark(1), 0);
}

TEST_F(DiagramFileTest, EveryTruncationIsRefusedAndLeavesTheCurve)
{
    CDiagramControl source;
    FillTwoKeys(source);
    std::string full = folder.Path("full.dgm");
    ASSERT_TRUE(source.SaveFile(full.c_str()));
    std::string bytes = curvetest::TempFolder::Read(full);
    const size_t read = bytes.size() - 4;  // the last word is never read
    CDiagramControl d;
    std::vector<uint32_t> before = State(d);
    std::string path = folder.Path("cut.dgm");
    // The full file has 46 + 12 * 6 = 118 bytes, so lengths 0 to 113 are tried. A cut in the tail
    // comes after complete points and must still change nothing.
    for (size_t size = 0; size < read; ++size) {
        curvetest::TempFolder::Write(path, bytes.substr(0, size));
        ASSERT_FALSE(d.LoadFile(path.c_str())) << size;
        ASSERT_EQ(State(d), before) << size;
    }
    curvetest::TempFolder::Write(path, bytes.substr(0, read));
    EXPECT_TRUE(d.LoadFile(path.c_str()));
    EXPECT_EQ(State(d), State(source));
}

TEST_F(DiagramFileTest, CountsAndPointsThatCannotBeACurveAreRefused)
{
    std::string tail = Words({Bits(1), Bits(1), 0, 0}) + std::string("\0\0", 2) + Words({0, 0, 0, 0, 0});
    std::string key = Words({0, 0, 1, Bits(0.5f), 0, 1, Bits(1), 0, 1});
    // As signed counts, 0xFFFFFFFD is -3 and 0x7FFFFFFE is 2147483646. Both divide by three, so a
    // whole-key rule does not catch them. At 12 bytes a point the larger one wraps to -24 in 32
    // bits, which a plain size comparison would let through.
    struct Case {
        const char* what;
        bool freePoints;
        std::string bytes;
    } cases[] = {
        {"no points", true, Words({0xDC00, 0}) + tail},
        {"negative count", true, Words({0xDC00, 0xFFFFFFFD}) + key + tail},
        {"a count far past the file", false, Words({0xDC00, 0x7FFFFFFE}) + key + tail},
        {"a part of a key on a constrained curve", false, Words({0xDC00, 2}) + key.substr(0, 24) + tail},
        {"a NaN point", false, Words({0xDC00, 3, 0x7FC00000, 0, 1}) + key.substr(12) + tail},
    };
    std::string path = folder.Path("odd.dgm");
    for (const Case& c : cases) {
        CDiagramControl d;
        d.SetFlags(c.freePoints ? uint32_t(CDiagramControl::kFreePoints) : 0u);
        curvetest::TempFolder::Write(path, c.bytes);
        EXPECT_FALSE(d.LoadFile(path.c_str())) << c.what;
        // Three is the count of the default curve.
        EXPECT_EQ(d.GetCount(), 3) << c.what;
    }
    // Two free points are a whole diagram of free points.
    CDiagramControl free;
    free.SetFlags(CDiagramControl::kFreePoints);
    curvetest::TempFolder::Write(path, Words({0xDC00, 2}) + key.substr(0, 24) + tail);
    EXPECT_TRUE(free.LoadFile(path.c_str()));
    EXPECT_EQ(free.GetCount(), 2);
}

TEST_F(DiagramFileTest, AnUnusableAxisInAFileBecomesZeroToOne)
{
    std::string key = Words({0, 0, 1, Bits(0.5f), Bits(0.5f), 1, Bits(1), Bits(1), 1});
    std::string path = folder.Path("axes.dgm");
    // These words are x scale 0, y scale NaN, x offset 4 and y offset 0. The offset is dropped
    // with the bad scale: x becomes 0 to 1, not 4 to 5.
    curvetest::TempFolder::Write(path, Words({0xDC00, 3}) + key + Words({0, 0x7FC00000, Bits(4), 0}) +
                                           std::string("\0\0", 2) + Words({0, 0, 0, 0, 0}));
    CDiagramControl d;
    ASSERT_TRUE(d.LoadFile(path.c_str()));
    float lo, hi;
    d.GetRange(0, lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
    // Covers the y axis, whose range is not read here: the points lie on y = x, so a NaN scale
    // left in place would spoil the result.
    EXPECT_NEAR(d.Evaluate(0.25f), 0.25f, 1e-6f);
}

TEST_F(DiagramFileTest, AFileThatCannotBeOpenedIsIgnoredSilently)
{
    CDiagramControl d;
    EXPECT_FALSE(d.LoadFile(folder.Path("missing.dgm").c_str()));
    EXPECT_EQ(folder.Log(), "");
    EXPECT_FALSE(d.SaveFile(folder.Path("no/such/folder.dgm").c_str()));
    // The log holds the save's message alone: a failed read is silent, a failed write is not.
    EXPECT_EQ(folder.Log(), "Diagram control: Can't write to file\n");
}

}  // namespace

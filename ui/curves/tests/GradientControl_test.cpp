/*
 * Exercises the colour gradient control through its keys: colour lookup, range changes, adding,
 * deleting, dragging and text edits, the notifications sent to a link, and hit testing in pixels.
 * One helper fills the keys and updates the splines, and two others read positions and colours
 * back. Selection and marks are state that later calls act on, so tests set them just before a
 * delete, drag or text edit. A seeded random run of these edits checks after each step that
 * positions stay in order and that at least two keys remain.
 */
#include "ui/curves/GradientControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "ui/curves/tests/CurveTestSupport.h"

namespace {

using GlimraUtils::Color;

// The count comes first because SetKey addresses keys by index, and the splines are updated once,
// after the last key. Fit is not called here, so a test that needs the range to follow its keys
// calls it itself.
void Fill(GradientControl& g, const std::vector<std::pair<float, Color>>& keys)
{
    g.AllocateKeys(int(keys.size()));
    for (int i = 0; i < int(keys.size()); ++i)
        g.SetKey(i, keys[i].first, keys[i].second);
    g.UpdateSplines();
}

std::vector<float> Positions(const GradientControl& g)
{
    std::vector<float> at(size_t(g.GetCount()));
    // The null colour pointer asks for the position alone.
    for (int i = 0; i < g.GetCount(); ++i)
        g.GetKey(i, at[size_t(i)], nullptr);
    return at;
}

Color ColorAt(const GradientControl& g, float x)
{
    Color c;
    g.GetColor(x, c);
    return c;
}

TEST(GradientControlTest, NewGradientRunsFromBlackToWhite)
{
    GradientControl g;
    // The tolerance is 0 outside the keys, where the end colour must come back exactly; on or
    // between the keys a little rounding is allowed.
    struct Case {
        float x, value, tolerance;
    } cases[] = {{0.5f, 0.5f, 1e-5f}, {-1.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1e-6f}};
    for (const Case& c : cases) {
        Color got = ColorAt(g, c.x);
        EXPECT_NEAR(got.r, c.value, c.tolerance) << c.x;
        EXPECT_NEAR(got.g, c.value, c.tolerance) << c.x;
        EXPECT_NEAR(got.b, c.value, c.tolerance) << c.x;
    }
    float lo, hi;
    g.GetRange(0, lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
}

// The shader's use: keys, Fit, range, colours clamped to [0, 1].
TEST(GradientControlTest, ColoursStayBetweenTheirKeysAndInTheUnitRange)
{
    GradientControl g;
    // Green runs 0.5, 0.25, 1, so a smooth curve through the keys could dip below 0.25 near the
    // middle one; the bounds in the loop rule that out. Blue goes from 2 to -1 and needs clamping
    // at both ends.
    Fill(g, {{100, Color(0, 0.5f, 2)}, {300, Color(1, 0.25f, -1)}, {900, Color(0.5f, 1, 0)}});
    g.Fit();
    float lo, hi;
    g.GetRange(0, lo, hi);
    EXPECT_EQ(lo, 100.0f);
    EXPECT_EQ(hi, 900.0f);
    for (float x = 100; x <= 300; x += 2) {
        Color c = ColorAt(g, x);
        EXPECT_GE(c.r, 0.0f);
        EXPECT_LE(c.r, 1.0f);
        EXPECT_GE(c.g, 0.25f - 1e-6f);
        EXPECT_LE(c.g, 0.5f + 1e-6f);
        EXPECT_GE(c.b, 0.0f);
        EXPECT_LE(c.b, 1.0f);
    }
    Color atKey = ColorAt(g, 300);
    EXPECT_NEAR(atKey.g, 0.25f, 1e-4f);
}

TEST(GradientControlTest, SetKeysTakesTheSmallerOfTheTwoCounts)
{
    GradientControl g;
    std::vector<float> positions = {0, 1, 2, 3};
    std::vector<Color> colours = {Color(1, 0, 0), Color(0, 0, 1)};  // exactly two: ASan sees any read past them
    // Leaves keys at 0 and 1, so x = 1 gives the second colour, blue.
    g.SetKeys(positions.data(), 4, colours.data(), 2);
    EXPECT_EQ(g.GetCount(), 2);
    Color c = ColorAt(g, 1.0f);
    EXPECT_NEAR(c.b, 1.0f, 1e-6f);
    // A single key colours positions away from it too: x = 3 is still the red of the key at 0.
    g.SetKeys(positions.data(), 1, colours.data(), 2);
    EXPECT_EQ(g.GetCount(), 1);
    EXPECT_EQ(ColorAt(g, 3.0f).r, 1.0f);
    // The smaller count is 0, which empties the gradient although four positions are offered.
    g.SetKeys(positions.data(), 4, nullptr, 0);
    EXPECT_EQ(g.GetCount(), 0);
    EXPECT_EQ(ColorAt(g, 0.5f).g, 0.0f);
}

TEST(GradientControlTest, FitWidensCoincidentKeys)
{
    // The expected widths 1.005, 1 and 3 fit 1 + |at| / 1000. The growth with size matters because
    // adding a fixed small amount to a large float can round away to nothing.
    struct Case {
        float at, lo, hi;
    } cases[] = {{5, 5, 6.005f}, {0, 0, 1}, {-2000, -2000, -1997}};
    for (const Case& c : cases) {
        GradientControl g;
        Fill(g, {{c.at, Color(0, 0, 0)}, {c.at, Color(1, 1, 1)}});
        g.Fit();
        float lo, hi;
        g.GetRange(0, lo, hi);
        EXPECT_FLOAT_EQ(lo, c.lo);
        EXPECT_FLOAT_EQ(hi, c.hi);
    }
}

TEST(GradientControlTest, SetRangeRemapsKeysOrIgnoresAnUnusableRange)
{
    GradientControl g;
    Fill(g, {{0, Color(0, 0, 0)}, {0.25f, Color(1, 0, 0)}, {1, Color(1, 1, 1)}});
    // A key keeps its share of the range: 0.25 of the way along 0 to 1 becomes 10 + 0.25 * 20 =
    // 15.
    g.SetRange(0, 10, 30, false, true);
    EXPECT_EQ(Positions(g), (std::vector<float>{10, 15, 30}));
    // Equal ends would give a width of zero and NaN gives none at all, so both calls leave 10 to
    // 30 in force.
    g.SetRange(0, 5, 5, false, true);
    g.SetRange(0, NAN, 5, false, true);
    float lo, hi;
    g.GetRange(0, lo, hi);
    EXPECT_EQ(lo, 10.0f);
    EXPECT_EQ(hi, 30.0f);
}

TEST(GradientControlTest, AddKeyAtKeepsTheColourAndTheOrder)
{
    GradientControl g;
    Fill(g, {{0, Color(0, 0, 0)}, {1, Color(1, 0.5f, 0)}});
    // Sampled before the insert, since the new key must take the colour the gradient already has
    // at that place.
    Color before = ColorAt(g, 0.3f);
    int i = g.AddKeyAt(0.3f);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(g.GetSelected(), 1);
    Color after = ColorAt(g, 0.3f);
    EXPECT_NEAR(after.r, before.r, 1e-5f);
    EXPECT_NEAR(after.g, before.g, 1e-5f);
    // Positions beyond the end keys are accepted and become the new first or last key. NaN has no
    // place in the order, so it returns -1 and adds nothing.
    EXPECT_EQ(g.AddKeyAt(-4.0f), 0);
    int last = g.AddKeyAt(7.0f);
    EXPECT_EQ(last, g.GetCount() - 1);
    EXPECT_EQ(g.AddKeyAt(NAN), -1);
    EXPECT_EQ(Positions(g), (std::vector<float>{-4, 0, 0.3f, 1, 7}));
}

TEST(GradientControlTest, DeleteKeepsTwoKeys)
{
    GradientControl g;
    // A new gradient is already at the minimum of two keys, so this delete removes nothing.
    g.Select(0);
    g.DeleteSelected();
    EXPECT_EQ(g.GetCount(), 2);

    Fill(g, {{0, Color(0, 0, 0)}, {1, Color(1, 0, 0)}, {2, Color(0, 1, 0)}, {3, Color(0, 0, 1)}});
    curvetest::RecordingLink link(g);
    for (int i = 0; i < 4; ++i)
        g.SetMark(i, MultiPoint::kMarked);
    g.Select(2);
    // The selected key is marked, so the marked keys are deleted as a group, from the highest
    // index down, which keeps the lower indices valid. Keys 3 and 2 go, then the minimum of two
    // stops it, and key 0 loses its mark.
    g.DeleteSelected();
    EXPECT_EQ(Positions(g), (std::vector<float>{0, 1}));
    EXPECT_EQ(g.GetSelected(), -1);
    EXPECT_EQ(g.GetMark(0), 0);
    // The deletions are bracketed by kDragBegin and kDragEnd, and the selection is dropped after
    // the bracket closes. The SetMark calls add no entry.
    std::vector<std::pair<int, int64_t>> expected = {
        {MultiPoint::kSelectionChanged, 2}, {MultiPoint::kDragBegin, 0},         {MultiPoint::kPointDeleted, 3},
        {MultiPoint::kPointDeleted, 2},     {MultiPoint::kDragEnd, 0},           {MultiPoint::kSelectionChanged, -1}};
    EXPECT_EQ(link.sent, expected);
}

TEST(GradientControlTest, DeletingAnUnmarkedKeyKeepsTheOtherMarksOnTheirKeys)
{
    GradientControl g;
    Fill(g, {{0, Color(0, 0, 0)}, {1, Color(1, 0, 0)}, {2, Color(0, 1, 0)}});
    g.SetMark(2, MultiPoint::kMarked);
    g.Select(1);
    // An unmarked selected key is deleted alone and the marks survive: the key at 2 moves from
    // index 2 to index 1 and takes its mark along.
    g.DeleteSelected();
    EXPECT_EQ(Positions(g), (std::vector<float>{0, 2}));
    EXPECT_EQ(g.GetMark(1), MultiPoint::kMarked);
}

TEST(GradientControlTest, DragStopsShortOfAnUnmarkedNeighbour)
{
    GradientControl g;
    Fill(g, {{0, Color(0, 0, 0)}, {1, Color(1, 0, 0)}, {2, Color(0, 1, 0)}, {4, Color(1, 1, 1)}});
    g.SetMark(1, MultiPoint::kMarked);
    g.SetMark(2, MultiPoint::kMarked);
    // The marked keys move as one block. The gap from 2 to the neighbour at 4 is 2, and 0.99999 of
    // it is used, so they land near 2.99998 and 3.99998, still 1 apart.
    g.DragMarkedKeys(5.0f);
    std::vector<float> at = Positions(g);
    EXPECT_FLOAT_EQ(at[1], 1.0f + 2.0f * 0.99999f);
    EXPECT_FLOAT_EQ(at[2], 2.0f + 2.0f * 0.99999f);
    EXPECT_LT(at[2], at[3]);
    // Now the key at 0 is the limit: about 0.00001 of the 2.99998 gap is left, roughly 0.00003.
    g.DragMarkedKeys(-10.0f);
    at = Positions(g);
    EXPECT_GT(at[1], 0.0f);
    EXPECT_LT(at[1], 1e-4f);
}

TEST(GradientControlTest, EditTextRoundTripsAndKeepsTheKeyBetweenItsNeighbours)
{
    GradientControl g;
    Fill(g, {{0, Color(0, 0, 0)}, {1, Color(1, 0, 0)}, {2, Color(0, 1, 0)}});
    EXPECT_FALSE(g.ApplyEditText("x=1 R=0 G=0 B=0"));  // nothing selected
    g.Select(1);
    EXPECT_EQ(g.EditText(), "x=1.000000 R=1.000000 G=0.000000 B=0.000000");
    // Unlike a drag, a text edit may land exactly on a neighbour: 7 is cut to 2. Red 2 becomes 1
    // and blue -1 becomes 0.
    EXPECT_TRUE(g.ApplyEditText("x=7 R=2 G=0.5 B=-1"));
    float at;
    Color c;
    g.GetKey(1, at, &c);
    EXPECT_EQ(at, 2.0f);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.5f);
    EXPECT_EQ(c.b, 0.0f);
    // A missing field, text of another form, and two numbers that are not finite. Key 1 must still
    // be at 2 afterwards.
    for (const char* bad : {"x=1 R=0 G=0", "hello", "x=nan R=0 G=0 B=0", "x=1 R=inf G=0 B=0"})
        EXPECT_FALSE(g.ApplyEditText(bad)) << bad;
    g.GetKey(1, at, &c);
    EXPECT_EQ(at, 2.0f);
}

TEST(GradientControlTest, ClearSendsReplacedAndRangeChanged)
{
    GradientControl g;
    Fill(g, {{3, Color(1, 0, 0)}, {5, Color(0, 1, 0)}, {6, Color(0, 1, 0)}});
    // Attached after Fill, so the list holds what Clear sends and nothing from the setup.
    curvetest::RecordingLink link(g);
    g.Clear();
    EXPECT_EQ(Positions(g), (std::vector<float>{0, 1}));
    std::vector<std::pair<int, int64_t>> expected = {{MultiPoint::kPointsReplaced, 0}, {MultiPoint::kRangeChanged, 0}};
    EXPECT_EQ(link.sent, expected);
}

TEST(GradientControlTest, EditingCommandsKeepThePositionsInOrder)
{
    // The fixed seed repeats the engine's sequence on each run, so a failing step can be reached
    // again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-2.0f, 3.0f);
    GradientControl g;
    for (int step = 0; step < 2000; ++step) {
        int op = int(random() % 4);
        // With 40 keys, op 0 falls through to the last branch and does a text edit, though a
        // failure message still says op 0.
        if (op == 0 && g.GetCount() < 40)
            g.AddKeyAt(spread(random));
        else if (op == 1) {
            // The modulo needs a nonzero count; the check for two keys that ends each step
            // provides it for the next.
            g.Select(int(random() % uint32_t(g.GetCount())));
            g.DeleteSelected();
        } else if (op == 2) {
            g.ClearMarks();
            for (int i = 0; i < g.GetCount(); ++i)
                if (random() % 3 == 0)
                    g.SetMark(i, MultiPoint::kMarked);
            g.DragMarkedKeys(spread(random));
        } else {
            g.Select(int(random() % uint32_t(g.GetCount())));
            char text[128];
            std::snprintf(text, sizeof text, "x=%f R=0.5 G=0.5 B=0.5", spread(random));
            g.ApplyEditText(text);
        }
        std::vector<float> at = Positions(g);
        // Equal neighbours count as sorted, which is needed since a text edit can put a key on its
        // neighbour.
        ASSERT_TRUE(std::is_sorted(at.begin(), at.end())) << "after step " << step << " op " << op;
        ASSERT_GE(g.GetCount(), 2);
    }
}

}  // namespace

namespace {

// Keys sit on the bottom edge at their pixel column; the default mark size
// of 6 makes a diamond of that radius around each.
TEST(GradientControlPixels, KeysAreHitInADiamondOnTheBottomEdge)
{
    std::vector<uint32_t> pixels(256 * 30);
    GradientControl g;
    g.Canvas().Bind(pixels.data(), 256, 30);
    // 0.501953125 is 128.5 / 256, which a float holds exactly, so key 1 falls on a true half
    // pixel.
    Fill(g, {{0.0f, Color(0, 0, 0)}, {0.501953125f, Color(1, 0, 0)}, {1.0f, Color(1, 1, 1)}});
    EXPECT_EQ(g.KeyPixelX(1), 129);  // 128.5 rounds away from zero
    CIWnd::Point at{};
    // The key at the end of the range gets column 256, one past the last column of the canvas.
    g.GetPointPos(at, 2);
    EXPECT_EQ(at.x, 256);
    EXPECT_EQ(at.y, 28);
    struct Case {
        int x, y, hit;
    };
    // A hit needs |dx| + |dy| <= 6, measured from the key's column at y = 30, just below the last
    // row. (3, 27) gives 3 + 3 = 6 and hits key 0, while (4, 27) gives 7 and misses. (255, 25) is
    // 1 + 5 away from key 2.
    const Case cases[] = {{0, 30, 0}, {0, 24, 0}, {3, 27, 0}, {4, 27, -1}, {6, 30, 0}, {7, 30, -1},
                          {129, 29, 1}, {123, 30, 1}, {122, 30, -1}, {255, 25, 2}, {100, 10, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(g.HitTest({c.x, c.y}), c.hit) << c.x << ", " << c.y;
    // A key far outside the range stays off the canvas.
    g.SetKey(1, 1e30f, Color(1, 0, 0));
    // 1e30 scaled to 256 columns does not fit an int, and casting such a float is undefined in
    // C++. The key's old place at column 129 must miss as well.
    EXPECT_EQ(g.HitTest({129, 29}), -1);
}

}  // namespace

/*
 * Drives CDiagramControl through its public commands and compares what comes back in axis values,
 * although the curve itself is kept in normalised space. Most tests fill a diagram with Load,
 * which sets flags and points, converts them and fits the ranges, then edit it and read Evaluate,
 * GetPoint or GetRange. A recording link captures the notifications and a temporary folder the
 * log. A long run of random commands checks after each step that a constrained curve is still a
 * function of x, and the last test binds a pixel buffer to try hit testing.
 */
#include "ui/curves/DiagramControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "ui/curves/tests/CurveTestSupport.h"

namespace {

// The shader's sequence: flags, points in axis values, one conversion, Fit.
void Load(CDiagramControl& d, uint32_t flags, const std::vector<PointF>& axisPoints)
{
    d.SetFlags(flags);
    if (d.GetCount() != int(axisPoints.size()))
        d.SetNumPoints(int(axisPoints.size()));
    // With false the points stay plain axis values, so that ConvertPoints can turn them all in one
    // go. Fit follows, as it needs the complete set to find the ranges.
    for (int i = 0; i < int(axisPoints.size()); ++i)
        d.SetPoint(i, axisPoints[i].x, axisPoints[i].y, false);
    d.ConvertPoints(0);
    d.Fit();
}

std::pair<float, float> Range(CDiagramControl& d, int axis)
{
    float lo, hi;
    d.GetRange(axis, lo, hi);
    return {lo, hi};
}

// Keys on the line y = a x + b with collinear handles.
std::vector<PointF> LinePoints(float a, float b, const std::vector<float>& keysX)
{
    // Each key becomes three points, in-handle, key and out-handle, half a unit apart in x. For a
    // = 3, b = -2 and a key at 4 they are (3.5, 8.5), (4, 10) and (4.5, 11.5). Keys closer than
    // half a unit would put a handle past its neighbour.
    std::vector<PointF> out;
    for (float x : keysX)
        for (float dx : {-0.5f, 0.0f, 0.5f})
            out.push_back({x + dx, a * (x + dx) + b});
    return out;
}

::testing::AssertionResult IsFunctionOfX(const CDiagramControl& d)
{
    const Bezier& b = d.Curve();
    int n = b.Count();
    // An empty curve fails as well, so a command that removes the last key is caught.
    if (n < 3 || n % 3 != 0)
        return ::testing::AssertionFailure() << "count " << n;
    // Keys sit at 1, 4, 7 and so on, between their handles. When both inner handles of a segment
    // lie between its two keys in x, the cubic's x cannot turn back, so checking the control
    // points is enough. The outermost handles have no neighbouring key to be held against.
    for (int k = 1; k < n; k += 3) {
        const auto& p = b.points;
        bool ok = p[k - 1].x <= p[k].x && p[k].x <= p[k + 1].x;
        if (k + 3 < n)
            ok = ok && p[k + 1].x <= p[k + 3].x && p[k + 2].x >= p[k].x;
        if (!ok)
            return ::testing::AssertionFailure() << "key " << k;
    }
    return ::testing::AssertionSuccess();
}

TEST(DiagramControlTest, NewDiagramIsFlatAtTwo)
{
    CDiagramControl d;
    EXPECT_NEAR(d.Evaluate(0.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(d.Evaluate(10.0f), 2.0f, 1e-5f);
    auto [xlo, xhi] = Range(d, 0);
    EXPECT_FLOAT_EQ(xlo, 1.0f);
    EXPECT_FLOAT_EQ(xhi, 3.0f);
    // The bounds are 2 less and plus 0.102. The expected numbers for a flat axis fit a margin of
    // 0.1 plus a thousandth of the value's size, as with 0.105 around -5 in the test of Fit.
    auto [ylo, yhi] = Range(d, 1);
    EXPECT_FLOAT_EQ(ylo, 1.898f);
    EXPECT_FLOAT_EQ(yhi, 2.102f);
}

// The emission and transparency curves (flags 68 and 36) are constrained,
// linear on both axes: a curve drawn as a straight line evaluates as one,
// also past its keys.
TEST(DiagramControlTest, ShaderCurveOfAStraightLineIsThatLine)
{
    for (uint32_t flags : {68u, 36u}) {
        CDiagramControl d;
        Load(d, flags, LinePoints(3.0f, -2.0f, {0.0f, 4.0f, 5.0f, 20.0f}));
        EXPECT_TRUE(d.Curve().IsConstrained());
        // The range covers the handles too, not just the keys at 0 and 20.
        auto [lo, hi] = Range(d, 0);
        EXPECT_FLOAT_EQ(lo, -0.5f);
        EXPECT_FLOAT_EQ(hi, 20.5f);
        for (float x = -5.0f; x <= 25.0f; x += 0.173f)
            EXPECT_NEAR(d.Evaluate(x), 3.0f * x - 2.0f, 1e-4f) << x;
    }
}

TEST(DiagramControlTest, FitWidensNearlyEmptyAxes)
{
    // On a log axis the margin is a factor: 2 to 8 is less than a decade and becomes 2 / 1.5 to 8
    // * 1.5, while 1 to 1000 is wide enough to stay. Linear axes are widened by a sum, and only
    // when the two ends nearly meet.
    struct Case {
        uint32_t flags;
        float x0, x1, lo, hi;
    } cases[] = {
        {CDiagramControl::kLogX, 2, 8, 4.0f / 3, 12},
        {CDiagramControl::kLogX, 1, 1000, 1, 1000},
        {0, 0, 0, -0.1f, 0.1f},
        {0, -5, -5, -5.105f, -4.895f},  // widened although the values are negative
        {0, 3, 7, 3, 7},
    };
    for (const Case& c : cases) {
        CDiagramControl d;
        // Two points do not make a key with two handles, hence the free-points flag.
        Load(d, c.flags | CDiagramControl::kFreePoints, {{c.x0, 1}, {c.x1, 2}});
        auto [lo, hi] = Range(d, 0);
        EXPECT_NEAR(lo, c.lo, 1e-4f * std::fabs(c.lo) + 1e-6f) << c.x0 << " " << c.x1;
        EXPECT_NEAR(hi, c.hi, 1e-4f * std::fabs(c.hi) + 1e-6f) << c.x0 << " " << c.x1;
    }
}

TEST(DiagramControlTest, LogAxisGivesEveryDecadeTheSameWidth)
{
    CDiagramControl d;
    Load(d, CDiagramControl::kLogX | CDiagramControl::kLogY, LinePoints(1.0f, 0.0f, {10.0f}));
    d.SetRange(0, 1.0f, 1e4f, false, false);
    // 1 to 10000 spans four decades, so each takes a quarter of the width. The values below reach
    // outside the range, where the mapping must go on unchanged.
    float decade = d.ToNormalized(10.0f, 0) - d.ToNormalized(1.0f, 0);
    EXPECT_NEAR(decade, 0.25f, 1e-6f);
    for (float v : {10.0f, 100.0f, 1000.0f, 0.01f})
        EXPECT_NEAR(d.ToNormalized(v * 10, 0) - d.ToNormalized(v, 0), decade, 1e-6f) << v;
    for (float v : {0.5f, 3.0f, 250.0f, 9000.0f})
        EXPECT_NEAR(d.ToAxisValue(d.ToNormalized(v, 0), 0), v, v * 1e-5f) << v;
    // At normalised 100 the value would be 10 to the power 400, far beyond a float, so the ceiling
    // is returned.
    EXPECT_EQ(d.ToAxisValue(100.0f, 0), CDiagramControl::kLogCeiling);
    // Nothing at or below 0 has a logarithm: such values map as the floor.
    EXPECT_EQ(d.ToNormalized(0.0f, 0), d.ToNormalized(CDiagramControl::kLogFloor, 0));
    EXPECT_EQ(d.ToNormalized(-3.0f, 0), d.ToNormalized(CDiagramControl::kLogFloor, 0));
    EXPECT_TRUE(std::isfinite(d.ToNormalized(-3.0f, 0)));
}

TEST(DiagramControlTest, RangesOfLogAndLinearAxes)
{
    CDiagramControl d;
    d.SetFlags(CDiagramControl::kLogY);
    d.SetRange(1, 1.0f, 100.0f, false, false);
    EXPECT_EQ(Range(d, 1), (std::pair<float, float>(1.0f, 100.0f)));
    // Bounds given in the wrong order are swapped.
    d.SetRange(0, 5.0f, 2.0f, false, false);
    EXPECT_EQ(Range(d, 0), (std::pair<float, float>(2.0f, 5.0f)));
    // A log axis cannot use a bound at or below 0, one that is not finite, or two equal bounds.
    // Such a call resets the range to 1 to 10; the first case shows that the earlier 1 to 100 is
    // not kept.
    struct Case {
        float lo, hi;
    } unusable[] = {{0.0f, 10.0f}, {-1.0f, 10.0f}, {NAN, 1.0f}, {3.0f, 3.0f}, {1.0f, INFINITY}};
    for (const Case& c : unusable) {
        d.SetRange(1, c.lo, c.hi, false, false);
        EXPECT_EQ(Range(d, 1), (std::pair<float, float>(1.0f, 10.0f))) << c.lo << " " << c.hi;
    }
}

TEST(DiagramControlTest, DeleteKeepsOneKey)
{
    CDiagramControl d;
    d.Select(1);
    d.DeleteSelected();
    EXPECT_EQ(d.GetCount(), 3);

    Load(d, 68, LinePoints(1.0f, 0.0f, {0.0f, 2.0f, 4.0f, 6.0f}));
    // Attached after Load, so only the marking, selecting and deleting below are recorded.
    // Declared after d, so it is destroyed first and can still detach itself.
    curvetest::RecordingLink link(d);
    for (int key : {1, 4, 7, 10})
        d.SetMark(key, MultiPoint::kMarked);
    d.Select(4);
    d.DeleteSelected();
    EXPECT_EQ(d.GetCount(), 3);
    EXPECT_FLOAT_EQ(d.GetPoint(1).x, 0.0f);
    // Keys go from the highest index down, so a removal does not shift those still to be deleted.
    // Key 1 is marked too but stays as the last one. The deletions are bracketed by drag begin and
    // end, and the cleared selection is reported after them.
    std::vector<std::pair<int, int64_t>> expected = {
        {MultiPoint::kSelectionChanged, 4}, {MultiPoint::kDragBegin, 0},   {MultiPoint::kPointDeleted, 10},
        {MultiPoint::kPointDeleted, 7},     {MultiPoint::kPointDeleted, 4}, {MultiPoint::kDragEnd, 0},
        {MultiPoint::kSelectionChanged, -1}};
    EXPECT_EQ(link.sent, expected);
}

TEST(DiagramControlTest, FreePointsAppendAndNoLongerFormACurve)
{
    CDiagramControl d;
    d.SetFlags(CDiagramControl::kFreePoints);
    int i = d.AddAt(0.5f, 0.5f);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(d.GetCount(), 4);
    EXPECT_EQ(d.GetSelected(), 3);
    // Four points are not whole groups of three, so the curve yields a neutral 0 in normalised
    // space, read here as an axis value.
    EXPECT_EQ(d.Evaluate(2.0f), d.ToAxisValue(0.0f, 1));
}

TEST(DiagramControlTest, AddOnTheCurveKeepsItsValue)
{
    CDiagramControl d;
    Load(d, 68, {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {4, 4}, {5, 4}});
    float u = 0.6f;
    float x = d.ToAxisValue(u, 0);
    float before = d.Evaluate(x);
    // The range is 0 to 5, so u = 0.6 is x = 3, between the keys at 1 and 4; the new key therefore
    // takes index 4. The height 0.99 is disregarded, because a key added inside the curve is
    // placed on it.
    int i = d.AddAt(u, 0.99f);
    EXPECT_EQ(i, 4);
    EXPECT_EQ(d.GetCount(), 9);
    EXPECT_NEAR(d.Evaluate(x), before, 1e-5f);
    EXPECT_NEAR(d.GetPoint(i).y, before, 1e-5f);
}

TEST(DiagramControlTest, EditTextMovesThePointOrLogsInvalidInput)
{
    curvetest::TempFolder folder("dgm_edit");
    CDiagramControl d;
    Load(d, 68, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}});
    d.Select(4);
    EXPECT_EQ(d.EditText(), "x=4.000000 y=1.000000");
    // y = 2 lies above the fitted range of 0 to 1 and is still accepted.
    EXPECT_TRUE(d.ApplyEditText("x=3.5 y=2"));
    EXPECT_FLOAT_EQ(d.GetPoint(4).x, 3.5f);
    EXPECT_FLOAT_EQ(d.GetPoint(4).y, 2.0f);
    // One text lacks y and the other holds no finite x. Each adds a log line and leaves the point
    // alone.
    EXPECT_FALSE(d.ApplyEditText("x=3.5"));
    EXPECT_FALSE(d.ApplyEditText("x=nan y=1"));
    EXPECT_EQ(folder.Log(), "Message: Invalid input\nMessage: Invalid input\n");
    EXPECT_FLOAT_EQ(d.GetPoint(4).x, 3.5f);
}

TEST(DiagramControlTest, SmoothMirrorsTheHandles)
{
    CDiagramControl d;
    Load(d, 68, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 0}});
    d.Select(4);
    d.ToggleSmooth();  // the loaded points are smooth: this clears the bit
    EXPECT_EQ(d.Curve().points[4].flags & Bezier::kSmooth, 0u);
    d.ToggleSmooth();
    // Both handles were loaded below the key, at (3, 0) and (5, 0) around (4, 1). Setting the bit
    // again must move them until the key is their midpoint.
    PointF in = d.GetPoint(3), key = d.GetPoint(4), out = d.GetPoint(5);
    EXPECT_NEAR(out.x - key.x, key.x - in.x, 1e-4f);
    EXPECT_NEAR(out.y - key.y, key.y - in.y, 1e-4f);
}

// Every editing command, in random order, keeps a constrained curve a
// function of x.
TEST(DiagramControlTest, ConstrainedCurveStaysAFunctionOfXAfterEveryCommand)
{
    std::mt19937 random(3);
    // Reaches outside 0 to 1, so that points are also aimed past the edges of the diagram.
    std::uniform_real_distribution<float> unit(-0.3f, 1.3f);
    CDiagramControl d;
    Load(d, 68, LinePoints(-1.0f, 2.0f, {1.0f, 2.0f, 3.0f}));
    for (int step = 0; step < 1500; ++step) {
        int op = int(random() % 9);
        // The modulo needs a count above 0; the assertion ending each step stops the test before
        // an empty diagram gets here.
        int pick = int(random() % uint32_t(d.GetCount()));
        switch (op) {
        case 0:
            if (d.GetCount() < 60)
                d.AddAt(unit(random), unit(random));
            break;
        case 1:
            d.Select(pick);
            d.MoveSelectedTo(d.ToAxisValue(unit(random), 0), d.ToAxisValue(unit(random), 1));
            break;
        case 2: {
            d.Select(pick);
            char text[128];
            std::snprintf(text, sizeof text, "x=%f y=%f", d.ToAxisValue(unit(random), 0), 1.0f);
            d.ApplyEditText(text);
            break;
        }
        case 3:
            // Rounds any point down to the key of its group: 5 - 2 + 1 = 4.
            d.Select(pick - pick % 3 + 1);
            d.ToggleSmooth();
            break;
        case 4:
            d.ClearMarks();
            for (int k = 1; k < d.GetCount(); k += 3)
                if (random() % 3 == 0)
                    d.SetMark(k, MultiPoint::kMarked);
            d.Select(pick - pick % 3 + 1);
            d.DeleteSelected();
            break;
        case 5:
            d.ToggleLogAxis(int(random() % 2));
            break;
        case 6:
            d.Fit();
            break;
        case 7:
            // The lower bound stays below the upper one, but it may be 0 or less, which a log axis
            // has to cope with.
            d.SetRange(int(random() % 2), unit(random), unit(random) + 2.0f, true, random() % 2 == 0);
            break;
        default:
            if (random() % 20 == 0)
                d.Clear();
        }
        ASSERT_TRUE(IsFunctionOfX(d)) << "after step " << step << " op " << op;
    }
}

}  // namespace

namespace {

// Keys are hit within half the mark size; handles only of the selected key.
TEST(DiagramControlPixels, HandlesAreHitOnlyAroundTheSelectedKey)
{
    // The canvas only points at these words, so they are declared before the control and outlive
    // it.
    std::vector<uint32_t> pixels(200 * 100);
    CDiagramControl d;
    d.Canvas().Bind(pixels.data(), 200, 100);
    ASSERT_EQ(d.GetCount(), 3);
    CIWnd::Point in{}, key{}, out{};
    d.GetPointPos(in, 0);
    d.GetPointPos(key, 1);
    d.GetPointPos(out, 2);
    EXPECT_EQ(key.x, int(200 * d.Curve().points[1].x));
    EXPECT_EQ(key.y, int(100 * d.Curve().points[1].y));
    // Were the handle within 3 pixels, a click on it would hit the key and the checks below would
    // prove nothing.
    ASSERT_GT(key.x - in.x, 3);
    EXPECT_EQ(d.HitTest(key), 1);
    // The reach is a square: 3 pixels off on both axes still hits, 4 on one axis misses.
    EXPECT_EQ(d.HitTest({key.x + 3, key.y - 3}), 1);
    EXPECT_EQ(d.HitTest({key.x + 4, key.y}), -1);
    EXPECT_EQ(d.HitTest(in), -1);
    d.Select(1);
    EXPECT_EQ(d.HitTest(in), 0);
    EXPECT_EQ(d.HitTest(out), 2);
}

}  // namespace

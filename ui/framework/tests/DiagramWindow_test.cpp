// The diagram on a window: its labelled adaptive grid, its curve, and what
// the mouse does to its axes and points.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "ui/curves/DiagramControl.h"
#include "ui/framework/tests/CurveWindowFixture.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// Keeps the size of the current diagram, since h turns the bottom-up rows of the tests into the
// top-down rows of the pixels and messages. Fresh must run first, as it sets diagram, w and h.
class DiagramWindowTest : public CurveWindowTest {
protected:
    CDiagramControl* Fresh(int width, int height)
    {
        if (control)
            DestroyWindow(control);
        w = width;
        h = height;
        diagram = Make<CDiagramControl>(L"DiagramControl", width, height);
        return diagram;
    }
    // Both axes linear over lo .. hi, without points: only the grid shows.
    void GridOnly(float xLo, float xHi)
    {
        diagram->SetNumPoints(0);
        diagram->SetRange(0, xLo, xHi, false, false);
        diagram->SetRange(1, 0.0f, 1.0f, false, false);
    }
    // How much column x of the row y (counted from the bottom) is darkened.
    int Darkening(const GdiPixels::View& v, int x, int y) const { return 255 - int(At(v, x, h - 1 - y) & 0xFF); }
    // Mouse messages with y counted from the bottom, as the control sees it.
    void Mouse(UINT message, int x, int y, WPARAM keys = 0) { Send(message, x, h - 1 - y, keys); }

    CDiagramControl* diagram = nullptr;
    int w = 0, h = 0;
};

// A row of the y axis with no darkened line: 0.62 on 0 .. 1 over 100 pixels
// lies on an ordinary step, which is too close to its neighbours to darken.
constexpr int kCleanRow = 62;
// Left of this the y axis's labels may lie.
constexpr int kPastLabels = 40;

TEST_F(DiagramWindowTest, LinearGridDarkensByTheImportanceOfEachMultiple)
{
    Fresh(200, 100);
    GridOnly(0.0f, 1.0f);
    GdiPixels::View v = Paint();
    for (int x = kPastLabels; x < w; ++x) {
        int step = x / 2;  // in hundredths
        // 200 columns over 0 .. 1 put a hundredth on each even column: column 100 is 0.50 and
        // darkens by 50, 60 is 0.30 by 10, 50 is 0.25 by 5, 42 is 0.21 by 1. The order of the
        // tests matters, as 50 also divides by 10 and 5.
        int expected = x % 2 ? 0 : step % 50 == 0 ? 50 : step % 10 == 0 ? 10 : step % 5 == 0 ? 5 : 1;
        ASSERT_EQ(Darkening(v, x, kCleanRow), expected) << "column " << x;
    }
}

TEST_F(DiagramWindowTest, TheSignChangeCarriesALabelAndNoDarkening)
{
    Fresh(200, 100);
    GridOnly(-0.5f, 0.5f);
    GdiPixels::View v = Paint();
    // Over -0.5 .. 0.5 the value 0 falls on column 0.5 * 200 = 100.
    EXPECT_EQ(At(v, 100, h - 1 - kCleanRow), 0u) << "the axis line at curve-space 0";
    EXPECT_EQ(At(v, 101, h - 1 - kCleanRow), kWhite) << "the first positive column";
    bool label = false;
    for (int x = 101; x < 112; ++x)
        for (int y = 1; y < 20; ++y) {
            uint32_t p = At(v, x, h - 1 - y);
            int r = int(p & 0xFF);
            label |= r == int((p >> 8) & 0xFF) && r == int(p >> 16) && r >= 0xA8 && r <= 0xB4;
        }
    EXPECT_TRUE(label) << "a light grey label right of the sign column";
}

TEST_F(DiagramWindowTest, LogarithmicAxisDrawsDecadesAndLeadingDigits)
{
    Fresh(400, 100);
    diagram->SetNumPoints(0);
    diagram->ToggleLogAxis(0);
    diagram->SetRange(0, 1.0f, 10000.0f, false, false);
    diagram->SetRange(1, 0.0f, 1.0f, false, false);
    GdiPixels::View v = Paint();
    auto strongest = [&](double value) {
        // Four decades over 400 columns give 100 columns a decade: 20 lies at 130.1, rounded up to
        // 131. The neighbours are searched too, so a line drawn one column off still counts.
        int x = int(std::ceil(100.0 * std::log10(value)));
        int k = 0;
        for (int dx = -1; dx <= 1; ++dx)
            k = std::max(k, Darkening(v, x + dx, kCleanRow));
        return k;
    };
    for (double decade : {10.0, 100.0, 1000.0})
        EXPECT_EQ(strongest(decade), 50) << decade;
    for (double decade : {10.0, 100.0})
        for (int digit = 2; digit <= 9; ++digit)
            EXPECT_EQ(strongest(digit * decade), 25) << digit * decade;
    // 1 is where log10 changes sign: labelled, not darkened.
    EXPECT_EQ(At(v, 1, h - 1 - kCleanRow), kWhite);
}

// de Casteljau of one segment, in normalised coordinates.
PointF Casteljau(const PointF p[4], float t)
{
    PointF a[4] = {p[0], p[1], p[2], p[3]};
    // Rounds of 3, 2 and 1 interpolations leave the point in a[0]. Going upwards in i is what lets
    // this work in place, since a[i + 1] still holds the previous round's value.
    for (int n = 3; n > 0; --n)
        for (int i = 0; i < n; ++i)
            a[i] = a[i] + (a[i + 1] - a[i]) * t;
    return a[0];
}

TEST_F(DiagramWindowTest, TheBlueCurveFollowsItsControlPoints)
{
    Fresh(300, 200);
    const PointF points[] = {{0.1f, 0.2f}, {0.2f, 0.2f}, {0.4f, 0.6f}, {0.6f, 0.9f}, {0.8f, 0.7f}, {0.9f, 0.7f}};
    diagram->SetNumPoints(6);
    diagram->SetRange(0, 0.0f, 1.0f, false, false);
    diagram->SetRange(1, 0.0f, 1.0f, false, false);
    for (int i = 0; i < 6; ++i)
        diagram->SetPoint(i, points[i].x, points[i].y, false);
    diagram->ConvertPoints(0);
    GdiPixels::View v = Paint();
    // Points 1 and 4 are the keys and 2 and 3 the handles between them; 0 and 5 belong to the
    // outer sides and do not shape this segment.
    const PointF segment[4] = {points[1], points[2], points[3], points[4]};
    int blue = 0;
    for (int x = int(0.2f * w) + 3; x < int(0.8f * w) - 3; ++x)
        for (int row = 0; row < h; ++row) {
            uint32_t p = At(v, x, row);
            // Red is the low byte and blue the third, so the difference is 0 for white and grey;
            // above 60 the pixel counts as curve.
            if (int(p >> 16) - int(p & 0xFF) <= 60)
                continue;
            ++blue;
            float nearest = 1e9f;
            // The curve moves less than 0.03 pixel between two of these samples, so the sampling
            // hardly adds to the distance.
            for (int k = 0; k <= 10000; ++k) {
                PointF c = Casteljau(segment, float(k) / 10000.0f);
                float dx = std::fabs(float(x) - c.x * float(w)),
                      dy = std::fabs(float(row) - (float(h - 1) - c.y * float(h)));
                nearest = std::min(nearest, std::max(dx, dy));
            }
            ASSERT_LE(nearest, 1.0f) << "pixel " << x << ", " << row;
        }
    // At least 180 pixels from the 174 columns searched, so one pixel a column would not do: steep
    // parts must fill several rows.
    EXPECT_GE(blue, int(0.6f * w));
}

// Each row acts on a fresh 200 x 100 diagram with two keys over 0 .. 10 on
// both axes and checks what it did.
struct MouseCase {
    std::string name;
    // Takes the base fixture, as DiagramMouseTest is declared later; the rows cast down, which
    // holds because OneTable passes itself.
    std::function<void(DiagramWindowTest&)> act;
    std::function<void(DiagramWindowTest&)> check;
};

// Makes protected members public, because the lambdas reach them through a DiagramMouseTest
// reference, which protected access does not allow even inside the derived test.
class DiagramMouseTest : public DiagramWindowTest {
public:
    void Prepare()
    {
        Fresh(200, 100);
        // The keys are entries 1 and 4, at (2, 2) and (8, 7); the others are their handles.
        const PointF points[] = {{1, 2}, {2, 2}, {3, 3}, {6, 7}, {8, 7}, {9, 7}};
        diagram->SetNumPoints(6);
        for (int i = 0; i < 6; ++i)
            diagram->SetPoint(i, points[i].x, points[i].y, false);
        diagram->SetRange(0, 0.0f, 10.0f, false, false);
        diagram->SetRange(1, 0.0f, 10.0f, false, false);
        Recorded().clear();
    }
    void Range(int axis, float& lo, float& hi) { diagram->GetRange(axis, lo, hi); }
    std::vector<PointF> Normalised()
    {
        std::vector<PointF> out;
        for (int i = 0; i < diagram->Curve().Count(); ++i)
            out.push_back({diagram->Curve().points[i].x, diagram->Curve().points[i].y});
        return out;
    }
    using CurveWindowTest::Recorded;
    using DiagramWindowTest::diagram;
    using DiagramWindowTest::h;
    using DiagramWindowTest::Mouse;
    using DiagramWindowTest::Wheel;
    std::vector<PointF> before;
};

TEST_F(DiagramMouseTest, OneTable)
{
    const MouseCase cases[] = {
        {"a press in the bottom-left corner zooms both axes",
         [](DiagramWindowTest& t) {
             auto& m = static_cast<DiagramMouseTest&>(t);
             // The value under the press follows the mouse while the low end stays. Column 10
             // shows 0.5, which ends at column 40, so the high end becomes 10 * 10 / 40 = 2.5; for
             // y it is 10 * 10 / 50 = 2.
             m.Mouse(WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
             m.Mouse(WM_MOUSEMOVE, 40, 50, MK_LBUTTON);
             m.Mouse(WM_LBUTTONUP, 40, 50);
         },
         [](DiagramWindowTest& t) {
             auto& m = static_cast<DiagramMouseTest&>(t);
             float lo, hi;
             m.Range(0, lo, hi);
             EXPECT_FLOAT_EQ(lo, 0.0f);
             EXPECT_FLOAT_EQ(hi, 2.5f);
             m.Range(1, lo, hi);
             EXPECT_FLOAT_EQ(lo, 0.0f);
             EXPECT_FLOAT_EQ(hi, 2.0f);
             EXPECT_EQ(m.Recorded(), (Notes{{MultiPoint::kRangeChanged, 3}}));
         }},
        {"Ctrl + wheel sends 6 (7), 9, 10 and keeps the normalised points",
         [](DiagramWindowTest& t) {
             auto& m = static_cast<DiagramMouseTest&>(t);
             m.before = m.Normalised();
             m.Wheel(100, 50, 120, MK_CONTROL);
         },
         [](DiagramWindowTest& t) {
             auto& m = static_cast<DiagramMouseTest&>(t);
             EXPECT_EQ(m.Recorded(),
                       (Notes{{MultiPoint::kRangeChanged, 7}, {MultiPoint::kPanBegin, 0}, {MultiPoint::kPanEnd, 0}}));
             std::vector<PointF> after = m.Normalised();
             ASSERT_EQ(after.size(), m.before.size());
             // Compared for exact equality: the zoom must change the range and leave the stored
             // coordinates untouched, not recompute them.
             for (size_t i = 0; i < after.size(); ++i) {
                 EXPECT_EQ(after[i].x, m.before[i].x) << i;
                 EXPECT_EQ(after[i].y, m.before[i].y) << i;
             }
             EXPECT_NE(m.diagram->GetPoint(1).x, 2.0f) << "the axis values moved with the view";
         }},
        {"a double click on empty space adds a key exactly there",
         [](DiagramWindowTest& t) { static_cast<DiagramMouseTest&>(t).Mouse(WM_LBUTTONDBLCLK, 100, 30); },
         [](DiagramWindowTest& t) {
             auto& m = static_cast<DiagramMouseTest&>(t);
             // A key takes three entries with its handles, so 6 become 9. The new one falls
             // between keys 1 and 4 and takes index 4; the old second key moves on to 7.
             ASSERT_EQ(m.diagram->GetCount(), 9);
             const Bezier::Point& key = m.diagram->Curve().points[4];
             EXPECT_EQ(key.x, 100.0f / 200.0f);
             EXPECT_EQ(key.y, 30.0f / 100.0f);
             EXPECT_EQ(m.diagram->GetSelected(), 4);
             EXPECT_EQ(m.Recorded(), (Notes{{MultiPoint::kPointAdded, 4}, {MultiPoint::kSelectionChanged, 4}}));
         }},
        {"a zoom anchored on the edge row and column leaves the scale finite",
         [](DiagramWindowTest& t) {
             auto& m = static_cast<DiagramMouseTest&>(t);
             // The anchor at 0 would make the factor 0 / 50 and the range empty, so such a drag
             // must change nothing. The second move starts from the state the first one left.
             m.Mouse(WM_LBUTTONDOWN, 0, 0, MK_LBUTTON);
             m.Mouse(WM_MOUSEMOVE, 50, 60, MK_LBUTTON);
             m.Mouse(WM_MOUSEMOVE, 80, 70, MK_LBUTTON);
             m.Mouse(WM_LBUTTONUP, 80, 70);
         },
         [](DiagramWindowTest& t) {
             auto& m = static_cast<DiagramMouseTest&>(t);
             for (int axis : {0, 1}) {
                 float lo, hi;
                 m.Range(axis, lo, hi);
                 EXPECT_FLOAT_EQ(lo, 0.0f) << axis;
                 EXPECT_FLOAT_EQ(hi, 10.0f) << axis;
             }
             EXPECT_TRUE(std::isfinite(m.diagram->Evaluate(5.0f)));
         }},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new control for each row, so no row sees the ranges or notifications of the one
        // before. A failed ASSERT in a row's lambda leaves just that lambda, and the next row
        // still runs.
        Prepare();
        c.act(*this);
        c.check(*this);
    }
}

TEST_F(DiagramWindowTest, TheMenuOffersSmoothOnAKeyWithItsCheckMark)
{
    Fresh(200, 100);
    diagram->Select(1);
    CIWnd::Menu menu;
    diagram->AddMenuItems(menu);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[1].id, CDiagramControl::kCmdSmooth);
    EXPECT_TRUE(menu[1].checked);
    diagram->Select(0);
    // Emptied first, as the next check is whether entry 0, a handle, adds anything.
    menu.clear();
    diagram->AddMenuItems(menu);
    EXPECT_TRUE(menu.empty());
}

TEST_F(DiagramWindowTest, StyleBitsOfTheTemplateBecomeTheFlags)
{
    Fresh(200, 100);
    DestroyWindow(control);
    control = nullptr;
    diagram = Make<CDiagramControl>(L"DiagramControl", 200, 100, CDiagramControl::kLogX | CDiagramControl::kFreePoints);
    EXPECT_EQ(diagram->GetFlags() & CDiagramControl::kStyleMask,
              uint32_t(CDiagramControl::kLogX | CDiagramControl::kFreePoints));
    EXPECT_FALSE(diagram->Curve().IsConstrained());
    // The border bit is expected although the test did not name it in the style.
    EXPECT_TRUE(GetWindowLongPtrW(control, GWL_STYLE) & CIWnd::kStyleBorder);
}

}  // namespace

/*
 * Keeps the diagram's points in axis values and in curve space, and maps between the two with an
 * offset and a scale per axis. ConvertCurve is the bridge: edits made in axis values are pushed to
 * the curve, while moves made on the curve are read back. Fitting measures the axis values, sets
 * the mapping through SetRange and then places the curve again. Painting positions and hit tests
 * work from the curve side.
 */
#include "ui/curves/DiagramControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

CDiagramControl::CDiagramControl()
{
    // y grows upward, and drawing is in fractions of the canvas.
    Canvas().Set(PixelCanvas::kBottomUp, true);
    Canvas().Set(PixelCanvas::kRelative, true);
    SetFlags(0);
    Reset();
}

void CDiagramControl::SetFlags(uint32_t f)
{
    flags = f;
    // Offset and scale are not recomputed for a changed log bit, so a Fit or SetRange must follow.
    curve.SetConstrained((flags & kFreePoints) == 0);
}

void CDiagramControl::SetNumPoints(int n)
{
    n = std::max(n, 0);
    PointF zero = {0.0f, 0.0f};
    points.SetCount(n, &zero);
    curve.points.SetCount(n);
    if (GetSelected() >= n)
        Select(-1);
}

void CDiagramControl::SetPoint(int i, float x, float y, bool update)
{
    if (i < 0 || i >= GetCount())
        return;
    points[i] = {x, y};
    if (update)
        ConvertCurve(0);
}

void CDiagramControl::ConvertPoints(int toAxis)
{
    ConvertCurve(toAxis);
    Invalidate();
}

void CDiagramControl::ConvertCurve(int toAxis)
{
    if (toAxis) {
        PointF zero = {0.0f, 0.0f};
        points.SetCount(curve.Count(), &zero);
        for (int i = 0; i < curve.Count(); ++i)
            points[i] = {ToAxisValue(curve.points[i].x, 0), ToAxisValue(curve.points[i].y, 1)};
    } else {
        // Writes x and y alone, so a point's smooth flag survives the conversion.
        curve.points.SetCount(points.Count());
        for (int i = 0; i < points.Count(); ++i) {
            curve.points[i].x = ToNormalized(points[i].x, 0);
            curve.points[i].y = ToNormalized(points[i].y, 1);
        }
    }
}

float CDiagramControl::ToNormalized(float v, int axis) const
{
    float w = IsLog(axis) ? std::log10(std::max(v, kLogFloor)) : v;
    return (w - offset[axis]) / scale[axis];
}

float CDiagramControl::ToAxisValue(float u, int axis) const
{
    float w = u * scale[axis] + offset[axis];
    // The cap also catches a power that overflows to infinity.
    return IsLog(axis) ? std::min(kLogCeiling, std::pow(10.0f, w)) : w;
}

float CDiagramControl::Evaluate(float x) const
{
    return ToAxisValue(curve.Eval(ToNormalized(x, 0)), 1);
}

void CDiagramControl::MoveSelectedTo(float x, float y)
{
    if (GetSelected() < 0)
        return;
    MoveCurvePoint(GetSelected(), {ToNormalized(x, 0), ToNormalized(y, 1)});
    Notify(kPointEdited, GetSelected());
}

void CDiagramControl::MoveCurvePoint(int i, PointF normalised)
{
    curve.SetPoint(i, normalised);
    // The curve may have moved neighbouring points too, so all axis values are read back.
    ConvertCurve(1);
    Invalidate();
}

void CDiagramControl::Reset()
{
    Select(-1);
    SetNumPoints(0);
    SetNumPoints(3);
    SetPoint(0, 1.0f, 2.0f, false);
    SetPoint(1, 2.0f, 2.0f, false);
    // Converts once, when all three points are in place.
    SetPoint(2, 3.0f, 2.0f, true);
    ClearMarks();
    Fit();
}

void CDiagramControl::GetPointPos(Point& out, int i)
{
    out = {0, 0};
    if (i < 0 || i >= curve.Count())
        return;
    // Truncated towards zero; a point far off the canvas stays far off.
    auto pixel = [](int size, float u) {
        double v = double(size) * u;
        // The negated tests send NaN to the low limit, and no out-of-range value reaches the cast
        // to int.
        return !(v > -1e9) ? -1000000000 : !(v < 1e9) ? 1000000000 : int(v);
    };
    out = {pixel(Canvas().Width(), curve.points[i].x), pixel(Canvas().Height(), curve.points[i].y)};
}

int CDiagramControl::HitTest(Point p)
{
    long m = GetMarkSize() / 2;
    int selectedTriple = GetSelected() >= 0 ? GetSelected() / 3 : -1;
    for (int i = 0; i < curve.Count(); ++i) {
        // With key 4 selected, handles 3 and 5 can be hit; other handles are passed over.
        if (i % 3 != 1 && i / 3 != selectedTriple)
            continue;
        Point at;
        GetPointPos(at, i);
        if (std::labs(long(p.x) - at.x) <= m && std::labs(long(p.y) - at.y) <= m)
            return i;
    }
    return -1;
}

void CDiagramControl::GetRange(int axis, float& lo, float& hi)
{
    if (std::isnan(offset[axis]) || std::isnan(scale[axis])) {
        offset[axis] = 0.0f;
        scale[axis] = 1.0f;
    }
    if (IsLog(axis)) {
        lo = std::pow(10.0f, offset[axis]);
        hi = std::pow(10.0f, offset[axis] + scale[axis]);
    } else {
        lo = offset[axis];
        hi = offset[axis] + scale[axis];
    }
    if (hi < lo)
        std::swap(lo, hi);
}

void CDiagramControl::SetRange(int axis, float lo, float hi, bool notify, bool pointsFollow)
{
    if (IsLog(axis)) {
        offset[axis] = std::log10(lo);
        scale[axis] = std::log10(hi) - offset[axis];
    } else {
        offset[axis] = lo;
        scale[axis] = hi - lo;
    }
    // On a logarithmic axis the fallback shows the values 1 to 10.
    if (!IsUsableRange(offset[axis], scale[axis])) {
        offset[axis] = 0.0f;
        scale[axis] = 1.0f;
    }
    // The value is a bit per axis, 1 for x and 2 for y. The parent hears of the new range before
    // the points are converted to it.
    if (notify)
        Notify(kRangeChanged, 1 << axis);
    // When the points follow, the curve stays put and the axis values change; otherwise the values
    // stay and the curve moves.
    ConvertCurve(pointsFollow ? 1 : 0);
    Invalidate();
    UpdateRangeLabels();
}

void CDiagramControl::Fit()
{
    if (GetCount() == 0)
        return;
    FitAxis(0);
    FitAxis(1);
    Notify(kRangeChanged, 3);
    ConvertCurve(0);
    Invalidate();
}

void CDiagramControl::FitAxis(int axis)
{
    const auto value = [&](int i) { return axis == 0 ? points[i].x : points[i].y; };
    float lo = value(0);
    float hi = lo;
    for (int i = 1; i < GetCount(); ++i) {
        lo = std::min(lo, value(i));
        hi = std::max(hi, value(i));
    }
    if (IsLog(axis)) {
        lo = std::max(lo, kLogFloor);
        hi = std::max(hi, kLogFloor);
        // Less than a decade is widened around the geometric mean: points all at 2 give about 0.67
        // to 6.
        if (hi / lo < 10.0f) {
            float g = std::sqrt(hi * lo);
            lo = g / 3.0f;
            hi = g * 3.0f;
        }
    } else if (hi - lo <= std::fabs(hi) * 0.00001f) {
        // |hi|: points that all sit at one negative value must widen too.
        hi += std::fabs(hi) / 1000.0f + 0.1f;
        // Points all at 2 get the range 1.898 to 2.102 and sit at mid-height. The proportional
        // part keeps the widening from being rounded away at large values.
        lo -= std::fabs(lo) / 1000.0f + 0.1f;
    }
    SetRange(axis, lo, hi, false, false);
}

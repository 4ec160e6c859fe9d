/*
 * Holds a colour gradient as four parallel splines, one for the key positions and three for red,
 * green and blue, that share their key indices. A colour lookup runs the position spline backwards
 * to get a fractional key index, then evaluates the colour splines there. SetKey stores bare
 * values, so UpdateSplines has to follow before colours are read. The position range is separate
 * state: it places keys on the canvas, and changing it moves them only when a remap is asked for.
 */
#include "ui/curves/GradientControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// NaN is tested first because clamp's comparisons are all false for it and would let it through.
float UnitChannel(float c)
{
    return std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
}

}  // namespace

GradientControl::GradientControl()
{
    Reset();
}

void GradientControl::GetColor(float x, GlimraUtils::Color& out) const
{
    // t counts in keys: 1.5 lies between keys 1 and 2.
    float t = position.Inverse(x);
    out.r = UnitChannel(colour[0].Eval(t));
    out.g = UnitChannel(colour[1].Eval(t));
    out.b = UnitChannel(colour[2].Eval(t));
}

void GradientControl::SetKeys(const float* positions, int positionCount, const GlimraUtils::Color* colours,
                              int colourCount)
{
    // Five positions with three colours give three keys; a null array or a negative count gives
    // none.
    int n = positions && colours ? std::max(0, std::min(positionCount, colourCount)) : 0;
    if (n != GetCount())
        AllocateKeys(n);
    for (int i = 0; i < n; ++i)
        SetKey(i, positions[i], colours[i]);
    UpdateSplines();
}

// GetCount asks the position spline alone, so the colour splines must be resized along with it.
void GradientControl::AllocateKeys(int n)
{
    position.Allocate(n);
    for (CSpline& channel : colour)
        channel.Allocate(n);
}

void GradientControl::SetKey(int i, float at, const GlimraUtils::Color& c)
{
    if (i < 0 || i >= GetCount())
        return;
    position.SetValue(i, at);
    colour[0].SetValue(i, c.r);
    colour[1].SetValue(i, c.g);
    colour[2].SetValue(i, c.b);
}

// For an index out of range the outputs keep whatever the caller had in them.
void GradientControl::GetKey(int i, float& at, GlimraUtils::Color* c) const
{
    if (i < 0 || i >= GetCount())
        return;
    at = position.Value(i);
    if (c)
        *c = GlimraUtils::Color(colour[0].Value(i), colour[1].Value(i), colour[2].Value(i));
}

void GradientControl::UpdateSplines()
{
    position.Build();
    for (CSpline& channel : colour)
        channel.Build();
    Invalidate();
}

void GradientControl::Reset()
{
    AllocateKeys(2);
    SetKey(0, 0.0f, GlimraUtils::Color(0.0f, 0.0f, 0.0f));
    SetKey(1, 1.0f, GlimraUtils::Color(1.0f, 1.0f, 1.0f));
    rangeStart = 0.0f;
    rangeWidth = 1.0f;
    Select(-1);
    UpdateSplines();
}

int GradientControl::KeyPixelX(int i) const
{
    // With 200 pixels and a range of 2 .. 4, a key at 2.5 lands on column 50. A NaN fails the
    // first test below and goes off to the left.
    double x = double(Canvas().Width()) * (double(position.Value(i)) - rangeStart) / rangeWidth;
    // Off any canvas either way, and never an overflow.
    if (!(x > -1e9))
        return -1000000000;
    if (!(x < 1e9))
        return 1000000000;
    return int(std::round(x));
}

int GradientControl::HitTest(Point p)
{
    // The distance is the sum of the horizontal and vertical offsets: at mark size 8, a point 3
    // across and 5 up still hits.
    long bottom = Canvas().Height();
    for (int i = 0; i < GetCount(); ++i)
        if (long(GetMarkSize()) >= std::labs(p.y - bottom) + std::labs(long(p.x) - KeyPixelX(i)))
            return i;
    return -1;
}

void GradientControl::GetPointPos(Point& out, int i)
{
    out = {i >= 0 && i < GetCount() ? KeyPixelX(i) : 0, Canvas().Height() - 2};
}

void GradientControl::GetRange(int, float& lo, float& hi)
{
    lo = rangeStart;
    hi = rangeStart + rangeWidth;
}

void GradientControl::SetRange(int, float lo, float hi, bool notify, bool remap)
{
    float width = hi - lo;
    if (!IsUsableRange(lo, width))
        return;
    // This needs the old range, so it runs before the new one is stored. Going from 0 .. 1 to 10
    // .. 20, a key at 0.25 moves to 12.5.
    for (int i = 0; remap && i < GetCount(); ++i) {
        float relative = (position.Value(i) - rangeStart) / rangeWidth;
        position.SetValue(i, width * relative + lo);
    }
    rangeStart = lo;
    rangeWidth = width;
    if (remap)
        position.Build();
    if (notify)
        Notify(kRangeChanged, remap ? 4 : 0);
    UpdateRangeLabels();
}

void GradientControl::Fit()
{
    int n = GetCount();
    if (n == 0)
        return;
    // All keys are scanned, since keys from SetKey or a file may be out of order. If every key
    // sits at 500, the range becomes 500 .. 501.5.
    float lo = position.Value(0);
    float hi = lo;
    for (int i = 1; i < n; ++i) {
        lo = std::min(lo, position.Value(i));
        hi = std::max(hi, position.Value(i));
    }
    // Widened by a part of its own size, in the direction of growth whatever its sign.
    if (lo == hi)
        hi += std::fabs(hi) / 1000.0f + 1.0f;
    SetRange(0, lo, hi, true, false);
    UpdateSplines();
}

void GradientControl::DeleteSelected()
{
    int selected = GetSelected();
    if (selected < 0 || selected >= GetCount() || GetCount() < 3)
        return;
    Notify(kDragBegin, 0);
    if (IsMarked(selected)) {
        // Going from the last key down keeps the marks of the keys still to be visited on the
        // right indices. With five keys all marked, 4, 3 and 2 go, and 0 and 1 stay.
        for (int i = GetCount() - 1; i >= 0 && GetCount() > 2; --i)
            if (IsMarked(i))
                RemoveKey(i);
        ClearMarks();
    } else {
        RemoveKey(selected);
        RemoveMark(selected);
    }
    Notify(kDragEnd, 0);
    Select(-1);
    UpdateSplines();
}

void GradientControl::RemoveKey(int i)
{
    position.Remove(i, false);
    for (CSpline& channel : colour)
        channel.Remove(i, false);
    // i is the index the key had; the splines have already lost it.
    Notify(kPointDeleted, i);
}

void GradientControl::Clear()
{
    // Reset notifies nobody, so the parent is told here.
    Reset();
    Notify(kPointsReplaced, 0);
    Notify(kRangeChanged, 0);
}

int GradientControl::AddKeyAt(float at)
{
    if (!std::isfinite(at))
        return -1;
    GlimraUtils::Color c;
    // The colour is sampled before the insertion, so the new key starts out with the colour
    // already shown there.
    GetColor(at, c);
    int index = InsertKey(at, c);
    Notify(kPointAdded, index);
    Invalidate();
    return index;
}

int GradientControl::InsertKey(float at, const GlimraUtils::Color& c)
{
    float t = position.Inverse(at);
    int n = GetCount();
    // t = 1.4 gives index 2, between keys 1 and 2; the clamp covers places before the first key
    // and after the last.
    int index = std::clamp(int(std::floor(t)) + 1, 0, n);
    // The bisection may land a hair on the wrong side of a key at almost the same position.
    while (index > 0 && position.Value(index - 1) > at)
        --index;
    while (index < n && position.Value(index) < at)
        ++index;
    Select(index);
    colour[0].Insert(index, c.r, true);
    colour[1].Insert(index, c.g, true);
    colour[2].Insert(index, c.b, true);
    // Until this insertion GetCount still returns the old count.
    position.Insert(index, at, true);
    ClearMarks();
    return index;
}

std::string GradientControl::EditText() const
{
    int i = GetSelected();
    if (i < 0 || i >= GetCount())
        return std::string();
    char text[256];
    // %f keeps six decimals, so applying the text unchanged can still round the key's values.
    std::snprintf(text, sizeof text, "x=%f R=%f G=%f B=%f", position.Value(i), colour[0].Value(i), colour[1].Value(i),
                  colour[2].Value(i));
    return text;
}

bool GradientControl::ApplyEditText(const char* text)
{
    int i = GetSelected();
    float at, r, g, b;
    if (i < 0 || i >= GetCount() || !text || std::sscanf(text, "x=%f R=%f G=%f B=%f", &at, &r, &g, &b) != 4)
        return false;
    // sscanf's %f also accepts "nan" and "inf".
    if (!std::isfinite(at) || !std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b))
        return false;
    // A position beyond a neighbour is pulled back, not refused: between keys at 0.2 and 0.6, an
    // entered 0.9 becomes 0.6.
    if (i > 0)
        at = std::max(at, position.Value(i - 1));
    if (i + 1 < GetCount())
        at = std::min(at, position.Value(i + 1));
    SetKey(i, at, GlimraUtils::Color(UnitChannel(r), UnitChannel(g), UnitChannel(b)));
    Notify(kPointEdited, i);
    UpdateSplines();
    return true;
}

void GradientControl::DragMarkedKeys(float delta)
{
    if (!std::isfinite(delta))
        return;
    // One limited delta serves all marked keys, so their spacing is kept.
    delta = LimitedDelta(delta);
    for (int i = 0; i < GetCount(); ++i)
        if (IsMarked(i))
            position.SetValue(i, position.Value(i) + delta);
    UpdateSplines();
    // Notifying in a second pass lets the parent see every key moved and the splines rebuilt.
    for (int i = 0; i < GetCount(); ++i)
        if (IsMarked(i))
            Notify(kPointMoved, i);
}

// Marked keys move together; an unmarked neighbour stops them just short of
// itself, so the positions keep their order.
float GradientControl::LimitedDelta(float delta) const
{
    int n = GetCount();
    for (int i = 0; i < n; ++i) {
        if (!IsMarked(i))
            continue;
        float at = position.Value(i);
        // Each blocked key shortens delta for those after it, so the tightest gap decides. A key
        // at 0.2 with an unmarked one at 0.5 cuts a delta of 0.4 to 0.299997.
        if (delta > 0.0f && i + 1 < n && !IsMarked(i + 1) && position.Value(i + 1) < at + delta)
            delta = (position.Value(i + 1) - at) * 0.99999f;
        if (delta <= 0.0f && i > 0 && !IsMarked(i - 1) && at + delta < position.Value(i - 1))
            delta = (position.Value(i - 1) - at) * 0.99999f;
    }
    return delta;
}

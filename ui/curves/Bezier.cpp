#include "ui/curves/Bezier.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBisectionSteps = 24;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The cubic with control values p0..p3 at t, by repeated linear interpolation.
float DeCasteljau(float p0, float p1, float p2, float p3, float t)
{
    float a = Lerp(p0, p1, t);
    float b = Lerp(p1, p2, t);
    float c = Lerp(p2, p3, t);
    return Lerp(Lerp(a, b, t), Lerp(b, c, t), t);
}

PointF ToPointF(const Bezier::Point& p) { return {p.x, p.y}; }

void Store(Bezier::Point& to, PointF p)
{
    to.x = p.x;
    to.y = p.y;
}

int KeyOf(int i) { return i - i % 3 + 1; }

}  // namespace

float Bezier::Eval(float x) const
{
    if (!HasTriples())
        return 0.0f;
    Place at = Locate(x);
    int n = Count();
    switch (at.region) {
    case Region::kBefore:
        return EndLine(1, 0, x);
    case Region::kAfter:
        return EndLine(n - 2, n - 1, x);
    case Region::kInside:
        break;
    }
    return SegmentPoint(at.segment, at.t).y;
}

Bezier::Place Bezier::Locate(float x) const
{
    int n = Count();
    if (x <= points[1].x)
        return {Region::kBefore, 1, 0.0f};
    if (x >= points[n - 2].x)
        return {Region::kAfter, n - 2, 0.0f};
    int s = FindSegment(x);
    return {Region::kInside, s, BisectSegment(s, x)};
}

// Binary search over key indices; each step keeps lo < mid < hi, so it ends
// whatever order the keys are in.
int Bezier::FindSegment(float x) const
{
    int lo = 1;
    int hi = Count() - 2;
    while (hi - lo > 3) {
        int mid = ((lo + hi) / 2 - 1) / 3 * 3 + 1;
        if (x > points[mid].x)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// The local parameter whose x lies just below x: the lower end of the last
// bracket, not its midpoint.
float Bezier::BisectSegment(int s, float x) const
{
    float tlo = 0.0f;
    float thi = 1.0f;
    for (int step = 0; step < kBisectionSteps && thi - tlo > 1e-20f; ++step) {
        float t = (tlo + thi) * 0.5f;
        if (x > SegmentPoint(s, t).x)
            tlo = t;
        else
            thi = t;
    }
    return tlo;
}

PointF Bezier::SegmentPoint(int s, float t) const
{
    const Point* p = points.Data() + s;
    return {DeCasteljau(p[0].x, p[1].x, p[2].x, p[3].x, t), DeCasteljau(p[0].y, p[1].y, p[2].y, p[3].y, t)};
}

// The straight continuation through an end handle. A vertical handle has no
// slope to continue along, so the curve stays at the key's value there.
float Bezier::EndLine(int key, int handle, float x) const
{
    const Point& k = points[key];
    const Point& h = points[handle];
    float run = h.x - k.x;
    if (run == 0.0f)
        return k.y;
    return k.y + (x - k.x) / run * (h.y - k.y);
}

PointF Bezier::EvalAtParam(float t) const
{
    if (!HasTriples())
        return {0.0f, 0.0f};
    int n = Count();
    int keys = n / 3;
    PointF first = ToPointF(points[1]);
    if (t < 0.0f)
        return first - (ToPointF(points[0]) - first) * t;
    if (!(t < float(keys - 1))) {
        PointF last = ToPointF(points[n - 2]);
        return last + (ToPointF(points[n - 1]) - last) * (t - float(keys - 1));
    }
    int s = int(std::floor(t));
    return SegmentPoint(3 * s + 1, t - float(s));
}

PointF Bezier::Tangent(int segment, float t) const
{
    if (!HasTriples())
        return {0.0f, 0.0f};
    int n = Count();
    if (segment < 1)
        return ToPointF(points[1]) - ToPointF(points[0]);
    if (segment + 3 >= n)
        return ToPointF(points[n - 1]) - ToPointF(points[n - 2]);
    const Point* p = points.Data() + segment;
    float u = 1.0f - t;
    PointF d = (ToPointF(p[1]) - ToPointF(p[0])) * (u * u) + (ToPointF(p[2]) - ToPointF(p[1])) * (2.0f * u * t) +
               (ToPointF(p[3]) - ToPointF(p[2])) * (t * t);
    return d * 3.0f;
}

int Bezier::AddKey(PointF p, bool onCurve)
{
    if (!constrained)
        return 0;
    if (!HasTriples())
        return -1;
    int n = Count();
    Place at = Locate(p.x);
    if (at.region == Region::kBefore) {
        if (onCurve)
            p.y = EndLine(1, 0, p.x);
        PointF d = (ToPointF(points[1]) - p) * 0.25f;
        InsertTriple(0, p - d, p, p + d);
        ClampTangent(3);
        return 1;
    }
    if (at.region == Region::kAfter) {
        if (onCurve)
            p.y = EndLine(n - 2, n - 1, p.x);
        PointF d = (p - ToPointF(points[n - 2])) * 0.25f;
        InsertTriple(n, p - d, p, p + d);
        ClampTangent(n - 1);
        return n + 1;
    }
    int s = at.segment;
    if (onCurve)
        p.y = SegmentPoint(s, at.t).y;
    PointF d = Tangent(s, at.t) * 0.1f;
    InsertTriple(s + 2, p - d, p, p + d);
    ClampTangent(s + 2);
    ClampTangent(s + 4);
    ClampTangent(s + 1);
    ClampTangent(s + 5);
    return s + 3;
}

void Bezier::InsertTriple(int index, PointF in, PointF key, PointF out)
{
    int n = Count();
    points.SetCount(n + 3);
    for (int i = n - 1; i >= index; --i)
        points[i + 3] = points[i];
    const PointF triple[3] = {in, key, out};
    for (int k = 0; k < 3; ++k)
        points[index + k] = Point{triple[k].x, triple[k].y, kSmooth};
}

bool Bezier::ClampTangent(int i)
{
    if (!constrained || !HasTriples() || i < 0 || i >= Count())
        return false;
    int neighbour;
    if (i % 3 == 2 && i + 2 < Count() && points[i].x > points[i + 2].x)
        neighbour = i + 2;
    else if (i % 3 == 0 && i > 2 && points[i].x < points[i - 2].x)
        neighbour = i - 2;
    else
        return false;
    const Point& key = points[KeyOf(i)];
    Point& handle = points[i];
    float f = (points[neighbour].x - key.x) / (handle.x - key.x);
    handle.y = key.y + (handle.y - key.y) * f;
    handle.x = points[neighbour].x;  // exactly, so no rounding lets it pass
    return true;
}

bool Bezier::ClampMove(int i, float& dx) const
{
    if (!constrained || !HasTriples() || i < 0 || i >= Count())
        return false;
    float proposed = points[i].x + dx;
    int key = KeyOf(i);
    float x = proposed;
    if (i == key)
        x = LimitKeyX(key, proposed);
    else if (i > key && key + 3 < Count())
        x = std::clamp(proposed, points[key].x, std::max(points[key].x, points[key + 3].x));
    else if (i > key)
        x = std::max(proposed, points[key].x);
    else if (key > 1)
        x = std::clamp(proposed, std::min(points[key - 3].x, points[key].x), points[key].x);
    else
        x = std::min(proposed, points[key].x);
    if (x == proposed)
        return false;
    dx = x - points[i].x;
    return true;
}

// Where a key may go: its in-handle stays right of the previous key and the
// key right of the previous out-handle; the mirror rules on the next side.
// Both handle tests use the move first proposed.
float Bezier::LimitKeyX(int key, float x) const
{
    float dx = x - points[key].x;
    if (key > 1) {
        float shortfall = points[key - 3].x - (points[key - 1].x + dx);
        if (shortfall > 0.0f)
            x += shortfall;
        x = std::max(x, points[key - 2].x);
    }
    if (key + 3 < Count()) {
        float excess = (points[key + 1].x + dx) - points[key + 3].x;
        if (excess > 0.0f)
            x -= excess;
        x = std::min(x, points[key + 2].x);
    }
    // Where both sides are tight, rounding in one shift may cross the other
    // side's bound; exactly, the bounds always leave room.
    if (key > 1)
        x = std::max(x, points[key - 2].x);
    return x;
}

void Bezier::SetPoint(int i, PointF p)
{
    if (i < 0 || i >= Count())
        return;
    if (!constrained) {
        Store(points[i], p);
        return;
    }
    if (!HasTriples())
        return;
    if (i == KeyOf(i))
        MoveKey(i, p);
    else
        MoveHandle(i, p);
}

void Bezier::MoveKey(int key, PointF p)
{
    Point& k = points[key];
    float x = LimitKeyX(key, p.x);
    PointF shift = {x - k.x, p.y - k.y};
    float low = key > 1 ? points[key - 3].x : -INFINITY;
    float high = key + 3 < Count() ? points[key + 3].x : INFINITY;
    Store(points[key - 1], ToPointF(points[key - 1]) + shift);
    Store(points[key + 1], ToPointF(points[key + 1]) + shift);
    k.x = x;
    k.y = p.y;
    // The shift is exact only up to rounding; the limits above already hold in exact arithmetic.
    points[key - 1].x = std::min(x, std::max(low, points[key - 1].x));
    points[key + 1].x = std::max(x, std::min(high, points[key + 1].x));
}

// A handle stays between its key and the neighbouring key; on a smooth key
// the opposite handle becomes its mirror, shortened where it would pass the
// key on the other side.
void Bezier::MoveHandle(int i, PointF p)
{
    int key = KeyOf(i);
    bool out = i > key;
    int opposite = out ? key - 1 : key + 1;
    float keyX = points[key].x;
    if (out && key + 3 < Count())
        p.x = std::clamp(p.x, keyX, std::max(keyX, points[key + 3].x));
    else if (out)
        p.x = std::max(p.x, keyX);
    else if (key > 1)
        p.x = std::clamp(p.x, std::min(points[key - 3].x, keyX), keyX);
    else
        p.x = std::min(p.x, keyX);
    if (points[key].flags & kSmooth) {
        Store(points[opposite], ToPointF(points[key]) * 2.0f - p);
        ClampTangent(opposite);
    }
    Store(points[i], p);
}

void Bezier::UpdateSmoothFlags()
{
    if (!HasTriples())
        return;
    for (int i = 1; i < Count(); i += 3) {
        PointF a = ToPointF(points[i - 1]) - ToPointF(points[i]);
        PointF b = ToPointF(points[i + 1]) - ToPointF(points[i]);
        float dot = a.x * b.x + a.y * b.y;
        float cross = a.x * b.y - b.x * a.y;
        bool smooth = dot < 0.0f && std::fabs(cross) < -0.0001f * dot;
        points[i].flags = (points[i].flags & ~uint32_t(kSmooth)) | (smooth ? kSmooth : 0u);
    }
}

#include "ui/curves/CSpline.h"

#include <algorithm>
#include <cmath>

namespace {

// Slope of a monotone spline at a knot from the two neighbouring differences:
// zero at a local extremum, otherwise the smaller slope, which keeps every
// interval free of overshoot.
float MonotoneSlope(float d0, float d1)
{
    if ((d1 > 0.0f) != (d0 > 0.0f))
        return 0.0f;
    return d1 > 0.0f ? std::min(d1, d0) : std::max(d1, d0);
}

float Cubic(const CSpline::Knot& k, float u)
{
    return ((k.a * u + k.b) * u + k.c) * u + k.v;
}

float CubicSlope(const CSpline::Knot& k, float u)
{
    return (3.0f * k.a * u + 2.0f * k.b) * u + k.c;
}

}  // namespace

void CSpline::Allocate(int n)
{
    knots.assign(std::size_t(std::max(n, 0)), Knot());
}

void CSpline::Clear()
{
    knots.clear();
    knots.shrink_to_fit();
}

void CSpline::Insert(int index, float value, bool rebuild)
{
    if (index < 0 || index > Count())
        return;
    Knot knot;
    knot.v = value;
    knots.insert(knots.begin() + index, knot);
    if (rebuild)
        Build();
}

void CSpline::Remove(int index, bool rebuild)
{
    if (!InRange(index))
        return;
    knots.erase(knots.begin() + index);
    if (rebuild)
        Build();
}

float CSpline::Tangent(int i) const
{
    int n = Count();
    if (n <= 1)
        return n == 1 ? 1.0f : 0.0f;
    const auto v = [this](int k) { return knots[k].v; };
    bool closed = Has(kClosed);
    if (!closed && i == 0)
        return v(1) - v(0);
    if (!closed && i == n - 1)
        return v(n - 1) - v(n - 2);
    int next = closed ? (i + 1) % n : i + 1;
    int prev = closed ? (i - 1 + n) % n : i - 1;
    if (Has(kMonotone))
        return MonotoneSlope(v(i) - v(prev), v(next) - v(i));
    return (v(next) - v(prev)) * 0.5f;
}

void CSpline::Build()
{
    int n = Count();
    if (n == 1)
        knots[0].a = knots[0].b = knots[0].c = 0.0f;
    if (n <= 1)
        return;
    bool closed = Has(kClosed);
    for (int i = 0; i < n; ++i) {
        float t0 = Tangent(i);
        float t1;
        float d;
        if (!closed && i == n - 1) {
            // The open end continues as if one more knot followed at the same slope.
            d = knots[n - 1].v - knots[n - 2].v;
            t1 = t0;
        } else {
            int next = (i + 1) % n;
            d = knots[next].v - knots[i].v;
            t1 = Tangent(next);
        }
        knots[i].a = t0 + t1 - 2.0f * d;
        knots[i].b = 3.0f * d - 2.0f * t0 - t1;
        knots[i].c = t0;
    }
}

// Into [0, count): the remainder of p / count, moved up by count when negative.
float CSpline::WrapParameter(float p) const
{
    float n = float(Count());
    p = std::fmod(p, n);
    if (p < 0.0f)
        p += n;
    return p < n ? p : 0.0f;  // -tiny + n rounds to n; an infinite p gives NaN
}

float CSpline::Eval(float p) const
{
    int n = Count();
    if (n == 0 || std::isnan(p))
        return n == 0 ? 0.0f : p;
    if (Has(kClosed))
        p = WrapParameter(p);
    if (Has(kClamp))
        p = std::min(float(n - 1), std::max(0.0f, p));
    if (!Has(kClosed) && !Has(kClamp)) {
        if (p < 0.0f)
            return knots[0].v + knots[0].c * p;
        if (p >= float(n)) {
            const Knot& k = knots[n - 1];
            return (k.a + k.b + k.c + k.v) + (3.0f * k.a + 2.0f * k.b + k.c) * (p - float(n));
        }
    }
    int i = int(p);
    return Cubic(knots[i], p - float(i));
}

float CSpline::Derivative(float p) const
{
    int n = Count();
    if (n == 0 || std::isnan(p))
        return n == 0 ? 0.0f : p;
    if (Has(kClosed))
        p = WrapParameter(p);
    if (Has(kClamp)) {
        if (p < 0.0f || p > float(n - 1))
            return 0.0f;
    } else {
        if (p < 0.0f)
            return knots[0].c;
        if (p >= float(n))
            return CubicSlope(knots[n - 1], 1.0f);
    }
    int i = int(p);
    return CubicSlope(knots[i], p - float(i));
}

float CSpline::Inverse(float value) const
{
    int n = Count();
    if (n == 0)
        return 0.0f;
    float first = knots[0].v;
    float last = knots[n - 1].v;
    if (n == 1)
        return first > value ? -0.001f : (first < value ? 0.001f : 0.0f);
    bool rising = first <= last;
    if (rising ? value < first : value > first)
        return OutsideInverse(value, true);
    if (rising ? value > last : value < last)
        return OutsideInverse(value, false);
    float lo = 0.0f;
    float hi = float(n - 1);
    float p = lo;
    for (int step = 0; step < 24; ++step) {
        p = lo + (hi - lo) * 0.5f;
        float m = Eval(p);
        if (m == value)
            break;
        if ((m < value) == rising)
            lo = p;
        else
            hi = p;
    }
    return p;
}

// Past an end: just outside it when the ends are held, else along the end
// tangent. A flat end tangent has no such parameter, so the end itself stands.
float CSpline::OutsideInverse(float value, bool beforeStart) const
{
    int n = Count();
    int end = beforeStart ? 0 : n - 1;
    if (Has(kHoldEnds))
        return beforeStart ? -0.001f : float(n - 1) + 0.001f;
    float slope = Tangent(end);
    if (slope == 0.0f)
        return float(end);
    return float(end) + (value - knots[end].v) / slope;
}

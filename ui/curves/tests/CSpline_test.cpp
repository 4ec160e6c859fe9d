/*
 * Checks CSpline against results that can be worked out by hand: tangents, values, slopes, the
 * inverse and the shifting of knots. Knot i sits at parameter i, so a whole parameter must return
 * the stored value. One helper sizes a spline, sets its values and then calls Build; Insert and
 * Remove are tried on a spline that is already built. The edge cases are a single knot, no knot,
 * parameters past the ends, and infinity or not-a-number.
 */
#include "ui/curves/CSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

CSpline Spline(const std::vector<float>& values, uint8_t flags)
{
    CSpline s(flags);
    s.Allocate(int(values.size()));
    for (int i = 0; i < int(values.size()); ++i)
        s.SetValue(i, values[i]);
    // Build comes last because a tangent depends on the neighbouring values, which must all be set
    // by then.
    s.Build();
    return s;
}

TEST(CSplineTest, TangentsOfCatmullRomAndMonotoneSplines)
{
    // For 0, 1, 4 the inner tangent is half the distance between its neighbours, (4 - 0) / 2 = 2,
    // and the ends take the one-sided slopes 1 and 3. Monotone lowers the inner one to the flatter
    // neighbouring slope, 1, and to 0 at a peak. Closed wraps round: knot 0 lies between 4 and 1,
    // giving (1 - 4) / 2 = -1.5.
    struct Case {
        std::vector<float> values;
        uint8_t flags;
        std::vector<float> tangents;
    } cases[] = {
        {{0, 1, 4}, 0, {1, 2, 3}},
        {{0, 1, 4}, CSpline::kMonotone, {1, 1, 3}},
        {{0, 1, 0}, CSpline::kMonotone, {1, 0, -1}},
        {{4, 1, 0}, CSpline::kMonotone, {-3, -1, -1}},
        {{5}, 0, {1}},
        {{0, 1, 4}, CSpline::kClosed, {-1.5f, 2, -0.5f}},
    };
    for (const Case& c : cases) {
        CSpline s = Spline(c.values, c.flags);
        for (int i = 0; i < s.Count(); ++i)
            EXPECT_FLOAT_EQ(s.Tangent(i), c.tangents[i]) << "knot " << i << " flags " << int(c.flags);
    }
}

TEST(CSplineTest, PassesThroughEveryKnot)
{
    for (uint8_t flags : {0, 2, 4, 6, 1, 3}) {
        std::vector<float> values = {0.5f, -2, 3, 3, 7.25f, 1};
        CSpline s = Spline(values, flags);
        for (int i = 0; i < s.Count(); ++i)
            EXPECT_EQ(s.Eval(float(i)), values[i]) << "flags " << int(flags);
    }
}

// Central differences are exact for polynomials up to degree 2, and a
// Hermite cubic with exact end values and slopes reproduces them: a line
// everywhere (also beyond the ends), a parabola on every interval away from
// the one-sided end slopes.
TEST(CSplineTest, ReproducesLinesEverywhereAndParabolasInside)
{
    std::vector<float> line, parabola;
    for (int i = 0; i < 6; ++i) {
        line.push_back(2.0f * i + 1.0f);
        parabola.push_back(float(i * i) - 3.0f * i);
    }
    CSpline l = Spline(line, 0);
    CSpline q = Spline(parabola, 0);
    for (float p = -3.0f; p <= 9.0f; p += 0.125f)
        EXPECT_NEAR(l.Eval(p), 2.0f * p + 1.0f, 1e-5f) << p;
    // Starts at 1 because the slope at knot 0 is one-sided: -2, where the parabola's own is -3.
    // The last interval differs likewise.
    for (float p = 1.0f; p <= 4.0f; p += 0.0625f)
        EXPECT_NEAR(q.Eval(p), p * p - 3.0f * p, 1e-5f) << p;
}

TEST(CSplineTest, MonotoneSplineNeverOvershootsItsKnots)
{
    std::vector<float> values = {0, 0.1f, 0.1f, 0.9f, 1, 5, 5.01f};
    CSpline s = Spline(values, CSpline::kMonotone);
    float previous = s.Eval(0.0f);
    for (float p = 0.0f; p <= 6.0f; p += 1.0f / 256) {
        float v = s.Eval(p);
        // At p = 6 the index would be 6 and values[i + 1] would lie past the end, so the last
        // interval, 5, is used.
        int i = std::min(int(p), 5);
        EXPECT_GE(v, previous - 1e-6f) << p;
        EXPECT_GE(v, values[i] - 1e-6f) << p;
        EXPECT_LE(v, values[i + 1] + 1e-6f) << p;
        previous = v;
    }
}

TEST(CSplineTest, EndsOfOpenClampedAndClosedSplines)
{
    CSpline clamped = Spline({3, 5, 4}, CSpline::kClamp);
    EXPECT_EQ(clamped.Eval(-5.0f), 3.0f);
    EXPECT_EQ(clamped.Eval(40.0f), 4.0f);
    EXPECT_EQ(clamped.Derivative(-1.0f), 0.0f);

    CSpline open = Spline({3, 5, 4}, 0);
    // The open end goes on as a straight line with slope c: here 3 - 2 = 1 at parameter -1.
    const CSpline::Knot& first = open.KnotAt(0);
    EXPECT_EQ(open.Eval(-1.0f), first.v - first.c);
    EXPECT_EQ(open.Derivative(-1.0f), first.c);

    CSpline closed = Spline({3, 5, 4}, CSpline::kClosed);
    // Three knots give a period of 3, so 4.25 and -4.75 are the same place as 1.25.
    EXPECT_FLOAT_EQ(closed.Eval(1.25f), closed.Eval(1.25f + 3.0f));
    EXPECT_FLOAT_EQ(closed.Eval(1.25f), closed.Eval(1.25f - 6.0f));
    EXPECT_TRUE(std::isfinite(closed.Eval(-1e-9f)));  // wraps to 3 - tiny, which rounds to 3
    EXPECT_TRUE(std::isfinite(closed.Eval(INFINITY)));
}

TEST(CSplineTest, DerivativeIsTheSlopeOfEval)
{
    CSpline s = Spline({0, 2, 1, 5, 4}, 0);
    const float h = 1e-3f;
    // At a whole p the difference straddles two segments, and past 4 it leaves the last knot; the
    // slope must agree there too.
    for (float p = 0.1f; p < 4.9f; p += 0.1f)
        EXPECT_NEAR(s.Derivative(p), (s.Eval(p + h) - s.Eval(p - h)) / (2 * h), 2e-2f) << p;
}

TEST(CSplineTest, InverseOfARisingSpline)
{
    CSpline held = Spline({0, 1}, CSpline::kMonotone | CSpline::kHoldEnds);
    EXPECT_NEAR(held.Inverse(0.5f), 0.5f, 1e-6f);
    // With held ends no parameter yields a value outside the range, so the answer lies a
    // thousandth beyond the nearer end.
    EXPECT_EQ(held.Inverse(-1.0f), -0.001f);
    EXPECT_EQ(held.Inverse(2.0f), 1.001f);

    CSpline s = Spline({0, 0.5f, 2, 2.5f, 6}, CSpline::kMonotone);
    for (float p = 0.0f; p <= 4.0f; p += 0.05f)
        EXPECT_NEAR(s.Eval(s.Inverse(s.Eval(p))), s.Eval(p), 1e-5f) << p;
    // Outside, along the end slopes.
    EXPECT_FLOAT_EQ(s.Inverse(-1.0f), -2.0f);
    // The last knot is 6 at parameter 4 and the end slope is 6 - 2.5 = 3.5, so 10 lies 4 / 3.5
    // further on.
    EXPECT_FLOAT_EQ(s.Inverse(10.0f), 4.0f + 4.0f / 3.5f);

    // One knot gives no direction to search in: the result only tells on which side of the knot
    // the value lies.
    CSpline single = Spline({2}, 0);
    EXPECT_EQ(single.Inverse(1.0f), -0.001f);
    EXPECT_EQ(single.Inverse(3.0f), 0.001f);
    EXPECT_EQ(single.Inverse(2.0f), 0.0f);
}

TEST(CSplineTest, InverseOfAFallingSpline)
{
    CSpline s = Spline({6, 2, 0}, CSpline::kMonotone);
    for (float p = 0.0f; p <= 2.0f; p += 0.1f)
        EXPECT_NEAR(s.Inverse(s.Eval(p)), p, 1e-4f) << p;
}

// A flat end has no slope to extrapolate along: the end parameter stands in
// for the division by zero.
TEST(CSplineTest, InversePastAFlatEndIsTheEnd)
{
    CSpline s = Spline({1, 1, 3}, CSpline::kMonotone);
    EXPECT_EQ(s.Inverse(0.0f), 0.0f);
}

TEST(CSplineTest, InsertAndRemoveShiftTheKnots)
{
    CSpline s = Spline({0, 1, 2}, 0);
    s.Insert(1, 9.0f, true);
    // Index 4 equals the count after the first insertion, so this appends; 6 is beyond the count
    // of 5.
    s.Insert(4, 7.0f, true);
    s.Insert(6, 5.0f, true);  // past the end: ignored
    s.Insert(-1, 5.0f, true);
    ASSERT_EQ(s.Count(), 5);
    const float expected[] = {0, 9, 1, 2, 7};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.Value(i), expected[i]);
    s.Remove(1, true);
    s.Remove(7, true);
    ASSERT_EQ(s.Count(), 4);
    EXPECT_EQ(s.Eval(1.0f), 1.0f);
    while (s.Count() > 1)
        s.Remove(0, true);
    EXPECT_EQ(s.Eval(3.5f), 7.0f);  // one knot: a constant
    s.Remove(0, true);
    EXPECT_EQ(s.Eval(1.0f), 0.0f);
    EXPECT_EQ(s.Inverse(1.0f), 0.0f);
}

TEST(CSplineTest, NotANumberDoesNotIndex)
{
    CSpline s = Spline({0, 1, 2}, 0);
    // A not-a-number fails every ordered comparison, so range checks alone may let it through to
    // an index. Eval and Derivative pass it on, while Inverse must still return a finite
    // parameter.
    EXPECT_TRUE(std::isnan(s.Eval(NAN)));
    EXPECT_TRUE(std::isnan(s.Derivative(NAN)));
    EXPECT_TRUE(std::isfinite(s.Inverse(NAN)));
}

}  // namespace

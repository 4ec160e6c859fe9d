#include "ui/curves/Bezier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Key {
    PointF in, key, out;
};

Bezier Curve(const std::vector<Key>& keys, bool constrained = true)
{
    Bezier b;
    b.SetConstrained(constrained);
    for (const Key& k : keys)
        for (PointF p : {k.in, k.key, k.out})
            b.points.Append(Bezier::Point{p.x, p.y, Bezier::kSmooth});
    return b;
}

// Keys on a polyline, each handle a third of the way towards its neighbour:
// every segment is then a straight piece of the polyline.
Bezier Polyline(const std::vector<PointF>& corners)
{
    std::vector<Key> keys;
    int n = int(corners.size());
    for (int i = 0; i < n; ++i) {
        PointF c = corners[i];
        PointF toPrev = i > 0 ? (corners[i - 1] - c) * (1.0f / 3) : (c - corners[i + 1]) * (1.0f / 3);
        PointF toNext = i + 1 < n ? (corners[i + 1] - c) * (1.0f / 3) : (c - corners[i - 1]) * (1.0f / 3);
        keys.push_back({c + toPrev, c, c + toNext});
    }
    return Curve(keys);
}

float PolylineAt(const std::vector<PointF>& corners, float x)
{
    size_t i = 1;
    while (i + 1 < corners.size() && x > corners[i].x)
        ++i;
    PointF a = corners[i - 1], b = corners[i];
    return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
}

// A function of x: every key's handles on its own sides and within its
// neighbours, keys in order, and x rising along the drawn curve.
::testing::AssertionResult IsFunctionOfX(const Bezier& b)
{
    int n = b.Count();
    if (n % 3 != 0)
        return ::testing::AssertionFailure() << "count " << n;
    for (int k = 1; k < n; k += 3) {
        const auto& p = b.points;
        bool ok = p[k - 1].x <= p[k].x && p[k].x <= p[k + 1].x;
        if (k + 3 < n)
            ok = ok && p[k + 1].x <= p[k + 3].x && p[k + 2].x >= p[k].x && p[k].x <= p[k + 3].x;
        if (!ok)
            return ::testing::AssertionFailure() << "key " << k << " at x " << p[k].x;
    }
    float previous = -INFINITY;
    for (float t = 0.0f; t <= float(n / 3 - 1); t += 1.0f / 64) {
        float x = b.EvalAtParam(t).x;
        if (x < previous - 1e-6f)
            return ::testing::AssertionFailure() << "x falls at t " << t;
        previous = x;
    }
    return ::testing::AssertionSuccess();
}

TEST(BezierTest, OneKeyIsLinearAlongItsHandles)
{
    Bezier b = Curve({{{-1, 1}, {0, 0}, {2, 4}}});
    EXPECT_FLOAT_EQ(b.Eval(-3.0f), 3.0f);
    EXPECT_FLOAT_EQ(b.Eval(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(b.Eval(1.0f), 2.0f);
}

TEST(BezierTest, StraightHandlesBetweenTwoKeysGiveTheDiagonal)
{
    Bezier b = Curve({{{-0.25f, -0.25f}, {0, 0}, {0.25f, 0.25f}}, {{0.75f, 0.75f}, {1, 1}, {1.25f, 1.25f}}});
    EXPECT_NEAR(b.Eval(0.5f), 0.5f, 1e-6f);
}

// Collinear control points make the curve its polyline, whatever the number
// of keys: this also checks the segment search against the plain answer.
TEST(BezierTest, CollinearControlPointsGiveThePolyline)
{
    std::vector<PointF> corners;
    for (int i = 0; i < 11; ++i)
        corners.push_back({float(i * i) * 0.1f, std::sin(float(i))});
    Bezier b = Polyline(corners);
    for (float x = -2.0f; x <= 12.0f; x += 0.037f)
        EXPECT_NEAR(b.Eval(x), PolylineAt(corners, x), 2e-5f) << x;
}

TEST(BezierTest, CountNotAMultipleOfThreeIsNeutral)
{
    Bezier b = Curve({{{0, 0}, {1, 1}, {2, 2}}});
    b.points.Append(Bezier::Point{3, 3, 1});
    EXPECT_EQ(b.Eval(1.5f), 0.0f);
    EXPECT_EQ(b.EvalAtParam(0.5f), (PointF{0, 0}));
    EXPECT_EQ(b.Tangent(1, 0.5f), (PointF{0, 0}));
    EXPECT_EQ(b.AddKey({1, 1}, true), -1);
    Bezier empty;
    EXPECT_EQ(empty.Eval(1.0f), 0.0f);
    empty.SetConstrained(true);
    EXPECT_EQ(empty.AddKey({1, 1}, false), -1);
}

// A zero-length end handle has no slope: the curve stays at its key's value.
TEST(BezierTest, VerticalEndHandleHoldsTheKeyValue)
{
    Bezier b = Curve({{{0, 5}, {0, 1}, {0, -3}}});
    EXPECT_EQ(b.Eval(-2.0f), 1.0f);
    EXPECT_EQ(b.Eval(2.0f), 1.0f);
}

TEST(BezierTest, EvalAtParamWalksKeysAndHandles)
{
    Bezier b = Curve({{{-1, 0}, {0, 0}, {1, 1}}, {{2, 2}, {3, 2}, {4, 1}}});
    EXPECT_EQ(b.EvalAtParam(0.0f), (PointF{0, 0}));
    EXPECT_EQ(b.EvalAtParam(1.0f), (PointF{3, 2}));
    EXPECT_EQ(b.EvalAtParam(-1.0f), (PointF{-1, 0}));
    EXPECT_EQ(b.EvalAtParam(2.0f), (PointF{4, 1}));
    const float h = 1e-3f;
    PointF d = b.Tangent(1, 0.3f);
    PointF numeric = (b.EvalAtParam(0.3f + h) - b.EvalAtParam(0.3f - h)) * (1.0f / (2 * h));
    EXPECT_NEAR(d.x, numeric.x, 1e-2f);
    EXPECT_NEAR(d.y, numeric.y, 1e-2f);
    EXPECT_EQ(b.Tangent(-2, 0.0f), (PointF{1, 0}));
    EXPECT_EQ(b.Tangent(4, 0.0f), (PointF{1, -1}));
}

TEST(BezierTest, AddKeyIndicesAndHandles)
{
    Bezier b = Curve({{{0.1f, 0.5f}, {0.2f, 0.5f}, {0.4f, 0.6f}}, {{0.6f, 0.4f}, {0.8f, 0.5f}, {0.9f, 0.5f}}});
    Bezier unconstrained = b;
    unconstrained.SetConstrained(false);
    EXPECT_EQ(unconstrained.AddKey({0.5f, 0.5f}, true), 0);
    EXPECT_EQ(unconstrained.Count(), 6);

    int oldCount = b.Count();
    EXPECT_EQ(b.AddKey({0.95f, 0.1f}, false), oldCount + 1);
    EXPECT_EQ(b.AddKey({0.05f, 0.1f}, false), 1);
    EXPECT_TRUE(IsFunctionOfX(b));

    // Inside: the key sits on the old curve, its handles a tenth of the tangent.
    float before = b.Eval(0.5f);
    int k = b.AddKey({0.5f, 0.9f}, true);
    EXPECT_EQ(k, 7);  // segment 4 + 3
    EXPECT_NEAR(b.points[k].y, before, 1e-6f);
    const auto at = [&](int i) { return PointF{b.points[i].x, b.points[i].y}; };
    PointF in = at(k - 1), key = at(k), out = at(k + 1);
    PointF half = (out - in) * 0.5f;
    EXPECT_NEAR(key.x - in.x, half.x, 1e-6f);
    EXPECT_NEAR(key.y - in.y, half.y, 1e-6f);
    EXPECT_TRUE(IsFunctionOfX(b));
}

TEST(BezierTest, AddKeyNextToAKeyShortensItsHandle)
{
    Bezier b = Curve({{{0.0f, 0.5f}, {0.5f, 0.5f}, {1.0f, 0.5f}}});
    b.AddKey({0.25f, 0.5f}, false);
    EXPECT_EQ(b.points[3].x, 0.25f);  // the old key's in-handle stops at the new key
    b.AddKey({0.75f, 0.5f}, false);
    EXPECT_EQ(b.points[5].x, 0.75f);
    EXPECT_TRUE(IsFunctionOfX(b));
}

TEST(BezierTest, ClampTangentScalesAlongTheHandle)
{
    Bezier b = Curve({{{0, 0}, {0.2f, 0.2f}, {0.8f, 0.8f}}, {{0.4f, 0.4f}, {0.6f, 0.6f}, {0.7f, 0.6f}}});
    EXPECT_TRUE(b.ClampTangent(2));
    EXPECT_EQ(b.points[2].x, 0.6f);
    EXPECT_NEAR(b.points[2].y, 0.6f, 1e-6f);
    EXPECT_FALSE(b.ClampTangent(2));
    EXPECT_FALSE(b.ClampTangent(3));
}

TEST(BezierTest, ClampMoveKeepsHandlesBetweenKeys)
{
    Bezier b = Curve({{{0.0f, 0}, {0.1f, 0}, {0.2f, 0}},
                      {{0.4f, 0}, {0.5f, 0}, {0.6f, 0}},
                      {{0.8f, 0}, {0.9f, 0}, {1.0f, 0}}});
    struct Case {
        int point;
        float dx, expected;
        bool changed;
    } cases[] = {
        {5, 0.9f, 0.3f, true},     // out-handle up to the next key
        {5, -0.5f, -0.1f, true},   // ... and down to its own key
        {3, -0.5f, -0.3f, true},   // in-handle down to the previous key
        {4, -0.4f, -0.3f, true},   // key: its in-handle stops at the previous key
        {4, 0.4f, 0.3f, true},     // ... its out-handle at the next key
        {4, 0.05f, 0.05f, false},  // free to move
    };
    for (const Case& c : cases) {
        float dx = c.dx;
        EXPECT_EQ(b.ClampMove(c.point, dx), c.changed) << c.point << " " << c.dx;
        EXPECT_NEAR(dx, c.expected, 1e-6f) << c.point << " " << c.dx;
    }
}

TEST(BezierTest, SmoothHandleMirrorsWithinTheNeighbours)
{
    Bezier b = Curve({{{0.0f, 0}, {0.1f, 0}, {0.2f, 0}}, {{0.4f, 0}, {0.5f, 0}, {0.6f, 0}}});
    b.SetPoint(5, {0.55f, 0.2f});  // the last out-handle: no next key
    EXPECT_FLOAT_EQ(b.points[3].x, 0.45f);
    EXPECT_NEAR(b.points[3].y, -0.2f, 1e-6f);
    b.SetPoint(5, {0.95f, 0.4f});  // the mirror would pass the previous key
    EXPECT_EQ(b.points[3].x, 0.1f);
    EXPECT_TRUE(IsFunctionOfX(b));
}

TEST(BezierTest, SmoothFlagsFollowTheHandles)
{
    Bezier b = Curve({{{0, 0}, {1, 1}, {2, 2}}, {{3, 3}, {4, 4}, {4, 5}}});
    b.points[1].flags = 0;
    b.UpdateSmoothFlags();
    EXPECT_EQ(b.points[1].flags & Bezier::kSmooth, 1u);
    EXPECT_EQ(b.points[4].flags & Bezier::kSmooth, 0u);
}

// Random edits of every kind keep the constrained curve a function of x.
TEST(BezierTest, ConstrainedCurveStaysAFunctionOfXUnderRandomEdits)
{
    std::mt19937 random(12);
    std::uniform_real_distribution<float> unit(-0.2f, 1.2f);
    Bezier b = Curve({{{0.3f, 0.5f}, {0.5f, 0.5f}, {0.7f, 0.5f}}});
    for (int step = 0; step < 3000; ++step) {
        int op = int(random() % 4);
        if (op == 0 && b.Count() < 60)
            b.AddKey({unit(random), unit(random)}, random() % 2 == 0);
        else if (op == 1) {
            float dx = unit(random) - 0.5f;
            int i = int(random() % uint32_t(b.Count()));
            b.ClampMove(i, dx);
            b.SetPoint(i, {b.points[i].x + dx, b.points[i].y});
        } else {
            int i = int(random() % uint32_t(b.Count()));
            if (op == 3 && i % 3 == 1)
                b.points[i].flags ^= Bezier::kSmooth;
            b.SetPoint(i, {unit(random), unit(random)});
        }
        ASSERT_TRUE(IsFunctionOfX(b)) << "after step " << step << " op " << op;
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "standalone/library/ParamRamp.h"
#include "standalone/library/tests/LibraryTestSupport.h"

namespace {

using kindraltest::Number;
using kindraltest::ParamValue;
using kindraltest::ValueKind;
using Kindral::ParamRamp;

// The three lists of a float ramp.
struct FloatRamp {
    FloatRamp(std::vector<float> positions, std::vector<float> values, std::vector<int> codes)
    {
        std::vector<ParamValue> p, v, c;
        for (float x : positions)
            p.push_back(Number(x));
        for (float y : values)
            v.push_back(Number(y));
        for (int k : codes)
            c.push_back(Number(k, ValueKind::kInteger));
        ramp.Build(ParamRamp::Kind::kFloat, made.Make("p", p), made.Make("v", v), made.Make("c", c), 0.0);
    }
    kindraltest::Parameters made;
    ParamRamp ramp;
};

// The cubic Hermite segment, written out independently of the ramp.
float Hermite(float v0, float v1, float m0, float m1, float f)
{
    const float f2 = f * f, f3 = f2 * f;
    return (2 * f3 - 3 * f2 + 1) * v0 + (f3 - 2 * f2 + f) * m0 + (-2 * f3 + 3 * f2) * v1 + (f3 - f2) * m1;
}

TEST(ParamRamp, OneKeyIsAConstant)
{
    FloatRamp one({0.3f}, {0.7f}, {1});
    for (float x : {-5.0f, 0.0f, 0.3f, 0.9f, 100.0f})
        EXPECT_EQ(one.ramp.EvalFloat(x), 0.7f) << x;
    kindraltest::Parameters made;
    ParamValue red;
    red.kind = ValueKind::kColor;
    red.numbers[0] = 1;
    ParamRamp colour;
    colour.Build(ParamRamp::Kind::kColor, made.Make("p", Number(0.5)), made.Make("v", red),
                 made.Make("c", Number(2, ValueKind::kInteger)), 0.0);
    EXPECT_EQ(colour.EvalColor(0.1f).r, 1.0f);
    EXPECT_EQ(colour.EvalColor(0.9f).a, 1.0f);
}

TEST(ParamRamp, NoKeys)
{
    ParamRamp empty;
    empty.Build(ParamRamp::Kind::kColor, nullptr, nullptr, nullptr, 0.0);
    EXPECT_EQ(empty.EvalFloat(0.5f), 0.0f);
    const GlimraUtils::AColor c = empty.EvalColor(0.5f);
    EXPECT_EQ(c.r + c.g + c.b, 0.0f);
    EXPECT_EQ(c.a, 1.0f);
    // the shortest list decides the key count
    FloatRamp shortest({0.0f, 1.0f}, {1.0f, 2.0f}, {1});
    EXPECT_EQ(shortest.ramp.Keys().size(), 1u);
}

TEST(ParamRamp, SortsAndKeepsTheOrderOfEqualPositions)
{
    // given: 1.0 -> 9, 0.5 -> 1 (held), 0.0 -> 0, 0.5 -> 2 (held)
    FloatRamp ramp({1.0f, 0.5f, 0.0f, 0.5f}, {9.0f, 1.0f, 0.0f, 2.0f}, {0, 0, 0, 0});
    const auto& keys = ramp.ramp.Keys();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].position, 0.0f);
    EXPECT_EQ(keys[1].value, 1.0f);
    EXPECT_EQ(keys[2].value, 2.0f);
    EXPECT_EQ(keys[3].position, 1.0f);
    EXPECT_EQ(ramp.ramp.EvalFloat(0.5f), 0.0f);   // the first key at 0.5 ends the held segment of 0
    EXPECT_EQ(ramp.ramp.EvalFloat(0.75f), 2.0f);  // the later of the two holds to 1
}

TEST(ParamRamp, Segments)
{
    FloatRamp linear({0.0f, 1.0f}, {2.0f, 4.0f}, {1, 1});
    EXPECT_FLOAT_EQ(linear.ramp.EvalFloat(0.25f), 2.5f);
    FloatRamp smooth({0.0f, 1.0f}, {2.0f, 4.0f}, {2, 2});
    EXPECT_FLOAT_EQ(smooth.ramp.EvalFloat(0.5f), 3.0f);
    EXPECT_NEAR(smooth.ramp.EvalFloat(0.25f), 2.0f + 2.0f * (1 - std::cos(float(M_PI) * 0.25f)) / 2, 1e-6f);
    FloatRamp unknown({0.0f, 1.0f}, {2.0f, 4.0f}, {17, 17});
    EXPECT_FLOAT_EQ(unknown.ramp.EvalFloat(0.75f), 3.5f);
}

// At the ends of the ramp the missing neighbour gives a tangent of half
// weight; inside, the neighbours' difference gives a whole one.
TEST(ParamRamp, SplineTangentsAtTheEnds)
{
    FloatRamp spline({0.0f, 0.5f, 1.0f, 1.5f}, {0.0f, 1.0f, 0.0f, 2.0f}, {3, 3, 3, 3});
    for (float f : {0.25f, 0.5f, 0.8f}) {
        // first segment: m0 = half of (1 - 0), m1 = (0 - 0) over two segment lengths
        EXPECT_NEAR(spline.ramp.EvalFloat(0.5f * f), Hermite(0, 1, 0.5f, 0.0f, f), 1e-6f) << f;
        // middle segment: m0 = (0 - 0) / 2, m1 = (2 - 1) / 2
        EXPECT_NEAR(spline.ramp.EvalFloat(0.5f + 0.5f * f), Hermite(1, 0, 0.0f, 0.5f, f), 1e-6f) << f;
        // last segment: m0 = (2 - 1) / 2, m1 = half of (2 - 0) over one segment
        EXPECT_NEAR(spline.ramp.EvalFloat(1.0f + 0.5f * f), Hermite(0, 2, 0.5f, 0.5f * 2.0f, f), 1e-6f) << f;
    }
}

TEST(ParamRamp, CurveModeNormalisesItsPoints)
{
    // one Bezier segment: key, out-handle, in-handle, key ... as triples
    FloatRamp curve({0, 0, 1, 1, 2, 2}, {10, 10, 20, 20, 30, 30}, {4, 0, 0, 0, 0, 0});
    EXPECT_TRUE(curve.ramp.IsCurve());
    EXPECT_NEAR(curve.ramp.EvalFloat(1.0f), 20.0f, 1e-3f);
    // all values equal, positive or negative: the axis is widened, the curve stays finite
    for (float level : {5.0f, -5.0f}) {
        FloatRamp flat({0, 0, 1, 1, 2, 2}, {level, level, level, level, level, level}, {5, 0, 0, 0, 0, 0});
        const float v = flat.ramp.EvalFloat(1.0f);
        EXPECT_TRUE(std::isfinite(v)) << level;
        EXPECT_NEAR(v, level, 1e-4f) << level;
    }
}

}  // namespace

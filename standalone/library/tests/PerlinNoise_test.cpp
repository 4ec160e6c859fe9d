/*
 * Pins the noise down from two sides. The first two tests read the permutation and gradient tables
 * of a default-built object and compare chosen entries with fixed numbers, so a change of the
 * generator or its seed shows up. The others sample the function itself: zero at lattice points,
 * and smooth across the faces between cells.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "standalone/library/PerlinNoise.h"

namespace {

using GlimraUtils::PerlinNoise;
using GlimraUtils::Vector;

TEST(PerlinNoise, ThePermutationHoldsEveryValueOnceWithItsFixedEnds)
{
    const PerlinNoise noise;
    const auto& p = noise.Permutation();
    ASSERT_EQ(p.Count(), 256);
    std::set<int32_t> values;
    for (int i = 0; i < p.Count(); ++i)
        values.insert(p[i]);
    EXPECT_EQ(values.size(), 256u);
    EXPECT_EQ(*values.begin(), 0);
    EXPECT_EQ(*values.rbegin(), 255);
    const int32_t head[] = {160, 255, 147, 103, 61, 86, 90, 116, 230, 19, 104, 70};
    const int32_t tail[] = {23, 180, 96, 136, 128};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(p[i], head[i]) << i;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(p[251 + i], tail[i]) << i;
}

TEST(PerlinNoise, EveryGradientHasUnitLengthAndTheFixedRowsStay)
{
    const PerlinNoise noise;
    const auto& g = noise.Gradients();
    ASSERT_EQ(g.Count(), 256);
    // The squares are summed in double, which keeps float rounding in the sum out of the 1e-6
    // tolerance.
    for (int i = 0; i < g.Count(); ++i)
        EXPECT_NEAR(std::sqrt(double(g[i].x) * g[i].x + double(g[i].y) * g[i].y + double(g[i].z) * g[i].z), 1.0, 1e-6)
            << i;
    EXPECT_NEAR(g[0].x, -0.215150f, 1e-5f);
    EXPECT_NEAR(g[1].z, -0.473328f, 1e-5f);
    EXPECT_NEAR(g[255].y, 0.644714f, 1e-5f);
}

TEST(PerlinNoise, ItIsZeroAtEveryLatticePoint)
{
    const PerlinNoise noise;
    // y runs from -300 to 282 in steps of 97, past the 256 table entries in both directions, so
    // wrapped and negative cell indices are covered too.
    for (int x = -3; x <= 3; ++x)
        for (int y = -300; y <= 300; y += 97)
            for (int z = -2; z <= 2; ++z)
                EXPECT_EQ(noise.PerlinNoise3(Vector(float(x), float(y), float(z)), 1.0f), 0.0f) << x << " " << y << " " << z;
    // The frequency scales the lattice.
    EXPECT_EQ(noise.PerlinNoise3(Vector(0.5f, 1.5f, -2.5f), 2.0f), 0.0f);
    // Without a point off the lattice, a function returning zero everywhere would pass.
    EXPECT_NE(noise.PerlinNoise3(Vector(0.3f, 0.6f, 0.2f), 1.0f), 0.0f);
}

// Across a cell face the value and the slope along the face normal agree
// from both sides: one-sided difference quotients over 2^-10 of a cell.
TEST(PerlinNoise, ValueAndSlopeAreContinuousAcrossCellFaces)
{
    const PerlinNoise noise;
    // A power of two keeps face + offset exact in float, so the quotients divide by the true step.
    const double h = std::ldexp(1.0, -10);
    const float faces[] = {-2.0f, -1.0f, 0.0f, 1.0f, 7.0f};
    const Vector across[] = {Vector(0.37f, 0.71f, 0.13f), Vector(0.82f, 0.29f, 0.55f)};
    for (int axis = 0; axis < 3; ++axis)
        for (float face : faces)
            for (const Vector& base : across) {
                auto at = [&](double offset) {
                    Vector p = base;
                    float& c = p[axis];
                    c = float(face + offset);
                    return noise.Noise3(p, 1.0f);
                };
                const double left = (at(0) - at(-h)) / h, right = (at(h) - at(0)) / h;
                EXPECT_NEAR(left, right, 1e-4) << axis << " " << face;
                // Points 2h apart may differ by 4h at most, about 0.004, so a jump at the face
                // fails even where both slopes look alike.
                EXPECT_NEAR(at(-h), at(h), 4 * h);
            }
}

}  // namespace

/*
 * Checks affine transforms, a matrix of three axes plus an offset, against a plain reference
 * formula. Inversion is tested on a case with known numbers, by round trips of random transforms,
 * and on inputs it must refuse without touching them. Random inputs then compare the point and
 * vector transforms with the reference and check that the cross product is orthogonal to its
 * factors.
 */
#include "foundation/Transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

// The reference for PointTransform: the coordinates of p weight the three axes, whose sum is then
// moved by the offset. A matrix applied the other way round, as its transpose, would fail against
// it.
Vector Apply(const Transform& t, const Vector& p)
{
    const Vector* a = t.matrix.axis;
    return Vector(p.x * a[0].x + p.y * a[1].x + p.z * a[2].x + t.offset.x,
                  p.x * a[0].y + p.y * a[1].y + p.z * a[2].y + t.offset.y,
                  p.x * a[0].z + p.y * a[1].z + p.z * a[2].z + t.offset.z);
}

}  // namespace

TEST(Transform, InverseOfScaleAndOffset)
{
    Transform t(Matrix(Vector(2, 0, 0), Vector(0, 4, 0), Vector(0, 0, 8)), Vector(2, 4, 8));
    ASSERT_TRUE(t.MakeInverse());
    EXPECT_EQ(t.matrix.axis[0].x, 0.5f);
    EXPECT_EQ(t.matrix.axis[1].y, 0.25f);
    EXPECT_EQ(t.matrix.axis[2].z, 0.125f);
    EXPECT_EQ(t.matrix.axis[0].y, 0.0f);
    // The forward map is x' = 2x + 2, so the inverse is x = 0.5x' - 1. Scale and offset are equal
    // on each axis, hence -1 three times.
    EXPECT_EQ(t.offset.x, -1.0f);
    EXPECT_EQ(t.offset.y, -1.0f);
    EXPECT_EQ(t.offset.z, -1.0f);
}

TEST(Transform, InverseUndoesARandomWellConditionedTransform)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int trial = 0; trial < 50; ++trial) {
        // Identity plus a small perturbation stays well conditioned.
        Transform t(1);
        for (Vector& a : t.matrix.axis) {
            a.x += 0.3f * u(rng);
            a.y += 0.3f * u(rng);
            a.z += 0.3f * u(rng);
        }
        t.offset = Vector(10 * u(rng), 10 * u(rng), 10 * u(rng));
        // MakeInverse works in place, so a copy is inverted and t is kept for the way back.
        Transform inverse = t;
        ASSERT_TRUE(inverse.MakeInverse());
        for (Vector p : {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), Vector(3, -2, 5)}) {
            Vector back = Apply(t, Apply(inverse, p));
            EXPECT_NEAR(back.x, p.x, 1e-4f);
            EXPECT_NEAR(back.y, p.y, 1e-4f);
            EXPECT_NEAR(back.z, p.z, 1e-4f);
        }
    }
}

TEST(Transform, SingularTransformReportsFailureAndStaysUnchanged)
{
    // The second axis is twice the first, so the determinant is zero.
    const Matrix flat(Vector(1, 2, 3), Vector(2, 4, 6), Vector(0, 0, 1));
    // In the last case the inverse scale is 1e20 and the new offset would be -1e40, beyond the
    // float maximum of about 3.4e38.
    for (Transform t : {Transform(0), Transform(flat, Vector(1, 1, 1)),
                        // invertible in double, but the offset leaves the float range
                        Transform(Matrix(Vector(1e-20f, 0, 0), Vector(0, 1e-20f, 0), Vector(0, 0, 1e-20f)),
                                  Vector(1e20f, 0, 0))}) {
        Transform before = t;
        EXPECT_FALSE(t.MakeInverse());
        // Comparing bytes catches a result written in part before the failure was noticed.
        EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    }
    Matrix m = flat;
    EXPECT_FALSE(m.MakeInverse());
    EXPECT_EQ(m.axis[1].y, 4.0f);
}

TEST(Transform, PointAndVectorTransformOfRandomInputs)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int i = 0; i < 200; ++i) {
        Transform t(Matrix(Vector(u(rng), u(rng), u(rng)), Vector(u(rng), u(rng), u(rng)),
                           Vector(u(rng), u(rng), u(rng))),
                    Vector(u(rng), u(rng), u(rng)));
        Vector p(u(rng), u(rng), u(rng));
        Vector expected = Apply(t, p);
        Vector moved = t.PointTransform(p);
        EXPECT_FLOAT_EQ(moved.x, expected.x);
        EXPECT_FLOAT_EQ(moved.y, expected.y);
        EXPECT_FLOAT_EQ(moved.z, expected.z);
        // VectorTransform leaves the offset out, so adding it must give the transformed point.
        Vector turned = t.VectorTransform(p) + t.offset;
        EXPECT_FLOAT_EQ(turned.x, expected.x);
        // The cross product is orthogonal to both factors.
        Vector q(u(rng), u(rng), u(rng));
        Vector c = GlimraUtils::Cross(p, q);
        // Dividing by the lengths makes the bound independent of the input sizes; the small term
        // avoids a division by zero when p and q are parallel.
        float scale = p.Length() * q.Length() * c.Length() + 1e-6f;
        EXPECT_NEAR(GlimraUtils::Dot(c, p) / scale, 0.0f, 1e-5f);
        EXPECT_NEAR(GlimraUtils::Dot(c, q) / scale, 0.0f, 1e-5f);
    }
}

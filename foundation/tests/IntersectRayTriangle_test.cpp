/*
 * Shoots rays at one fixed triangle and checks the returned code: 1 for a hit on the front, 2 for
 * one from behind, 0 for a miss. A hit also pulls the ray's tMax in to the hit parameter and can
 * fill in barycentric weights, while a miss must leave tMax as it was. Each check therefore builds
 * its own ray.
 */
#include "foundation/IntersectRayTriangle.h"

#include <gtest/gtest.h>

#include <limits>

using GlimraUtils::RSRay;
using GlimraUtils::DVector;
using GlimraUtils::Vector;

namespace {

// The triangle lies in z = 1 with its front facing +z.
const Vector kV0(0, 0, 1), kV1(1, 0, 1), kV2(0, 1, 1);

RSRay Ray(Vector origin, Vector direction, double tMin = 0.0, double tMax = 1e18)
{
    RSRay ray;
    ray.Init(DVector(origin), direction, tMin, tMax);
    return ray;
}

TEST(IntersectRayTriangle, FacingDecidesTheCode)
{
    RSRay fromFront = Ray(Vector(0.25f, 0.25f, 3), Vector(0, 0, -1));
    EXPECT_EQ(IntersectRayTriangle(kV0, kV1, kV2, fromFront), 1);
    // From z = 3 down to the plane z = 1 with a unit direction gives t = 2.
    EXPECT_DOUBLE_EQ(fromFront.tMax, 2.0);

    RSRay fromBehind = Ray(Vector(0.25f, 0.25f, 0), Vector(0, 0, 1));
    EXPECT_EQ(IntersectRayTriangle(kV0, kV1, kV2, fromBehind), 2);
    EXPECT_DOUBLE_EQ(fromBehind.tMax, 1.0);
}

TEST(IntersectRayTriangle, BarycentricWeightsRebuildTheHitPoint)
{
    Vector origin(-1, 2, 3), target(0.2f, 0.3f, 1);
    // Not normalized: it spans origin to target, so the hit lies at t = 1.
    Vector direction = target - origin;
    RSRay ray = Ray(origin, direction);
    float bary[3];
    ASSERT_EQ(IntersectRayTriangle(kV0, kV1, kV2, ray, bary), 1);
    EXPECT_NEAR(ray.tMax, 1.0, 1e-6);
    // The weights follow the vertex order; for this target they are about 0.5, 0.2 and 0.3.
    Vector rebuilt = kV0 * bary[0] + kV1 * bary[1] + kV2 * bary[2];
    EXPECT_NEAR(rebuilt.x, target.x, 1e-6);
    EXPECT_NEAR(rebuilt.y, target.y, 1e-6);
    EXPECT_NEAR(bary[0] + bary[1] + bary[2], 1.0f, 1e-6);
}

TEST(IntersectRayTriangle, VerticesAndEdgesCount)
{
    for (Vector at : {kV0, kV1, kV2, Vector(0.5f, 0.5f, 1), Vector(0.5f, 0, 1)}) {
        RSRay ray = Ray(at + Vector(0, 0, 1), Vector(0, 0, -1));
        EXPECT_EQ(IntersectRayTriangle(kV0, kV1, kV2, ray), 1) << at.x << " " << at.y;
    }
    // x + y = 1.2 lies beyond the slanted edge, where x + y = 1.
    RSRay outside = Ray(Vector(0.6f, 0.6f, 2), Vector(0, 0, -1));
    EXPECT_EQ(IntersectRayTriangle(kV0, kV1, kV2, outside), 0);
}

// The interval is open at both ends; a miss leaves the ray alone.
TEST(IntersectRayTriangle, MissesLeaveTheRayUnchanged)
{
    struct Case {
        const char* what;
        RSRay ray;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The two interval cases put the hit at t = 2, exactly on tMax and then on tMin. Comparisons
    // with NaN are false, so the NaN cases catch a test that rejects only when a comparison holds.
    Case cases[] = {
        {"in the plane", Ray(Vector(-1, 0.25f, 1), Vector(1, 0, 0))},
        {"ends at the triangle", Ray(Vector(0.25f, 0.25f, 3), Vector(0, 0, -1), 0.0, 2.0)},
        {"starts at the triangle", Ray(Vector(0.25f, 0.25f, 3), Vector(0, 0, -1), 2.0, 5.0)},
        {"points away", Ray(Vector(0.25f, 0.25f, 3), Vector(0, 0, 1))},
        {"NaN origin", Ray(Vector(nan, 0.25f, 3), Vector(0, 0, -1))},
        {"NaN direction", Ray(Vector(0.25f, 0.25f, 3), Vector(0, nan, -1))},
    };
    for (Case& c : cases) {
        double tMax = c.ray.tMax;
        EXPECT_EQ(IntersectRayTriangle(kV0, kV1, kV2, c.ray), 0) << c.what;
        EXPECT_EQ(c.ray.tMax, tMax) << c.what;
    }
}

}  // namespace

/*
 * Checks the frustum, the clipping of boxes and the pinhole camera against each other and against
 * values worked out by hand. The clipping tests cut a box with planes built directly or by a
 * frustum's Init, then look at face sizes and bounds. The camera tests send a pixel out as a ray
 * and expect a point on that ray to project back to the same pixel, with and without a lens.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/base/CameraFrustum.h"
#include "render/base/ConvexPolyhedron.h"

namespace {

using GlimraUtils::ConvexPolyhedron;
using GlimraUtils::PinholeCamera;
using GlimraUtils::Vector;

constexpr float kPi = 3.14159265f;

// Divides d along with the normal, which leaves the plane where it was and makes distances true
// lengths: x + y + z >= 1.5 gets d = -1.5 / 1.732 = -0.866.
CameraFrustum::Plane Keeping(const Vector& normal, float d)
{
    CameraFrustum::Plane plane;
    plane.normal = normal / normal.Length();
    plane.d = d / normal.Length();
    return plane;
}

PinholeCamera AtTheOrigin()
{
    PinholeCamera camera(640, 480, kPi / 4, 1);
    camera.SetFrame(Vector(0, 0, 0), Vector(0, 0, -1), Vector(0, 1, 0), Vector(1, 0, 0));
    return camera;
}

void ExpectNear(const Vector& a, const Vector& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Emptied faces are listed as 0, so the entries line up with the body's own face indices.
std::vector<int> CornerCounts(const ConvexPolyhedron& body)
{
    std::vector<int> counts;
    for (int f = 0; f < body.Faces().Count(); ++f)
        counts.push_back(body.Faces()[f].Count());
    return counts;
}

TEST(CameraFrustum, PlanesOfTheViewAndTheHorizon)
{
    CameraFrustum frustum;
    frustum.Init(AtTheOrigin(), 100, 640, 480);
    const Vector p(0, 0, -50);
    // The point lies 50 ahead on the axis, so top and bottom are 50 * sin(22.5 deg) = 19.13 away.
    // The sides have a half-angle with tangent 0.4142 * 640 / 480 = 0.5523, about 28.9 deg, which
    // gives 24.17. The near plane sits at 0.01 and the far one at 100.
    const float expected[6] = {19.13f, 19.13f, 24.17f, 24.17f, 49.99f, 50.0f};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(frustum.planes[k].Distance(p), expected[k], 0.01f) << "plane " << k;
    frustum.upperHalf = true;
    // The flag takes effect when Init fills the planes again. The eye is at the origin, so the
    // horizon passes through it and d is 0.
    frustum.Init(AtTheOrigin(), 100, 640, 480);
    ExpectNear(frustum.planes[CameraFrustum::kBottom].normal, Vector(0, 1, 0), 1e-6f);
    EXPECT_NEAR(frustum.planes[CameraFrustum::kBottom].d, 0, 1e-6f);
}

TEST(ConvexPolyhedron, ClippingTheUnitCube)
{
    struct Case {
        const char* name;
        CameraFrustum::Plane plane;
        std::vector<int> corners;  // per face, the cap last
        Vector minimum, maximum;
    };
    // The diagonal plane leaves a triangle on the three faces that meet at 0, 0, 0 and takes one
    // corner off the other three, making them pentagons. A plane that misses the cube adds no cap,
    // so the last two rows have six entries.
    const Case cases[] = {
        {"x >= 0.5", Keeping(Vector(1, 0, 0), -0.5f), {4, 4, 0, 4, 4, 4, 4}, Vector(0.5f, 0, 0), Vector(1, 1, 1)},
        {"x + y + z >= 1.5", Keeping(Vector(1, 1, 1), -1.5f), {3, 3, 5, 5, 5, 3, 6}, Vector(0, 0, 0),
         Vector(1, 1, 1)},
        {"keeps all", Keeping(Vector(0, 0, 1), 1), {4, 4, 4, 4, 4, 4}, Vector(0, 0, 0), Vector(1, 1, 1)},
        {"keeps nothing", Keeping(Vector(0, 0, 1), -2), {0, 0, 0, 0, 0, 0}, Vector(1e20f, 1e20f, 1e20f),
         Vector(-1e20f, -1e20f, -1e20f)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ConvexPolyhedron body = ConvexPolyhedron::FromBox(Vector(0, 0, 0), Vector(1, 1, 1));
        body.Clip(k.plane);
        std::vector<int> counts = CornerCounts(body);
        ASSERT_EQ(counts.size(), k.corners.size());
        // The table does not follow face order, so the box faces are sorted on both sides while a
        // cap stays last. The size check above has to come first, because the expected size picks
        // the range here.
        std::sort(counts.begin(), counts.end() - (k.corners.size() > 6 ? 1 : 0));
        std::vector<int> expected = k.corners;
        std::sort(expected.begin(), expected.end() - (k.corners.size() > 6 ? 1 : 0));
        EXPECT_EQ(counts, expected);
        Vector minimum, maximum;
        body.GetBounds(minimum, maximum);
        ExpectNear(minimum, k.minimum, 1e-6f);
        ExpectNear(maximum, k.maximum, 1e-6f);
        if (k.corners.size() == 7) {  // every cap corner lies on the plane
            const auto& cap = body.Faces()[6];
            for (int j = 0; j < cap.Count(); ++j)
                EXPECT_NEAR(k.plane.Distance(cap[j]), 0, 1e-6f);
        }
    }
    // The hexagonal cap runs through the six midpoints of the cut edges.
    ConvexPolyhedron body = ConvexPolyhedron::FromBox(Vector(0, 0, 0), Vector(1, 1, 1));
    body.Clip(Keeping(Vector(1, 1, 1), -1.5f));
    const auto& cap = body.Faces()[6];
    for (int j = 0; j < cap.Count(); ++j) {
        const Vector c = cap[j];
        std::vector<float> coordinates = {c.x, c.y, c.z};
        std::sort(coordinates.begin(), coordinates.end());
        EXPECT_NEAR(coordinates[0], 0, 1e-6f);
        EXPECT_NEAR(coordinates[1], 0.5f, 1e-6f);
        EXPECT_NEAR(coordinates[2], 1, 1e-6f);
        // Arrangements of 0, 0.5 and 1 lie at least 0.7 apart, so 0.1 is enough to tell a new
        // corner from a repeated one.
        for (int i = 0; i < j; ++i)
            EXPECT_GT((cap[i] - c).Length(), 0.1f);
    }
}

PinholeCamera Aimed(float aperture, int blades)
{
    PinholeCamera camera(320, 200, 0.9f, 1.1f);
    camera.LookAt(Vector(1, 2, 3), Vector(-2, 0.5f, -4), Vector(0, 0, 1));
    camera.aperture = aperture;
    camera.focusDistance = 6;
    camera.bladesOn = blades;
    camera.anisotropy = 0.3f;
    return camera;
}

Vector Along(const GlimraUtils::CameraRay& ray, float t)
{
    return ray.origin.ToFloat() + ray.direction * t;
}

TEST(PinholeCamera, RaysAndProjectionsAgree)
{
    const float samples[][2] = {{0.1f, 0.2f}, {0.9f, 0.7f}, {0.5f, 0.99f}, {0.33f, 0.01f}};
    const double pixels[][2] = {{0.5, 0.5}, {160, 100}, {301.25, 17.75}, {12, 190}};
    for (const auto& px : pixels) {
        // Without an aperture the ray starts exactly at the camera's position, whichever lens
        // sample is passed.
        const PinholeCamera pinhole = Aimed(0, 0);
        for (const auto& s : samples) {
            GlimraUtils::CameraRay ray;
            pinhole.GetRay(px[0], px[1], s[0], s[1], ray, nullptr);
            EXPECT_EQ(ray.origin.x, pinhole.position.x);
            EXPECT_EQ(ray.origin.y, pinhole.position.y);
            EXPECT_EQ(ray.origin.z, pinhole.position.z);
            Vector projected;
            pinhole.Project(projected, Along(ray, 7));
            EXPECT_NEAR(projected.x, px[0], 1e-4);
            EXPECT_NEAR(projected.y, px[1], 1e-4);
            // Depth runs along the view axis, so 7 units along the ray shrink by the cosine
            // between the two.
            EXPECT_NEAR(pinhole.GetDepth(Along(ray, 7)), 7 * Dot(ray.direction, pinhole.view), 1e-4);
        }
        for (int blades : {0, 1}) {
            const PinholeCamera lens = Aimed(0.4f, blades);
            GlimraUtils::CameraRay ray;
            lens.GetRay(px[0], px[1], samples[0][0], samples[0][1], ray, nullptr);
            // Follows the ray until its depth along the view reaches focusDistance. A point there
            // is in focus, so each lens sample has to bring it back to the same pixel.
            const Vector onFocus = Along(ray, float(lens.focusDistance / Dot(ray.direction, lens.view)));
            for (const auto& s : samples) {
                float x = -1, y = -1;
                EXPECT_EQ(lens.ProjectThroughLens(onFocus, x, y, s[0], s[1]), 0);
                EXPECT_NEAR(x, px[0], 2e-3);
                EXPECT_NEAR(y, px[1], 2e-3);
            }
        }
    }
}

// The direction derivatives match finite differences, and a bunch holds
// what single rays give.
TEST(PinholeCamera, DerivativesAndBunches)
{
    const PinholeCamera camera = Aimed(0.2f, 0);
    GlimraUtils::CameraRay ray, dx, dy;
    GlimraUtils::CameraRayDerivatives d;
    // The lens sample stays fixed while the pixel moves by 0.01, so the differences show the
    // pixel's effect alone. The origin does not move with the pixel, hence the zero derivative
    // expected below.
    camera.GetRay(100, 50, 0.3f, 0.6f, ray, &d);
    camera.GetRay(100.01, 50, 0.3f, 0.6f, dx, nullptr);
    camera.GetRay(100, 50.01, 0.3f, 0.6f, dy, nullptr);
    ExpectNear(d.directionDx, (dx.direction - ray.direction) / 0.01f, 2e-4f);
    ExpectNear(d.directionDy, (dy.direction - ray.direction) / 0.01f, 2e-4f);
    ExpectNear(d.originDx, Vector(0, 0, 0), 0);

    GlimraUtils::RayBunch bunch;
    // Entry 1 repeats the single ray above between two different ones, so a mixed-up index would
    // show.
    double xs[3] = {1, 100, 319}, ys[3] = {2, 50, 199};
    float u1[3] = {0.1f, 0.3f, 0.9f}, u2[3] = {0.5f, 0.6f, 0.2f};
    uint8_t results[3] = {};
    GlimraUtils::CameraDerivativeRows rows;
    EXPECT_EQ(camera.GetRays(bunch, 3, {xs, ys, u1, u2}, results, &rows), 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(bunch.originX[1], ray.origin.x);
    EXPECT_EQ(bunch.dirZ[1], ray.direction.z);
    EXPECT_EQ(rows.rows[6][1], d.directionDx.x);
    EXPECT_EQ(rows.rows[11][1], d.directionDy.z);
}

// What the camera sees of a box lies inside the clipped bounds.
TEST(CameraFrustum, ClippedBoundsHoldWhatTheCameraSees)
{
    PinholeCamera camera(640, 480, 1.0f, 1);
    camera.LookAt(Vector(-3, -4, 2), Vector(1, 1, 0), Vector(0, 0, 1));
    CameraFrustum frustum;
    frustum.Init(camera, 30, 640, 480);
    const Vector lo(-2, -2, -2), hi(4, 3, 2);
    ConvexPolyhedron body = ConvexPolyhedron::FromBox(lo, hi);
    for (const CameraFrustum::Plane& plane : frustum.planes)
        body.Clip(plane);
    Vector minimum, maximum;
    body.GetBounds(minimum, maximum);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    int inside = 0;
    for (int i = 0; i < 1000; ++i) {
        const Vector p(lo.x + (hi.x - lo.x) * unit(random), lo.y + (hi.y - lo.y) * unit(random),
                       lo.z + (hi.z - lo.z) * unit(random));
        bool seen = true;
        // The planes that clipped the box also decide what counts as seen. The bounds may reach
        // further than the samples do, so only one direction is tested.
        for (const CameraFrustum::Plane& plane : frustum.planes)
            seen = seen && plane.Distance(p) >= 0;
        if (!seen)
            continue;
        ++inside;
        EXPECT_TRUE(p.x >= minimum.x - 1e-5f && p.y >= minimum.y - 1e-5f && p.z >= minimum.z - 1e-5f);
        EXPECT_TRUE(p.x <= maximum.x + 1e-5f && p.y <= maximum.y + 1e-5f && p.z <= maximum.z + 1e-5f);
    }
    // Without these limits the loop could pass with no point tested, or with planes that cut
    // nothing off.
    EXPECT_GT(inside, 50);
    EXPECT_LT(inside, 1000);
}

}  // namespace

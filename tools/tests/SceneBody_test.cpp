/*
 * Checks a scene body built from triangles against answers worked out independently. Each test
 * fills a SceneBodySetup; three of them pass it to Init, which must succeed before the body is
 * placed, intersected or sampled, while the spin test asks the static Placement directly. Ray hits
 * are compared with a plain loop over the same triangles, and boxes, axes and source samples with
 * values computed by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/IntersectRayTriangle.h"
#include "foundation/RSRay.h"
#include "solver/tests/TestBodies.h"
#include "tools/SceneBody.h"

namespace {

using GlimraUtils::Vector;

// The mesh is centred on the origin, so the setup's position alone decides where the ball's centre
// lies.
SceneBodySetup IcosphereSpec(float radius)
{
    SceneBodySetup setup;
    for (const bodytest::Tri& t : bodytest::Icosphere(Vector(0, 0, 0), radius))
        setup.triangles.Append(TriangleTree::Triangle{{t.v[0], t.v[1], t.v[2]}});
    return setup;
}

// The nearest triangle of the setup hit by the grid-space ray, every
// triangle tried, for a body placed at offset without turning or scaling.
bool BruteForce(const SceneBodySetup& setup, const Vector& offset, const Vector& o, const Vector& d, float& t,
                Vector& normal)
{
    GlimraUtils::RSRay ray;
    // Moving the origin back by offset stands in for moving every triangle forward; the direction
    // and distances stay the same because the body is neither turned nor scaled.
    ray.Init(GlimraUtils::DVector(o - offset), d, 0.0, 1e18);
    int best = -1;
    for (int i = 0; i < setup.triangles.Count(); ++i) {
        const TriangleTree::Triangle& tri = setup.triangles[i];
        // A hit shortens ray.tMax, so later triangles count only if they are nearer, and the last
        // one accepted is the nearest.
        if (IntersectRayTriangle(tri.v[0], tri.v[1], tri.v[2], ray) != 0)
            best = i;
    }
    if (best < 0)
        return false;
    const TriangleTree::Triangle& tri = setup.triangles[best];
    normal = Cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
    normal /= normal.Length();
    t = float(ray.tMax);
    return true;
}

TEST(SceneBody, RaysAgreeWithEveryTriangleTriedAndNormalsPointOut)
{
    SceneBodySetup setup = IcosphereSpec(10.0f);
    setup.position = Vector(20, 21, 19);
    SceneBody body;
    std::string error;
    ASSERT_TRUE(body.Init(setup, "ball", error)) << error;
    // A fixed seed and wrapping 32-bit arithmetic give the same 300 rays on every run.
    uint32_t state = 7;
    auto uniform = [&state] {
        state = state * 1103515245u + 12345u;
        return float(state / 4294967296.0);
    };
    int hits = 0;
    for (int i = 0; i < 300; ++i) {
        // Origins span 5 to 35 on each axis, so rays start both inside and outside the ball.
        // Drawing into named variables fixes the order of the draws, which constructor arguments
        // would not.
        const float ox = 5 + 30 * uniform(), oy = 5 + 30 * uniform(), oz = 5 + 30 * uniform();
        const Vector o(ox, oy, oz);
        const float dx = 2 * uniform() - 1, dy = 2 * uniform() - 1, dz = 2 * uniform() - 1;
        Vector d(dx, dy, dz);
        d /= d.Length();
        const float origin[3] = {o.x, o.y, o.z}, direction[3] = {d.x, d.y, d.z};
        SourceSample hit{};
        float t = 0.0f;
        Vector expected(0, 0, 0);
        const bool brute = BruteForce(setup, setup.position, o, d, t, expected);
        ASSERT_EQ(body.Intersect(origin, direction, 1e17f, hit, nullptr) != 0, brute) << i;
        if (!brute)
            continue;
        ++hits;
        EXPECT_NEAR(hit.distance, t, 1e-3f * (1.0f + t)) << i;
        const Vector n(hit.normal[0], hit.normal[1], hit.normal[2]);
        EXPECT_NEAR(n.Length(), 1.0f, 1e-5f);
        EXPECT_GT(Dot(n, expected), 0.999f) << i;
        // Outward: it points away from the centre at the hit.
        const Vector p = o + d * hit.distance;
        EXPECT_GT(Dot(n, p - setup.position), 0.0f) << i;
        // From the hit on, the next one lies further.
        SourceSample next{};
        // The distance passed in is the lower bound of the search, and the one passed out is the
        // hit found.
        next.distance = hit.distance + 0.5f;
        if (body.Intersect(origin, direction, 1e17f, next, nullptr) != 0) {
            EXPECT_GE(next.distance, hit.distance + 0.5f);
        }
    }
    // Misses skip the checks above, so this keeps the test from passing with hardly any hits
    // compared.
    EXPECT_GT(hits, 50);
}

TEST(SceneBody, ScaledAndMovedBodyReportsTheMatchingBox)
{
    SceneBodySetup setup;
    for (const bodytest::Tri& t : bodytest::Box(Vector(-1, -2, 0), Vector(1, 2, 3)))
        setup.triangles.Append(TriangleTree::Triangle{{t.v[0], t.v[1], t.v[2]}});
    setup.scale = Vector(2, 2, 2);
    setup.position = Vector(10, 20, 30);
    setup.velocity = Vector(4, 0, -2);
    SceneBody body;
    std::string error;
    ASSERT_TRUE(body.Init(setup, "box", error)) << error;
    EXPECT_TRUE(body.PlaceAt(0.5, Vector(1, 0, 0)));
    BBox box;
    body.GetBox(box);
    // In x, -1 and 1 scale to -2 and 2 about 10, velocity 4 over 0.5 s adds 2 and the offset adds
    // 1, giving 11 to 15.
    EXPECT_FLOAT_EQ(box.min.x, 10 - 2 + 2 + 1);
    EXPECT_FLOAT_EQ(box.max.x, 10 + 2 + 2 + 1);
    EXPECT_FLOAT_EQ(box.min.y, 20 - 4);
    EXPECT_FLOAT_EQ(box.max.y, 20 + 4);
    EXPECT_FLOAT_EQ(box.min.z, 30 - 1);
    EXPECT_FLOAT_EQ(box.max.z, 30 + 6 - 1);
    // Not moved by more than the tolerance: not changed.
    EXPECT_FALSE(body.PlaceAt(0.5, Vector(1, 0, 0)));
    // Only x differs between the two cells: 12 lies within 11 to 15, 8 falls short of it.
    EXPECT_TRUE(body.MeetsGrid(IntPoint(12, 20, 30)));
    EXPECT_FALSE(body.MeetsGrid(IntPoint(8, 20, 30)));
}

TEST(SceneBody, TurningAboutZFollowsTheSpin)
{
    SceneBodySetup setup;
    setup.spin = Vector(0, 0, 90);  // degrees per second
    // One second at 90 degrees per second is a quarter turn, taking x to +y and y to -x.
    const GlimraUtils::Transform at = SceneBody::Placement(setup, 1.0);
    EXPECT_NEAR(at.matrix.axis[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(at.matrix.axis[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(at.matrix.axis[1].x, -1.0f, 1e-6f);
}

TEST(SceneBody, SourcesAreSampledAtHitsAndCells)
{
    SceneBodySetup setup = IcosphereSpec(4.0f);
    setup.position = Vector(8, 8, 8);
    setup.source = true;
    setup.mask = 1u << 1;
    setup.values[1] = 1.0f;
    setup.strength = 50.0f;
    SceneBody body;
    std::string error;
    ASSERT_TRUE(body.Init(setup, "pour", error)) << error;
    EXPECT_EQ(body.GetFlags(), 2);  // not solid, percentage rule
    // The mask and normal start with wrong values, so the checks show that Sample overwrites them.
    SourceSample cell{};
    cell.mask = 0xffff;
    cell.normal[0] = 5.0f;
    body.Sample(IntPoint(8, 8, 8), cell);
    EXPECT_EQ(cell.mask, 2u);
    EXPECT_EQ(cell.values[1], 1.0f);
    EXPECT_EQ(cell.normal[0], 0.0f);
    EXPECT_EQ(cell.strength, 50.0f);
    EXPECT_NE(cell.flags & SourceSample::kValuesPresent, 0u);
    const float origin[3] = {0, 8.3f, 7.9f}, direction[3] = {1, 0, 0};
    SourceSample hit{};
    hit.mask = 0xffff;
    ASSERT_NE(body.Intersect(origin, direction, 1e17f, hit, nullptr), 0);
    // The ray passes close to the centre at 8, so it enters the radius 4 ball near x = 4; the
    // tolerance covers the small offset and the flat facets.
    EXPECT_NEAR(hit.distance, 4.0f, 0.1f);
    EXPECT_EQ(hit.values[1], 1.0f);
}

}  // namespace

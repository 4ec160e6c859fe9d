// Surface mode: a liquid ball found along rays, with its normal in world
// space, cut by a closed gizmo, and a gizmo search that never resolves.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/TriangleTree.h"
#include "render/bridge/tests/BridgeTestSupport.h"

namespace bridgetest {
namespace {

using CGlimraBridge::kNoHit;
using CGlimraBridge::kSurfaceHit;
using GlimraUtils::Dot;
using Triangle = TriangleTree::Triangle;

// The ball spans 4.5 to 10.5 on each axis, so its whole surface lies inside the 16-cell grid with
// room to spare on every side.
const IntPoint kGrid(16, 16, 16);
const Vector kCentre(7.5f, 7.5f, 7.5f);
constexpr float kRadius = 3.0f;
constexpr float kDegree = 0.017453293f;

// The quad a, b, c, d (counter-clockwise seen from its front) as two triangles.
void AddQuad(iArray<Triangle>& out, const Vector& a, const Vector& b, const Vector& c, const Vector& d)
{
    // The split runs along the diagonal a-c, and both halves keep the quad's winding, so they face
    // the same way.
    out.Append(Triangle{{a, b, c}});
    out.Append(Triangle{{a, c, d}});
}

// The closed box lo..hi with outward faces.
iArray<Triangle> Box(const Vector& lo, const Vector& hi)
{
    // Bit 0 of i picks x, bit 1 y and bit 2 z, a set bit meaning the hi side: corner(5) is (hi.x,
    // lo.y, hi.z).
    auto corner = [&](int i) {
        return Vector(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    };
    iArray<Triangle> t;
    // The order of the corners decides which way a face looks. Here the edges run along +y and
    // then +z, whose cross product is +x, out of the box. Swapping two corners would turn the face
    // inward.
    AddQuad(t, corner(1), corner(3), corner(7), corner(5));  // +x
    AddQuad(t, corner(0), corner(4), corner(6), corner(2));  // -x
    AddQuad(t, corner(2), corner(6), corner(7), corner(3));  // +y
    AddQuad(t, corner(0), corner(1), corner(5), corner(4));  // -y
    AddQuad(t, corner(4), corner(5), corner(7), corner(6));  // +z
    AddQuad(t, corner(0), corner(2), corner(3), corner(1));  // -z
    return t;
}

class LiquidBall : public ::testing::Test {
protected:
    void SetUp() override
    {
        field = BallField(kGrid, kCentre, kRadius);
        MakeReady(bridge, kGrid, VolumeShader::solidMode);
        bridge.samplerMode = kLinearSampler;
        // The bridge gets a bare pointer into field, so the vector must not be resized or
        // reassigned while a test traces rays.
        bridge.channels.slot[kSurfaceSlot] = field.data();
        // With identity at both transforms, gizmo coordinates are world coordinates, and the tests
        // can place boxes directly around kCentre.
        bridge.gizmoTm[0].MakeIdentity();
        bridge.gizmoTm[1].MakeIdentity();
        bridge.OnRenderEvent(CGlimraBridge::kRenderBegin, &render.core);
    }

    void UseGizmo(const iArray<Triangle>& triangles)
    {
        // A failed ASSERT leaves only this helper, not the test, and the bridge then keeps the
        // gizmo it had. The tree is a fixture member because the bridge stores its address.
        ASSERT_TRUE(tree.SetTriangles(triangles));
        bridge.gizmo = &tree;
    }

    // Intersects and fills the hit record; the code of the intersection.
    int32_t Hit(const Vector& from, const Vector& dir, GlimraUtils::IntersectionData& record)
    {
        // Each call takes a new stamp, so that successive rays of one test are told apart. Context
        // and ray are members because the ray refers to the context and the tests read
        // ray.hitDistance after the call.
        context = render.Context(0, ++stamp);
        context.rayDir = dir;
        ray = Ray(DVector(from), dir, &context);
        const int32_t code = bridge.IntersectOne(ray);
        // On a miss the record stays as the caller passed it, so its normal means something only
        // after kSurfaceHit.
        if (code != kNoHit)
            bridge.geomGenerator.fillHitRecord(ray, record);
        return code;
    }

    Render render;
    CGlimraBridge::Bridge bridge;
    std::vector<float> field;
    TriangleTree tree;
    GlimraContext context;
    RSRay ray;
    uint32_t stamp = 0;
};

// The entry root of |from + t dir - centre| = radius.
double EntryRoot(const Vector& from, const Vector& dir)
{
    // Solves a t^2 + b t + c = 0 for the smaller root. From (20, 8, 7.8) along -x: a = 1, b = -25,
    // c = 147.59, giving t = 9.557, or x = 10.443. The ray must meet the ball; otherwise the
    // square root is of a negative number and the result is NaN.
    const Vector o = from - kCentre;
    const double a = Dot(dir, dir), b = 2.0 * Dot(o, dir), c = Dot(o, o) - double(kRadius) * kRadius;
    return (-b - std::sqrt(b * b - 4 * a * c)) / (2 * a);
}

TEST_F(LiquidBall, RaysFromOutsideHitTheAnalyticSurface)
{
    // The fixed seed gives the same 40 rays in each run, so a failing index can be traced again.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 40; ++i) {
        // An offset of at most 1.5 per axis is at most 2.6 long, less than the radius of 3. Each
        // ray therefore aims at a point inside the ball and has to hit it.
        const Vector target = kCentre + Vector(u(rng), u(rng), u(rng)) * 1.5f;
        Vector away(u(rng), u(rng), u(rng));
        away = away * (1.0f / away.Length());
        // The grid's farthest corner is about 14.7 from the centre, so a start 20 away is outside
        // the grid in any direction.
        const Vector from = kCentre + away * 20.0f;
        Vector dir = target - from;
        dir = dir * (1.0f / dir.Length());
        GlimraUtils::IntersectionData record;
        ASSERT_EQ(Hit(from, dir, record), kSurfaceHit) << i;
        const double t0 = EntryRoot(from, dir);
        // The march finds the surface in steps, so the distance may be off by up to one step. The
        // normal below may lean two degrees from the analytic one.
        EXPECT_NEAR(ray.hitDistance, t0, bridge.stepSize) << i;
        const Vector onBall = from + dir * float(t0);
        const Vector expected = (onBall - kCentre) * (1.0f / kRadius);
        EXPECT_GT(Dot(record.normal, expected), std::cos(2.0f * kDegree)) << i;
        EXPECT_LT(Dot(record.normal, dir), 0.0f) << "the normal faces the ray";
    }
}

TEST_F(LiquidBall, AGizmoFaceCuttingTheBallIsTheSurfaceWhereItCuts)
{
    // The box keeps the half of the ball below x = 7.5, and its other faces lie beyond the grid.
    // The ray passes the ball's own surface at 9.557, which is outside the gizmo, and stops at the
    // face after 12.5, where it is only 0.58 from the centre and so in liquid. The normal is then
    // the face's, exactly +x.
    UseGizmo(Box(Vector(-1, -1, -1), Vector(kCentre.x, 17, 17)));
    GlimraUtils::IntersectionData record;
    const Vector from(20.0f, kCentre.y + 0.5f, kCentre.z + 0.3f);
    ASSERT_EQ(Hit(from, Vector(-1, 0, 0), record), kSurfaceHit);
    EXPECT_NEAR(ray.hitDistance, from.x - kCentre.x, 0.05);
    EXPECT_NEAR(record.normal.x, 1.0f, 1e-5f);
    EXPECT_NEAR(record.normal.y, 0.0f, 1e-5f);

    // From the other side the ball's own surface lies inside the gizmo.
    const Vector back(-5.0f, kCentre.y + 0.5f, kCentre.z + 0.3f);
    // The ray enters the ball at x = 4.557, below the cut at 7.5, so the liquid surface counts.
    // Its normal there has x = -2.943 / 3 = -0.98.
    ASSERT_EQ(Hit(back, Vector(1, 0, 0), record), kSurfaceHit);
    EXPECT_NEAR(ray.hitDistance, EntryRoot(back, Vector(1, 0, 0)), bridge.stepSize);
    EXPECT_LT(record.normal.x, -0.9f);
}

TEST_F(LiquidBall, AnInvertedGizmoKeepsTheLiquidOutsideIt)
{
    UseGizmo(Box(Vector(-1, -1, -1), Vector(kCentre.x, 17, 17)));
    // Now the half above x = 7.5 remains, and the same ray stops at the ball itself, at 9.557
    // instead of 12.5.
    bridge.flags |= VolumeShader::invertGizmo;
    GlimraUtils::IntersectionData record;
    const Vector from(20.0f, kCentre.y + 0.5f, kCentre.z + 0.3f);
    ASSERT_EQ(Hit(from, Vector(-1, 0, 0), record), kSurfaceHit);
    EXPECT_NEAR(ray.hitDistance, EntryRoot(from, Vector(-1, 0, 0)), bridge.stepSize);
    EXPECT_GT(record.normal.x, 0.9f);
}

// Two open front-facing sheets in front of the ball: the search goes back
// and forth between them without ever reaching liquid on a face.
TEST_F(LiquidBall, AGizmoThatNeverResolvesGivesUpWithALogLine)
{
    iArray<Triangle> sheets;
    for (float x : {14.0f, 13.0f})
        AddQuad(sheets, Vector(x, 0, 0), Vector(x, 16, 0), Vector(x, 16, 16), Vector(x, 0, 16));
    // Both sheets are wound like the +x face of Box, so the ray meets two fronts and no back. The
    // ball ends at x = 10.5, short of either sheet.
    UseGizmo(sheets);
    LogCapture log;
    GlimraUtils::IntersectionData record;
    EXPECT_EQ(Hit(Vector(20.0f, kCentre.y + 0.5f, kCentre.z + 0.3f), Vector(-1, 0, 0), record), kNoHit);
    EXPECT_NE(log.Text().find("Liquid gizmo infinite loop!!!\n"), std::string::npos);
}

TEST_F(LiquidBall, AShadowRayFlipsItsSideAtEachCrossing)
{
    GlimraUtils::IntersectionData record;
    // Hit() would build a context of its own, so the shadow ray's is set up by hand with a stamp
    // that the cache lookup below repeats.
    context = render.Context(0, 99);
    context.rayTypeBits = GlimraUtils::RayType::kShadow;
    const Vector from(-5.0f, kCentre.y, kCentre.z);
    ray = Ray(DVector(from), Vector(1, 0, 0), &context);
    ASSERT_EQ(bridge.IntersectOne(ray), kSurfaceHit);
    EXPECT_NEAR(ray.hitDistance, 5.0 + kCentre.x - kRadius, bridge.stepSize);
    CGlimraBridge::RayRecord cached;
    ASSERT_EQ(bridge.FetchCachedRayData(0, context, cached, context.cacheStamp), 1);
    EXPECT_EQ(cached.side, CGlimraBridge::kInsideLiquid);
    // Same origin and context, but starting just past the first hit, at 9.5 + 0.001. Without the
    // offset the march could find the entry again. Distances still count from the origin, so the
    // exit is at 5 + 7.5 + 3 = 15.5.
    RSRay on = Ray(DVector(from), Vector(1, 0, 0), &context, ray.hitDistance + 1e-3);
    ASSERT_EQ(bridge.IntersectOne(on), kSurfaceHit);
    EXPECT_NEAR(on.hitDistance, 5.0 + kCentre.x + kRadius, bridge.stepSize);
}

}  // namespace
}  // namespace bridgetest

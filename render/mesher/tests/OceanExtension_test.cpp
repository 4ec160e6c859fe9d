/*
 * Checks how Mesher extends a liquid surface into an ocean, along with the step sizes and the
 * camera that the extension relies on. Many tests build one field twice, with extend off and then
 * on, and take the first build's vertex count as the index where ocean vertices begin in the
 * second. Triangles are then sorted by their corners into liquid, ocean, or the zipper that joins
 * the two. The remaining tests probe cameras below the level, displaced and random seas, and a
 * stop request in the middle of a build.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "render/mesher/Mesher.h"
#include "render/mesher/tests/MeshFixtures.h"

using namespace meshtest;

namespace {

// A flat pool filling a 32 x 32 x 16 grid up to z = 8.3, the ocean level.
const IntPoint kPoolGrid(32, 32, 16);
// Falls between two sample layers: the field is 0.3 at z = 8 and -0.7 at z = 9, so the zero
// crossing has to be interpolated.
constexpr float kPoolLevel = 8.3f;

std::vector<float> PoolField()
{
    // The value ignores x and y, so the surface reaches all four sides of the grid and has an open
    // rim for the ocean to join.
    return SampleField(kPoolGrid, [](double, double, double z) { return kPoolLevel - z; });
}

// Returns a surface with extend already on; a test that needs the bare liquid as a reference turns
// it off before that build. The mesher is handed a pointer to the surface, so the caller keeps the
// object alive.
ConstantSurface OceanSurface(const Vector& eye, const Vector& target, int width = 96, int height = 72)
{
    ConstantSurface surface;
    surface.extend = 1;
    surface.level = kPoolLevel;
    LookAt(surface, eye, target, width, height, 1.2f);
    return surface;
}

// Holds only while the extended build keeps the liquid's vertices first, in the same number as the
// build without extension, and appends the ocean's after them.
bool IsOcean(int v, int firstOcean) { return v >= firstOcean; }

// Whether a triangle's horizontal shadow overlaps the box [lo, hi]^2.
bool OverBox(const Vector& a, const Vector& b, const Vector& c, float lo, float hiX, float hiY)
{
    // Tests 325 evenly spread points of the triangle, corners and edges included. The comparisons
    // are strict, so merely touching the box's border does not count. lo serves as the lower bound
    // on both axes.
    const int n = 24;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; i + j <= n; ++j) {
            // u and w are the weights of b and c, and a gets the rest. Keeping i + j <= n stops
            // that rest from going negative: i = 12, j = 6 gives 0.5, 0.25 and 0.25.
            const float u = float(i) / n, w = float(j) / n;
            const Vector p = a + (b - a) * u + (c - a) * w;
            if (p.x > lo && p.x < hiX && p.y > lo && p.y < hiY)
                return true;
        }
    return false;
}

// Edges used by one triangle only, with both ends near the grid: a gap
// between the liquid and the ocean.
int OpenEdgesNearGrid(const Mesher& m)
{
    // Here an edge is open when its reverse is absent, which is the same test Examine applies to a
    // lone edge.
    std::map<std::pair<int, int>, int> directed;
    for (int t = 0; t < m.triangles.Count(); ++t)
        for (int c = 0; c < 3; ++c)
            ++directed[{m.triangles[t].v[c], m.triangles[t].v[(c + 1) % 3]}];
    // Accepts points less than 6 cells outside the grid, so -6 to 38 on both axes. The ocean sheet
    // has an outer rim of its own that is open by nature; the margin keeps it from being counted
    // as a gap.
    auto near = [](const Vector& p) { return p.x > -6 && p.x < kPoolGrid.x + 6 && p.y > -6 && p.y < kPoolGrid.y + 6; };
    int open = 0;
    for (const auto& [edge, count] : directed)
        if (directed.count({edge.second, edge.first}) == 0 && near(m.vertices[edge.first].position) &&
            near(m.vertices[edge.second].position))
            ++open;
    return open;
}

}  // namespace

TEST(StepSizes, FollowTheSlopeOfTheViewRay)
{
    struct Case {
        float finest;
        Vector ray;
        float horizontal, vertical;
    };
    // The step expected when finestStep is smaller, as with 0.25. In the cases s is |z| over the
    // ray's length: (sqrt(15), 0, -1) has length 4, so s = 0.25 and the expected steps are 1
    // horizontally and 0.25 vertically. With finestStep = 3 the horizontal step still stops at 2,
    // while the vertical one does not go below 3.
    const float a = 0.5f;
    const Case cases[] = {
        {0.25f, Vector(0, 0, -3), std::min(2.0f, a), a},                       // straight down, s = 1
        {0.25f, Vector(1, 0, -0.0005f), a, a},                                 // grazing, s <= 0.001
        {0.25f, Vector(std::sqrt(15.0f), 0, -1), std::min(2.0f, 2 * a), std::max(0.25f, a / 2)},  // s = 0.25
        {3.0f, Vector(0, 0, -1), 2.0f, 3.0f},                                  // a = finest step
        {3.0f, Vector(std::sqrt(15.0f), 0, 1), 2.0f, 3.0f},
    };
    for (const Case& c : cases) {
        ConstantSurface surface;
        surface.finestStep = c.finest;
        // No build runs here, so the surface pointer and the camera are put in place by hand
        // before StepSizes is called.
        Mesher m;
        m.surface = &surface;
        m.camera.Setup(surface);
        const Mesher::Steps steps = m.StepSizes(c.ray);
        EXPECT_FLOAT_EQ(steps.horizontal, c.horizontal) << c.ray.x << " " << c.ray.z;
        EXPECT_FLOAT_EQ(steps.vertical, c.vertical) << c.ray.x << " " << c.ray.z;
    }
}

TEST(Camera, ProjectsAndCastsPixelRaysConsistently)
{
    ConstantSurface surface;
    surface.level = 2.0f;
    LookAt(surface, Vector(5, -30, 20), Vector(5, 10, 2), 200, 100, 1.0f);
    Mesher::CAMERA camera;
    camera.Setup(surface);
    EXPECT_FLOAT_EQ(camera.centreX, 100.0f);
    EXPECT_FLOAT_EQ(camera.centreY, 50.0f);
    // A round trip: the pixel's ray is cast onto the level, and the point it hits must project
    // back to the same pixel. The three pixels are the centre and two points off to either side.
    for (const auto& [x, y] : {std::pair{100.0f, 50.0f}, {10.0f, 90.0f}, {190.0f, 70.0f}}) {
        Vector hit;
        ASSERT_TRUE(camera.HitLevel(x, y, hit));
        EXPECT_NEAR(hit.z, 2.0f, 1e-4f);
        const Vector projected = camera.Project(hit);
        EXPECT_NEAR(projected.x, x, 1e-2f);
        EXPECT_NEAR(projected.y, y, 1e-2f);
        EXPECT_TRUE(camera.InImage(projected));
    }
    Vector hit;
    // Pixel y grows downwards, so a large negative y looks up past the horizon, where the ray
    // never meets the level.
    EXPECT_FALSE(camera.HitLevel(100.0f, -200.0f, hit));  // above the horizon
    // The first point is left of the image; the second has a valid pixel position but negative
    // depth, which puts it behind the camera.
    EXPECT_FALSE(camera.InImage(Vector(-1, 5, 3)));
    EXPECT_FALSE(camera.InImage(Vector(5, 5, -3)));
}

TEST(OceanExtension, BorderBlendEasesTheSurfaceIntoTheOceanLevel)
{
    // A tilted sheet z = 8 + 0.05 x in a 20-cell grid: band = 2 cells.
    const IntPoint size(20, 20, 16);
    const std::vector<float> field = SampleField(size, [](double x, double, double z) { return 8.0 + 0.05 * x - z; });
    ConstantSurface surface;
    surface.level = 7.0f;
    LookAt(surface, Vector(10, -60, 40), Vector(10, 10, 7));
    Mesher m;
    // Built before extend is switched on, so the positions saved below are the unblended ones.
    // Extend is then called directly and moves the same vertices in place, which lets the loop
    // compare them index by index.
    m.BuildMesh(field.data(), &size, 0.0f, &surface, 1, 0, 0);
    std::vector<Vector> before;
    for (int v = 0; v < m.vertices.Count(); ++v)
        before.push_back(m.vertices[v].position);
    surface.extend = 1;
    m.Extend();
    int halfway = 0, untouched = 0, full = 0;
    for (int v = 0; v < int(before.size()); ++v) {
        const Vector& p = before[v];
        const float z = m.vertices[v].position.z;
        if (p.y < 5.0f || p.y > 15.0f)
            continue;  // away from the y walls
        if (p.x < 0.0f) {
            EXPECT_NEAR(z, 7.0f, 1e-5f);  // outside the grid: all the way
            ++full;
        } else if (std::fabs(p.z - (8.0f + 0.05f * p.x)) > 1e-3f) {
            continue;  // only the sheet itself from here on
        } else if (p.x == 1.0f) {
            // At x = 1 the sheet is at 8.05, so halfway to the level of 7 is 7.525.
            EXPECT_NEAR(z, 0.5f * (p.z + 7.0f), 1e-4f);  // band / 2: halfway
            ++halfway;
        } else if (p.x >= 2.0f && p.x <= 18.0f) {
            // Exact equality on purpose: beyond the band a vertex must keep its height to the last
            // bit, not merely come close.
            EXPECT_EQ(z, p.z);  // band or farther: unmoved
            ++untouched;
        }
    }
    // Without these counts the test would pass even if no vertex fell into one of the three
    // groups.
    EXPECT_GT(halfway, 5);
    EXPECT_GT(untouched, 100);
    EXPECT_GT(full, 5);
}

TEST(OceanExtension, AClosedSurfaceIsNotZipped)
{
    const std::vector<float> field = SphereField();
    const IntPoint size(48, 48, 48);
    // The level of 0.5 lies below the sphere, whose lowest point is near 8.1. Both builds share
    // this surface and camera and differ only in extend, so equal counts show that the extension
    // added nothing.
    ConstantSurface surface = OceanSurface(Vector(24, -60, 60), Vector(24, 24, 0.5f));
    surface.level = 0.5f;
    surface.extend = 0;
    Mesher plain;
    plain.BuildMesh(field.data(), &size, 0.0f, &surface, 1, 0, 0);
    surface.extend = 1;
    Mesher extended;
    extended.BuildMesh(field.data(), &size, 0.0f, &surface, 1, 0, 0);
    // The sphere is the largest piece and has no rim: no ocean, no zipper.
    EXPECT_EQ(extended.vertices.Count(), plain.vertices.Count());
    EXPECT_EQ(extended.triangles.Count(), plain.triangles.Count());
}

// Rows run away from the camera above the level and towards it below; the
// winding turns with them, so the ocean always faces out of the liquid.
TEST(OceanExtension, OceanFacesUpWithTheCameraAboveAndBelowTheLevel)
{
    const std::vector<float> field = PoolField();
    for (const float eyeZ : {40.0f, -20.0f}) {
        ConstantSurface surface = OceanSurface(Vector(16, -50, eyeZ), Vector(16, 16, kPoolLevel));
        Mesher plain;
        surface.extend = 0;
        plain.BuildMesh(field.data(), &kPoolGrid, 0.0f, &surface, 1, 0, 0);
        surface.extend = 1;
        Mesher m;
        m.BuildMesh(field.data(), &kPoolGrid, 0.0f, &surface, 1, 0, 0);
        const int firstOcean = plain.vertices.Count();
        // With the eye below the level, the last four vertices belong to the underwater quad. It
        // faces the camera rather than up, so its triangles must be kept out of the check on
        // normals.
        const int quad = eyeZ < kPoolLevel ? m.vertices.Count() - 4 : m.vertices.Count();
        int ocean = 0;
        for (int t = 0; t < m.triangles.Count(); ++t) {
            const Mesher::TRG& tri = m.triangles[t];
            // Zipper and pool triangles have at least one corner below firstOcean and are skipped.
            // For the quad, testing one corner is enough as long as its triangles use only its own
            // four vertices.
            if (!IsOcean(tri.v[0], firstOcean) || !IsOcean(tri.v[1], firstOcean) || !IsOcean(tri.v[2], firstOcean) ||
                tri.v[0] >= quad)
                continue;
            EXPECT_GT(m.FaceNormal(t).z, 0.0f) << t;
            ++ocean;
        }
        // Guards against a filter that skips everything, which would leave the normals unchecked.
        EXPECT_GT(ocean, 1000) << eyeZ;
        EXPECT_TRUE(Examine(m).oriented) << eyeZ;  // pool, zipper and ocean agree
        EXPECT_EQ(OpenEdgesNearGrid(m), 0) << eyeZ;
    }
}

TEST(OceanExtension, FlatPoolJoinsALevelOceanOutsideTheGrid)
{
    const std::vector<float> field = PoolField();
    ConstantSurface surface = OceanSurface(Vector(16, -40, 30), Vector(16, 16, kPoolLevel));
    surface.extend = 0;
    Mesher plain;
    plain.BuildMesh(field.data(), &kPoolGrid, 0.0f, &surface, 1, 0, 0);
    surface.extend = 1;
    Mesher m;
    m.BuildMesh(field.data(), &kPoolGrid, 0.0f, &surface, 1, 0, 0);
    const int firstOcean = plain.vertices.Count();
    // Stops the test here if no ocean was added, since the loop below would then check nothing.
    ASSERT_GT(m.vertices.Count(), firstOcean);
    for (int v = firstOcean; v < m.vertices.Count(); ++v)
        EXPECT_NEAR(m.vertices[v].position.z, kPoolLevel, 1e-4f) << v;

    int zipper = 0;
    for (int t = 0; t < m.triangles.Count(); ++t) {
        const Mesher::TRG& tri = m.triangles[t];
        // Adds three bools: 0 is a pool triangle, 3 an ocean triangle, and 1 or 2 a zipper
        // triangle bridging both.
        const int oceanCorners = IsOcean(tri.v[0], firstOcean) + IsOcean(tri.v[1], firstOcean) + IsOcean(tri.v[2], firstOcean);
        if (oceanCorners == 0 || oceanCorners == 3)
            continue;
        ++zipper;
        // The zipper must stay outside the pool. The box is shrunk by 0.1 on each side, to 0.1 to
        // 31.9, so triangles that only meet the pool's rim pass.
        EXPECT_FALSE(OverBox(m.vertices[tri.v[0]].position, m.vertices[tri.v[1]].position,
                             m.vertices[tri.v[2]].position, 0.1f, kPoolGrid.x - 0.1f, kPoolGrid.y - 0.1f))
            << t;
    }
    EXPECT_GT(zipper, 20);
    EXPECT_EQ(OpenEdgesNearGrid(m), 0);  // the zipper seals the hole all round
    // The whole surface, pool and ocean, is one sheet lying on the level.
    for (int v = 0; v < m.vertices.Count(); ++v)
        EXPECT_NEAR(m.vertices[v].position.z, kPoolLevel, 1e-4f);
}

TEST(OceanExtension, ACameraBelowTheLevelAddsTheUnderwaterQuad)
{
    const std::vector<float> field = SphereField();
    const IntPoint size(48, 48, 48);
    ConstantSurface above;
    above.level = 30.0f;
    LookAt(above, Vector(24, -40, 31), Vector(24, 24, 24));
    // A copy with only the camera changed: the eye drops from 31 to 29 across the level of 30, so
    // any difference in the counts comes from that crossing.
    ConstantSurface below = above;
    LookAt(below, Vector(24, -40, 29), Vector(24, 24, 24));
    Mesher a, b;
    a.BuildMesh(field.data(), &size, 0.0f, &above, 1, 0, 1);
    b.BuildMesh(field.data(), &size, 0.0f, &below, 1, 0, 1);
    EXPECT_EQ(b.vertices.Count(), a.vertices.Count() + 4);
    EXPECT_EQ(b.triangles.Count(), a.triangles.Count() + 2);
    // It fills the view at unit distance, facing the camera.
    for (int v = b.vertices.Count() - 4; v < b.vertices.Count(); ++v) {
        // The z of a projected point is its depth along the view, so 1 means unit distance. A
        // normal dotted with the view giving -1 points straight back at the camera.
        const Vector projected = b.camera.Project(b.vertices[v].position);
        EXPECT_NEAR(projected.z, 1.0f, 1e-5f);
        EXPECT_NEAR(Dot(b.vertices[v].normal, b.camera.view), -1.0f, 1e-5f);
    }
    // The stored normals and the winding are separate data, so the last triangle's winding is
    // checked on its own.
    const Vector n = b.FaceNormal(b.triangles.Count() - 1);
    EXPECT_LT(Dot(n, b.camera.view), 0.0f);
}

// The displacement lifts the ocean towards a camera 30 cells above it: rows
// far below the image end up behind the camera, where their projection flips.
TEST(OceanExtension, RowsBelowTheImageEndWhenTheDisplacementLiftsTheOcean)
{
    const std::vector<float> field = PoolField();
    // Lifts the ocean by 10, leaving it 20 below the eye instead of 30.
    ConstantSurface surface(Vector(0.0f, 0.0f, 10.0f));
    surface.extend = 1;
    surface.displace = 1;
    surface.level = kPoolLevel;
    const Vector eye(16, -40, kPoolLevel + 30.0f);
    // The view tilts 45 degrees down, so rays more than 45 degrees below its centre pass straight
    // down and point behind the camera.
    LookAt(surface, eye, eye + Vector(0, 1, -1), 64, 48, 3.0f);  // the bottom rows look back
    Mesher m;
    m.BuildMesh(field.data(), &kPoolGrid, 0.0f, &surface, 1, 0, 1);
    EXPECT_GT(m.vertices.Count(), 0);
    // An upper bound that catches rows being added far beyond what a 64 x 48 image needs.
    EXPECT_LT(m.vertices.Count(), 2000000);
    for (int v = 0; v < m.vertices.Count(); ++v) {
        // Normalising a zero-length sum would give NaN, so this also catches vertices whose
        // triangles have all collapsed.
        const Vector& n = m.vertices[v].normal;
        ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
    }
}

// Rough seas from many cameras: every build ends with finite vertices and
// triangles that name existing vertices.
TEST(OceanExtension, RandomSeasAndCamerasGiveValidMeshes)
{
    // The fixed seed makes the seas repeatable. Each call to uniform advances the state, so adding
    // or moving one changes every later draw.
    uint32_t state = 2024;
    auto uniform = [&state](float lo, float hi) {
        state = state * 1103515245u + 12345u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly; dividing by 2^24 gives a
        // fraction from 0 up to but not including 1.
        return lo + (hi - lo) * float(state >> 8) / float(1 << 24);
    };
    for (int run = 0; run < 8; ++run) {
        const float a = uniform(0.1f, 0.6f), b = uniform(0.1f, 0.6f), height = uniform(0.5f, 3.0f);
        // height stays at or below 3, so the waves lie between 5.3 and 11.3 and never reach the
        // top or bottom of the 16 layers.
        const std::vector<float> field = SampleField(kPoolGrid, [=](double x, double y, double z) {
            return kPoolLevel + height * std::sin(a * x) * std::cos(b * y) - z;
        });
        ConstantSurface surface(Vector(uniform(-1, 1), uniform(-1, 1), uniform(-2, 2)));
        surface.extend = 1;
        surface.displace = run % 2;
        surface.level = kPoolLevel;
        surface.finestStep = uniform(0.2f, 3.0f);
        const Vector eye(uniform(-60, 90), uniform(-60, 90), uniform(-30, 50));
        LookAt(surface, eye, Vector(uniform(0, 32), uniform(0, 32), kPoolLevel), 48, 36, uniform(0.3f, 2.0f));
        Mesher m;
        // run % 3 here and run % 2 for displace pair up differently over six runs, so eight runs
        // cover every combination.
        m.BuildMesh(field.data(), &kPoolGrid, 0.0f, &surface, 1, run % 3, 1);
        for (int v = 0; v < m.vertices.Count(); ++v) {
            const Vector& p = m.vertices[v].position;
            const Vector& n = m.vertices[v].normal;
            // One NaN or infinite component makes the whole sum non-finite, so a single test
            // covers both vectors.
            ASSERT_TRUE(std::isfinite(p.x + p.y + p.z + n.x + n.y + n.z)) << run << " " << v;
        }
        for (int t = 0; t < m.triangles.Count(); ++t)
            for (int c = 0; c < 3; ++c) {
                ASSERT_GE(m.triangles[t].v[c], 0) << run;
                ASSERT_LT(m.triangles[t].v[c], m.vertices.Count()) << run;
            }
    }
}

namespace {

// A displaced ocean that counts its evaluations.
class CountingSurface final : public ConstantSurface {
public:
    using ConstantSurface::ConstantSurface;
    using Mesher::WATERSURFACE::Eval;
    Vector& Eval(Vector& out, const Vector& p, int thread) const override
    {
        ++evaluations;
        return ConstantSurface::Eval(out, p, thread);
    }
    // Mutable because Eval is const, atomic so that calls from several threads are all counted.
    // The atomic also makes the class non-copyable, so the test sets up its surface in place
    // instead of using OceanSurface.
    mutable std::atomic<int> evaluations{0};
};

}  // namespace

// The stop is asked between rows and zipper runs; once it answers yes the
// build asks no more, evaluates the surface no more and leaves no mesh.
TEST(OceanExtension, AStopDuringTheExtensionEndsTheBuildWithNoMesh)
{
    const std::vector<float> field = PoolField();
    CountingSurface surface(Vector(0.0f, 0.0f, 0.3f));
    surface.extend = 1;
    surface.displace = 1;
    surface.level = kPoolLevel;
    LookAt(surface, Vector(16, -40, 30), Vector(16, 16, kPoolLevel), 96, 72, 1.2f);

    // Plain here means without a stop callback; extend stays on, as in all builds of this test.
    Mesher plain;
    plain.BuildMesh(field.data(), &kPoolGrid, 0.0f, &surface, 1, 1, 1);
    int asks = 0;
    Mesher unstopped;
    // asks starts at 0 and only grows, so the answer is always no and the callback merely counts
    // the questions.
    unstopped.stopRequested = [&asks] { return ++asks < 0; };
    unstopped.BuildMesh(field.data(), &kPoolGrid, 0.0f, &surface, 1, 1, 1);
    EXPECT_FALSE(unstopped.Stopped());
    ASSERT_GT(asks, 50);
    ASSERT_EQ(unstopped.vertices.Count(), plain.vertices.Count());
    ASSERT_EQ(unstopped.triangles.Count(), plain.triangles.Count());
    // Exact comparison: asking for a stop must not change the mesh in any way.
    for (int v = 0; v < plain.vertices.Count(); ++v) {
        const Vector& a = unstopped.vertices[v].position;
        const Vector& b = plain.vertices[v].position;
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << v;
    }

    // Stops at the first, middle, next to last and last question. This relies on each build asking
    // equally often; a yes to the very last question must still discard the finished work.
    for (const int stopAt : {1, asks / 2, asks - 1, asks}) {
        int asked = 0;
        int evaluationsAtStop = -1;
        Mesher m;
        m.stopRequested = [&] {
            if (++asked < stopAt)
                return false;
            // The counter runs on across all builds and is never reset, so the check compares it
            // with this snapshot rather than with zero.
            evaluationsAtStop = surface.evaluations.load();
            return true;
        };
        m.BuildMesh(field.data(), &kPoolGrid, 0.0f, &surface, 1, 1, 1);
        EXPECT_TRUE(m.Stopped()) << stopAt;
        // A further question after the yes would push asked past stopAt and fail here.
        EXPECT_EQ(asked, stopAt);
        EXPECT_EQ(surface.evaluations.load(), evaluationsAtStop) << stopAt;
        EXPECT_EQ(m.vertices.Count(), 0) << stopAt;
        EXPECT_EQ(m.triangles.Count(), 0) << stopAt;
        EXPECT_EQ(m.undisplaced.Count(), 0) << stopAt;
    }
}

// Smoothing, displacement, subdivision and normals of the mesher.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "render/mesher/Mesher.h"
#include "render/mesher/tests/MeshFixtures.h"

using namespace meshtest;

namespace {

const IntPoint kSphereGrid(48, 48, 48);

// Mean of the squares minus square of the mean, in double. It measures the spread about the mesh's
// own mean radius, so a mesh that is evenly too small or too large still scores 0. The mesh must
// have vertices, since the sums are divided by their count.
double RadiusVariance(const Mesher& m)
{
    double sum = 0.0, sumSquares = 0.0;
    for (int v = 0; v < m.vertices.Count(); ++v) {
        const double r = (m.vertices[v].position - kCentre).Length();
        sum += r;
        sumSquares += r * r;
    }
    const double n = m.vertices.Count();
    return sumSquares / n - (sum / n) * (sum / n);
}

// The largest angle in degrees between a vertex normal and the direction from the sphere's centre.
// The stored normals are used as they are, so they must already have unit length.
double WorstNormalAngle(const Mesher& m)
{
    double worst = 0.0;
    for (int v = 0; v < m.vertices.Count(); ++v) {
        Vector radial = m.vertices[v].position - kCentre;
        radial /= radial.Length();
        // Rounding can lift the dot product of two unit vectors just above 1, where acos has no
        // value.
        const double c = std::fmin(1.0, Dot(radial, m.vertices[v].normal));
        worst = std::fmax(worst, std::acos(c) * 180.0 / kPi);
    }
    return worst;
}

// Neighbours of every vertex from the triangles, in no particular order.
std::vector<std::set<int>> Neighbours(const Mesher& m)
{
    // Sets, because an edge shared by two triangles is met once from each, and a neighbour counted
    // twice would shift the centroid taken from this list.
    std::vector<std::set<int>> neighbours(m.vertices.Count());
    for (int t = 0; t < m.triangles.Count(); ++t)
        for (int c = 0; c < 3; ++c) {
            // Both other corners are added, so the relation is symmetric even for an edge that has
            // only one triangle.
            neighbours[m.triangles[t].v[c]].insert(m.triangles[t].v[(c + 1) % 3]);
            neighbours[m.triangles[t].v[c]].insert(m.triangles[t].v[(c + 2) % 3]);
        }
    return neighbours;
}

}  // namespace

// Rebuilds the expected result from the raw mesh: each vertex goes the fraction given by its
// weight towards the centroid of its neighbours. The centroids use raw positions throughout, so a
// pass that read neighbours it had already moved would fail. Vertices are compared by index, which
// needs both builds to number them alike.
TEST(Smoothing, ZeroIterationsChangeNothingAndOneMovesEachVertexOnceByItsWeight)
{
    const std::vector<float> field = SphereField();
    Mesher raw, smoothed;
    raw.BuildMesh(field.data(), &kSphereGrid, 0.0f, nullptr, 1, 0, 0);
    smoothed.BuildMesh(field.data(), &kSphereGrid, 0.0f, nullptr, 1, 1, 0);
    ASSERT_EQ(raw.vertices.Count(), smoothed.vertices.Count());
    const std::vector<std::set<int>> neighbours = Neighbours(raw);
    int moved = 0;
    for (int v = 0; v < raw.vertices.Count(); ++v) {
        Vector centroid(0.0f, 0.0f, 0.0f);
        for (int n : neighbours[v])
            centroid += raw.vertices[n].position;
        centroid /= float(neighbours[v].size());
        const float weight = smoothed.smoothing[v].value;
        ASSERT_GE(weight, 0.0f);
        ASSERT_LE(weight, 1.0f);
        const Vector expected = raw.vertices[v].position + (centroid - raw.vertices[v].position) * weight;
        EXPECT_NEAR((smoothed.vertices[v].position - expected).Length(), 0.0, 1e-4) << v;
        moved += weight > 0.0f;
    }
    // Without this the test would also pass if every weight were 0.
    EXPECT_GT(moved, 0);
}

TEST(Smoothing, AFlatRegionHasRawWeightOne)
{
    // The plane z = 6.3 across a box; its inner vertices have flat umbrellas.
    const IntPoint size(24, 24, 12);
    // The samples at z = 6 and z = 7 are 0.3 and -0.7, so the zero crossing interpolates to 6.3.
    const std::vector<float> field = SampleField(size, [](double, double, double z) { return 6.3 - z; });
    Mesher m;
    m.BuildMesh(field.data(), &size, 0.0f, nullptr, 1, 1, 0);
    int flat = 0;
    for (int v = 0; v < m.vertices.Count(); ++v) {
        const Vector& p = m.vertices[v].position;
        // Stays clear of the box's sides, where a vertex has no full ring of neighbours. Only
        // vertical grid edges cross the plane, so x and y are whole numbers from 3 to 20, which
        // gives 18 * 18 = 324 vertices, just above the 300 required below.
        if (std::fabs(p.z - 6.3f) < 1e-4f && p.x > 2 && p.x < 21 && p.y > 2 && p.y < 21) {
            EXPECT_LE(std::fabs(m.smoothing[v].volume), 0.0001f);
            EXPECT_EQ(m.smoothing[v].scratch, 1.0f);
            ++flat;
        }
    }
    EXPECT_GT(flat, 300);
}

TEST(Smoothing, ANoisySphereGetsRounder)
{
    // A fixed seed gives the same noise on each run.
    uint32_t state = 99;
    std::vector<float> field = SphereField();
    for (float& value : field) {
        // Unsigned arithmetic wraps at 32 bits by definition. The upper 24 bits fit a float
        // exactly and become a value in [0, 1), so the noise added lies in [-0.175, 0.175).
        state = state * 1103515245u + 12345u;
        value += 0.35f * (float(state >> 8) / float(1 << 24) - 0.5f);
    }
    Mesher raw, smoothed;
    raw.BuildMesh(field.data(), &kSphereGrid, 0.0f, nullptr, 1, 0, 0);
    smoothed.BuildMesh(field.data(), &kSphereGrid, 0.0f, nullptr, 1, 4, 1);
    // Smoothing has to remove at least a fifth of the variance; the topology checks then make sure
    // it did not tear or flip the surface.
    EXPECT_LT(RadiusVariance(smoothed), 0.8 * RadiusVariance(raw));
    const Topology topology = Examine(smoothed);
    EXPECT_TRUE(topology.closed);
    EXPECT_TRUE(topology.oriented);
}

TEST(Smoothing, ResultsAgreeOnOneAndEightThreads)
{
    const std::vector<float> field = TorusField();
    Mesher one, eight;
    one.Start(1);
    eight.Start(8);
    one.BuildMesh(field.data(), &kSphereGrid, 0.0f, nullptr, 1, 3, 1);
    eight.BuildMesh(field.data(), &kSphereGrid, 0.0f, nullptr, 1, 3, 1);
    ASSERT_EQ(one.vertices.Count(), eight.vertices.Count());
    // The pools merge their parts in a different order, so match vertices by
    // their grid edge: the unsmoothed positions.
    Mesher rawOne, rawEight;
    rawOne.Start(1);
    rawEight.Start(8);
    rawOne.BuildMesh(field.data(), &kSphereGrid, 0.0f, nullptr, 1, 0, 0);
    rawEight.BuildMesh(field.data(), &kSphereGrid, 0.0f, nullptr, 1, 0, 0);
    // The keys are exact floats, so the unsmoothed positions must agree bit for bit between the
    // two thread counts.
    std::map<std::array<float, 3>, int> byEdge;
    for (int v = 0; v < rawEight.vertices.Count(); ++v) {
        const Vector& p = rawEight.vertices[v].position;
        byEdge[{p.x, p.y, p.z}] = v;
    }
    for (int v = 0; v < rawOne.vertices.Count(); ++v) {
        const Vector& p = rawOne.vertices[v].position;
        const auto match = byEdge.find({p.x, p.y, p.z});
        ASSERT_NE(match, byEdge.end());
        // Sums over neighbour lists in another order: a few units in the last place.
        const Vector& q = one.vertices[v].position;
        // The index found in the raw eight-thread mesh is used in the smoothed one, so two builds
        // with the same thread count must number their vertices alike. The bound grows with the
        // distance from the origin: 4e-4 for a vertex 40 cells away.
        EXPECT_LE((q - eight.vertices[match->second].position).Length(), 1e-5 * q.Length());
    }
}

TEST(Normals, PointRadiallyOutwardsOnTheSphere)
{
    const std::vector<float> field = SphereField();
    Mesher m;
    m.BuildMesh(field.data(), &kSphereGrid, 0.0f, nullptr, 1, 0, 1);
    // Area-weighted normals of the outside library's mesh of this field: 2.9 degrees at most.
    EXPECT_LT(WorstNormalAngle(m), 5.0);
    for (int v = 0; v < m.vertices.Count(); ++v)
        EXPECT_NEAR(m.vertices[v].normal.Length(), 1.0f, 1e-5f);

    // With displacement on and nothing to displace, the mesh normals stand.
    ConstantSurface surface;
    surface.displace = 1;
    surface.level = -1.0f;
    LookAt(surface, kCentre + Vector(0.0f, -40.0f, 0.0f), kCentre);
    Mesher displaced;
    displaced.BuildMesh(field.data(), &kSphereGrid, 0.0f, &surface, 1, 0, 1);
    // The undisplaced positions are kept even when the shift is zero.
    EXPECT_EQ(displaced.undisplaced.Count(), displaced.vertices.Count());
    EXPECT_LT(WorstNormalAngle(displaced), 5.0);
}

// A cavity of one sample exactly at the level shrinks to a point: its
// triangles are dropped and its vertices get the vertical axis.
TEST(Normals, AVertexWithoutAreaGetsTheVerticalAxis)
{
    const IntPoint size(5, 5, 5);
    std::vector<float> field(125, 1.0f);
    // The sample equals the level while its neighbours lie at 1, so the crossing on each of the
    // six grid edges leaving it falls on the sample itself. The eight cells around it each give
    // one triangle without area.
    field[IntPoint(2, 2, 2).LinearIndex(size)] = 0.0f;
    Mesher raw;
    raw.BuildMesh(field.data(), &size, 0.0f, nullptr, 1, 0, 0);
    ConstantSurface surface;
    // Makes x the vertical axis, so the fallback normal must follow the surface; with no surface
    // it is z.
    surface.axis = 0;
    surface.level = -5.0f;
    const Mesher::WATERSURFACE* surfaces[] = {nullptr, &surface};
    for (const Mesher::WATERSURFACE* s : surfaces) {
        Mesher m;
        m.BuildMesh(field.data(), &size, 0.0f, s, 1, 0, 1);
        // Compared with the raw count, so that other triangles this field may produce do not
        // matter.
        EXPECT_EQ(m.triangles.Count(), raw.triangles.Count() - 8);
        const Vector vertical = s == nullptr ? Vector(0, 0, 1) : Vector(1, 0, 0);
        int collapsed = 0;
        for (int v = 0; v < m.vertices.Count(); ++v) {
            const Vector& p = m.vertices[v].position;
            // Exact comparison works because the interpolation ends on the sample, with no
            // fraction left to round.
            if (p.x == 2.0f && p.y == 2.0f && p.z == 2.0f) {
                EXPECT_EQ(m.vertices[v].normal.x, vertical.x);
                EXPECT_EQ(m.vertices[v].normal.y, vertical.y);
                EXPECT_EQ(m.vertices[v].normal.z, vertical.z);
                ++collapsed;
            }
        }
        EXPECT_EQ(collapsed, 6);
    }
}

TEST(Displacement, MovesEveryVertexAndKeepsTheUndisplacedPositions)
{
    const std::vector<float> field = SphereField();
    ConstantSurface surface(Vector(0.0f, 0.0f, 0.75f));
    surface.displace = 1;
    surface.level = -1.0f;
    LookAt(surface, kCentre + Vector(0.0f, -40.0f, 0.0f), kCentre);
    Mesher plain, displaced;
    plain.BuildMesh(field.data(), &kSphereGrid, 0.0f, nullptr, 1, 0, 1);
    displaced.BuildMesh(field.data(), &kSphereGrid, 0.0f, &surface, 1, 0, 1);
    // The scale matches the size of the one constant shift, 0.75.
    EXPECT_FLOAT_EQ(displaced.displacementScale, 0.75f);
    ASSERT_EQ(plain.vertices.Count(), displaced.vertices.Count());
    for (int v = 0; v < plain.vertices.Count(); ++v) {
        // The kept position must be identical to the plain one; the displaced one has been through
        // an addition and is allowed a few units in the last place.
        EXPECT_EQ(displaced.undisplaced[v].z, plain.vertices[v].position.z);
        EXPECT_FLOAT_EQ(displaced.vertices[v].position.z, plain.vertices[v].position.z + 0.75f);
    }
    // A constant shift leaves the surface's normals as they were.
    EXPECT_LT(WorstNormalAngle(plain), 5.0);
    EXPECT_EQ(plain.undisplaced.Count(), 0);
}

TEST(Subdivision, KeepsTheSphereClosedAndItsAreaAndSplitsOnlyVisibleEdges)
{
    const std::vector<float> field = SphereField();
    ConstantSurface surface;
    surface.displace = 1;
    surface.extend = 1;
    surface.level = -1.0f;  // no ocean
    // The camera 40 cells away looks past the sphere, so that part of it
    // lies outside the image.
    LookAt(surface, kCentre + Vector(0.0f, -40.0f, 0.0f), kCentre + Vector(14.0f, 0.0f, 0.0f), 160, 120, 0.9f);
    Mesher plain, refined;
    plain.BuildMesh(field.data(), &kSphereGrid, 0.0f, nullptr, 1, 0, 0);
    refined.BuildMesh(field.data(), &kSphereGrid, 0.0f, &surface, 1, 0, 0);
    ASSERT_GT(refined.triangles.Count(), plain.triangles.Count());
    // 64 = 4 * 4 * 4, the growth of three rounds that each cut a triangle into four.
    EXPECT_LE(refined.triangles.Count(), 64 * plain.triangles.Count());
    const Topology topology = Examine(refined);
    EXPECT_TRUE(topology.closed);  // an edge split twice would leave a crack
    EXPECT_TRUE(topology.oriented);
    // Vertices minus edges plus triangles is 2 for a closed surface without handles.
    EXPECT_EQ(topology.eulerCharacteristic, 2);
    // New vertices on the old edges leave the pieces in the plane of their parent triangle, so
    // only rounding can change the area.
    EXPECT_NEAR(Area(refined) / Area(plain), 1.0, 1e-5);

    // Edges with an end outside the image are still there, unsplit.
    Mesher::CAMERA camera;
    // Set up from the same surface the mesher was given, so both judge visibility through the same
    // view.
    camera.Setup(surface);
    const std::vector<std::set<int>> after = Neighbours(refined);
    int outsideEdges = 0;
    for (int t = 0; t < plain.triangles.Count(); ++t)
        for (int c = 0; c < 3; ++c) {
            const int a = plain.triangles[t].v[c], b = plain.triangles[t].v[(c + 1) % 3];
            if (camera.InImage(camera.Project(plain.vertices[a].position)) &&
                camera.InImage(camera.Project(plain.vertices[b].position)))
                continue;
            ++outsideEdges;
            // Indices from the plain mesh are looked up in the refined one, so subdivision must
            // keep the original vertices at their old indices.
            EXPECT_EQ(after[a].count(b), 1u) << a << " " << b;
        }
    // An edge shared by two triangles is counted from both, so this asks for somewhat more than
    // 500 different edges.
    EXPECT_GT(outsideEdges, 1000);
}

TEST(Subdivision, AStepThatSplitsNothingReturnsZero)
{
    const std::vector<float> field = SphereField();
    ConstantSurface surface;
    surface.displace = 1;
    surface.extend = 1;
    surface.level = -1.0f;
    LookAt(surface, kCentre + Vector(0.0f, -40.0f, 0.0f), kCentre + Vector(0.0f, 40.0f, 0.0f), 4, 3, 0.001f);
    Mesher m;
    m.BuildMesh(field.data(), &kSphereGrid, 0.0f, &surface, 1, 0, 0);
    const int triangles = m.triangles.Count();
    // One more step on the mesh BuildMesh has left. The return value and the triangle count are
    // checked together, so a step that reports 0 must also have left the triangles alone.
    EXPECT_EQ(m.Subdivide(), 0);
    EXPECT_EQ(m.triangles.Count(), triangles);
}

/*
 * Checks the triangle table and the meshes that BuildMesh makes from small sampled fields. Most
 * tests build through the Build helper and then look at the public vertex and triangle arrays,
 * either directly or through the fixtures' Examine, Area and SignedVolume. Spheres and tori are
 * held against their formulas, random fields against closedness and orientation, and tiny grids
 * against positions worked out by hand. Further tests cover empty input, values at the level,
 * non-finite samples and different thread counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "render/mesher/Mesher.h"
#include "render/mesher/TriangleTable.h"
#include "render/mesher/tests/MeshFixtures.h"

using namespace meshtest;

namespace {

// Corners of the cube edges in the table's numbering.
constexpr int kEdgeCorners[12][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6},
                                     {7, 6}, {4, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Builds a mesh in its constructor and keeps the mesher alive for the checks. With threads left at
// -1, Start is not called here; a positive count starts the mesher before the build.
struct Build {
    Mesher mesher;
    Build(const std::vector<float>& field, IntPoint size, float level = 0.0f, int sense = 1,
          const Mesher::WATERSURFACE* surface = nullptr, int threads = -1)
    {
        if (threads > 0)
            mesher.Start(threads);
        mesher.BuildMesh(field.data(), &size, level, surface, sense, 0, 0);
    }
};

using Triple = std::array<float, 9>;

// The triangles as bare positions, so that two meshes compare equal even when their vertices and
// triangles are numbered differently. A multiset also notices a triangle that occurs twice.
std::multiset<Triple> PositionTriples(const Mesher& m)
{
    std::multiset<Triple> triples;
    for (int t = 0; t < m.triangles.Count(); ++t) {
        Triple triple;
        for (int c = 0; c < 3; ++c) {
            const Vector& p = m.vertices[m.triangles[t].v[c]].position;
            triple[3 * c] = p.x;
            triple[3 * c + 1] = p.y;
            triple[3 * c + 2] = p.z;
        }
        // The same triangle may start at any corner: start at the least.
        std::array<Triple, 3> turns;
        // The three turns keep the cyclic order of the corners, so a triangle facing the other way
        // does not compare equal.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 9; ++k)
                turns[r][k] = triple[(k + 3 * r) % 9];
        triples.insert(*std::min_element(turns.begin(), turns.end()));
    }
    return triples;
}

}  // namespace

TEST(TriangleTable, HasThePublishedRowsAndUsesExactlyTheCrossedEdges)
{
    // Row 1 has corner 0 alone inside and cuts its edges 0, 3 and 8. Row 3 has corners 0 and 1
    // inside: edge 0 between them is not cut, which leaves 1, 3, 8 and 9.
    const std::vector<int> row1 = {0, 8, 3}, row2 = {0, 1, 9}, row3 = {1, 8, 3, 9, 8, 1};
    EXPECT_EQ(std::vector<int>(kTriangleTable[1], kTriangleTable[1] + 3), row1);
    EXPECT_EQ(std::vector<int>(kTriangleTable[2], kTriangleTable[2] + 3), row2);
    EXPECT_EQ(std::vector<int>(kTriangleTable[3], kTriangleTable[3] + 6), row3);
    // With no corner or every corner inside, no edge is crossed and the row ends at once.
    EXPECT_EQ(kTriangleTable[0][0], -1);
    EXPECT_EQ(kTriangleTable[255][0], -1);
    int triangles = 0;
    for (int index = 0; index < 256; ++index) {
        int length = 0;
        while (length < 16 && kTriangleTable[index][length] != -1)
            ++length;
        ASSERT_EQ(length % 3, 0) << index;
        // A limit of 15 leaves room for the closing -1 in a row of 16.
        ASSERT_LE(length, 15) << index;
        triangles += length / 3;
        std::set<int> used(kTriangleTable[index], kTriangleTable[index] + length);
        std::set<int> crossed;
        // An edge is crossed when its two corners differ in their bits of the index. Comparing
        // sets catches both an edge used wrongly and one left out.
        for (int e = 0; e < 12; ++e)
            if (((index >> kEdgeCorners[e][0]) & 1) != ((index >> kEdgeCorners[e][1]) & 1))
                crossed.insert(e);
        EXPECT_EQ(used, crossed) << "row " << index;
    }
    // The set comparison would miss a triangle lost from a row whose edges are used elsewhere in
    // it; the total over the table does not.
    EXPECT_EQ(triangles, 820);
}

TEST(MarchingCubes, SphereIsAClosedOutwardSurfaceOfTheRightSize)
{
    const std::vector<float> field = SphereField();
    Build build(field, IntPoint(48, 48, 48));
    const Mesher& m = build.mesher;
    // The counts fit a closed sphere: 9648 triangles have 9648 * 3 / 2 = 14472 edges, and 4826 -
    // 14472 + 9648 = 2.
    EXPECT_EQ(m.vertices.Count(), 4826);
    EXPECT_EQ(m.triangles.Count(), 9648);
    const Topology topology = Examine(m);
    EXPECT_TRUE(topology.closed);
    EXPECT_TRUE(topology.oriented);
    EXPECT_EQ(topology.eulerCharacteristic, 2);

    const double r = 16.0;
    const double area = Area(m), volume = SignedVolume(m);
    // Flat facets cut a little off a round shape, so the mesh comes out slightly small: about 0.1
    // percent in area and 0.2 percent in volume.
    EXPECT_NEAR(area / (4.0 * kPi * r * r), 1.0, 0.003);
    EXPECT_NEAR(volume / (4.0 / 3.0 * kPi * r * r * r), 1.0, 0.004);
    // The same field through the published marching cubes of an outside
    // image library (method "lorensen"): area 3213.05, volume 17117.4.
    EXPECT_NEAR(area / 3213.05, 1.0, 1e-4);
    EXPECT_NEAR(volume / 17117.4, 1.0, 1e-4);
}

TEST(MarchingCubes, TorusIsClosedWithEulerCharacteristicZero)
{
    const std::vector<float> field = TorusField();
    Build build(field, IntPoint(48, 48, 48));
    const Mesher& m = build.mesher;
    EXPECT_EQ(m.vertices.Count(), 4802);
    const Topology topology = Examine(m);
    EXPECT_TRUE(topology.closed);
    EXPECT_TRUE(topology.oriented);
    // A ring has one hole, so vertices minus edges plus triangles is 0 instead of the sphere's 2.
    EXPECT_EQ(topology.eulerCharacteristic, 0);
    // R is the radius of the ring and r that of the tube, giving an area of about 3316 and a
    // volume of about 9949.
    const double R = 14.0, r = 6.0;
    EXPECT_NEAR(Area(m) / (4.0 * kPi * kPi * R * r), 1.0, 0.003);
    EXPECT_NEAR(SignedVolume(m) / (2.0 * kPi * kPi * R * r * r), 1.0, 0.007);
}

// Every one of the 256 cube cases occurs many times in a random field; a
// table row that disagreed with its neighbours would leave an open edge.
TEST(MarchingCubes, RandomFieldsGiveClosedOrientedSurfaces)
{
    for (int sense : {1, 0}) {
        uint32_t state = 17u + uint32_t(sense);
        const IntPoint size(14, 13, 12);
        const std::vector<float> field = SampleField(size, [&](double, double, double) {
            // A small generator with a fixed seed, so that a failure can be repeated. The unsigned
            // product wraps, and the upper 24 bits give values from -0.5 up to, but not including,
            // 0.5.
            state = state * 1103515245u + 12345u;
            return double(state >> 8) / double(1 << 24) - 0.5;
        });
        Build build(field, size, 0.0f, sense);
        const Topology topology = Examine(build.mesher);
        EXPECT_TRUE(topology.closed) << "sense " << sense;
        EXPECT_TRUE(topology.oriented) << "sense " << sense;
        // A positive volume means the triangles face outwards, whichever side of the level counts
        // as inside.
        EXPECT_GT(SignedVolume(build.mesher), 0.0) << "sense " << sense;
    }
}

TEST(MarchingCubes, OneInsideSampleGivesAnOctahedron)
{
    const IntPoint size(5, 5, 5);
    std::vector<float> field(125, -1.0f);
    field[IntPoint(2, 2, 2).LinearIndex(size)] = 3.0f;
    Build build(field, size, 0.5f);
    const Mesher& m = build.mesher;
    // The sample's six grid edges each cross the level once, and the eight cubes that meet at it
    // give one triangle each.
    ASSERT_EQ(m.vertices.Count(), 6);
    EXPECT_EQ(m.triangles.Count(), 8);
    EXPECT_TRUE(Examine(m).closed);
    EXPECT_GT(SignedVolume(m), 0.0);
    // (0.5 - v0) / (v1 - v0) along each of the sample's six edges, measured
    // from the edge's lower cell: 0.375 from (1,2,2) to it, 0.625 beyond it.
    std::multiset<std::array<float, 3>> expected = {{1.375f, 2, 2}, {2.625f, 2, 2}, {2, 1.375f, 2},
                                                    {2, 2.625f, 2}, {2, 2, 1.375f}, {2, 2, 2.625f}};
    std::multiset<std::array<float, 3>> found;
    for (int v = 0; v < 6; ++v)
        found.insert({m.vertices[v].position.x, m.vertices[v].position.y, m.vertices[v].position.z});
    // An exact comparison works here because 0.375 and 0.625 have no rounding error in binary.
    EXPECT_EQ(found, expected);
}

TEST(MarchingCubes, AllInsideGivesABoxHalfACellOutsideTheSamples)
{
    const IntPoint size(4, 3, 5);
    const std::vector<float> field(60, 2.1f);
    Build build(field, size, 2.0f);
    const Mesher& m = build.mesher;
    ASSERT_GT(m.vertices.Count(), 0);
    EXPECT_TRUE(Examine(m).closed);
    EXPECT_GT(SignedVolume(m), 0.0);
    // The margin value is level - 0.1, so every crossing lies halfway.
    const float low[3] = {-0.5f, -0.5f, -0.5f}, high[3] = {3.5f, 2.5f, 4.5f};
    for (int v = 0; v < m.vertices.Count(); ++v) {
        const float p[3] = {m.vertices[v].position.x, m.vertices[v].position.y, m.vertices[v].position.z};
        // Vertices lie on grid edges that leave the outermost samples at right angles to a face,
        // so each lies on one face and none on an edge or corner of the box.
        int onFaces = 0;
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(p[a], low[a] - 1e-5f);
            EXPECT_LE(p[a], high[a] + 1e-5f);
            onFaces += std::fabs(p[a] - low[a]) < 1e-5f || std::fabs(p[a] - high[a]) < 1e-5f;
        }
        EXPECT_EQ(onFaces, 1) << p[0] << " " << p[1] << " " << p[2];
    }
}

TEST(MarchingCubes, NoInsideCellAndEmptyGridsGiveNothing)
{
    const std::vector<float> outside(27, 1.0f);
    Build none(outside, IntPoint(3, 3, 3), 1.0f, 1);  // equal to the level: outside with sense 1
    EXPECT_EQ(none.mesher.vertices.Count(), 0);
    EXPECT_EQ(none.mesher.triangles.Count(), 0);

    // A zero or negative size in any direction must give an empty mesh, though the field pointer
    // itself is valid.
    for (const IntPoint& size : {IntPoint(0, 3, 3), IntPoint(3, 0, 3), IntPoint(3, 3, -1)}) {
        Build empty(outside, size);
        EXPECT_EQ(empty.mesher.vertices.Count(), 0);
        EXPECT_EQ(empty.mesher.triangles.Count(), 0);
    }
    Mesher noData;
    const IntPoint size(3, 3, 3);
    // A null field with a valid size must leave the mesh empty as well.
    noData.BuildMesh(nullptr, &size, 0.0f, nullptr, 1, 2, 1);
    EXPECT_EQ(noData.vertices.Count(), 0);
}

TEST(MarchingCubes, AValueAtTheLevelIsOutsideWithSenseOneAndInsideWithSenseZero)
{
    const IntPoint size(3, 3, 3);
    std::vector<float> field(27, 5.0f);
    field[IntPoint(1, 1, 1).LinearIndex(size)] = 1.0f;
    // Sense 1: only values above 1 are inside: everything but the centre,
    // which becomes a closed cavity inside the box.
    Build above(field, size, 1.0f, 1);
    // Sense 0: only values at or below 1: the centre alone, an octahedron.
    Build below(field, size, 1.0f, 0);
    // The centre sample has six neighbours across the level, as in the octahedron test: six
    // vertices, eight triangles.
    EXPECT_EQ(below.mesher.vertices.Count(), 6);
    EXPECT_EQ(below.mesher.triangles.Count(), 8);
    EXPECT_GT(above.mesher.vertices.Count(), 6);
    EXPECT_TRUE(Examine(above.mesher).closed);
    EXPECT_TRUE(Examine(below.mesher).closed);
}

TEST(MarchingCubes, SurfaceObjectLevelMakesMarginCellsInsideBelowIt)
{
    const IntPoint size(4, 4, 8);
    // With a level of 0 no sample is inside, so whatever surface appears comes from the margin
    // alone.
    const std::vector<float> field(128, -1.0f);  // nothing inside the grid
    ConstantSurface surface;
    surface.level = 3.5f;
    surface.axis = 2;
    Build build(field, size, 0.0f, 1, &surface);
    const Mesher& m = build.mesher;
    ASSERT_GT(m.vertices.Count(), 0);
    // Margin cells up to z = 3 are inside, so crossings along z lie between
    // z = 3 and z = 4 and nowhere else.
    float highest = -10.0f;
    for (int v = 0; v < m.vertices.Count(); ++v)
        highest = std::max(highest, m.vertices[v].position.z);
    EXPECT_GT(highest, 3.0f);
    EXPECT_LT(highest, 4.0f);
    EXPECT_FALSE(Examine(m).closed);  // open where the ocean joins it
}

TEST(MarchingCubes, CubesSharingACrossedEdgeShareItsVertex)
{
    const std::vector<float> field = SphereField();
    Build build(field, IntPoint(48, 48, 48));
    const Mesher& m = build.mesher;
    // A vertex made twice on the same edge would repeat its position and leave the set smaller
    // than the vertex count.
    std::set<std::array<float, 3>> positions;
    for (int v = 0; v < m.vertices.Count(); ++v)
        positions.insert({m.vertices[v].position.x, m.vertices[v].position.y, m.vertices[v].position.z});
    EXPECT_EQ(int(positions.size()), m.vertices.Count());  // no two vertices on one edge
    EXPECT_TRUE(Examine(m).oriented);                      // and every edge is shared by index
}

TEST(MarchingCubes, BuildsAreDeterministicAndIndependentOfTheThreadCount)
{
    const std::vector<float> field = TorusField();
    const IntPoint size(48, 48, 48);
    // Two builds with eight threads and one with a single thread, from the same field.
    Build a(field, size, 0.0f, 1, nullptr, 8), b(field, size, 0.0f, 1, nullptr, 8), one(field, size, 0.0f, 1, nullptr, 1);
    ASSERT_EQ(a.mesher.vertices.Count(), b.mesher.vertices.Count());
    ASSERT_EQ(a.mesher.triangles.Count(), b.mesher.triangles.Count());
    // With equal thread counts even the numbering has to agree, so positions and indices are
    // compared one by one and without tolerance.
    for (int v = 0; v < a.mesher.vertices.Count(); ++v) {
        EXPECT_EQ(a.mesher.vertices[v].position.x, b.mesher.vertices[v].position.x);
        EXPECT_EQ(a.mesher.vertices[v].position.y, b.mesher.vertices[v].position.y);
        EXPECT_EQ(a.mesher.vertices[v].position.z, b.mesher.vertices[v].position.z);
    }
    for (int t = 0; t < a.mesher.triangles.Count(); ++t)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(a.mesher.triangles[t].v[c], b.mesher.triangles[t].v[c]);
    // A different thread count may number the mesh in another order, so here just the triangles
    // themselves are compared.
    EXPECT_EQ(PositionTriples(a.mesher), PositionTriples(one.mesher));
}

TEST(MarchingCubes, NonFiniteValuesGiveOnlyFiniteVertices)
{
    const IntPoint size(8, 8, 8);
    std::vector<float> field = SphereField(2.5, 8);
    // The strides 7, 11 and 13 spread the three kinds of bad value through the grid. Where they
    // meet, the later loop wins: sample 14 is first NaN and ends as infinity.
    for (int i = 0; i < int(field.size()); i += 7)
        field[i] = std::numeric_limits<float>::quiet_NaN();
    for (int i = 3; i < int(field.size()); i += 11)
        field[i] = std::numeric_limits<float>::infinity();
    for (int i = 5; i < int(field.size()); i += 13)
        field[i] = -std::numeric_limits<float>::infinity();
    for (int sense : {1, 0}) {
        Mesher m;
        // Called directly because Build passes 0 for the last two arguments.
        m.BuildMesh(field.data(), &size, 0.0f, nullptr, sense, 2, 1);
        ASSERT_GT(m.vertices.Count(), 0);
        for (int v = 0; v < m.vertices.Count(); ++v) {
            const Vector& p = m.vertices[v].position;
            const Vector& n = m.vertices[v].normal;
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << v;
            EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << v;
        }
        // Bad samples must not tear the surface open either: each still has to count as inside or
        // outside consistently for all the cubes that share it.
        EXPECT_TRUE(Examine(m).closed);
    }
}

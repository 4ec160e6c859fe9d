/*
 * Checks icon geometry by counting and measuring it: surfaces built from rings are tested for
 * closure and position, hexadecimal texts for the mesh they decode to. Face indices refer to the
 * vertex table filled by the same call. A text load that is refused has to leave the mesh as it
 * was.
 */
#include "max/framework/IconMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

namespace {

// Each undirected edge with the number of faces that hold it.
std::map<std::pair<DWORD, DWORD>, int> EdgeUses(const Tab<Face>& faces)
{
    std::map<std::pair<DWORD, DWORD>, int> uses;
    for (int i = 0; i < faces.Count(); ++i)
        for (int k = 0; k < 3; ++k) {
            DWORD a = faces[i].v[k], b = faces[i].v[(k + 1) % 3];
            // Two faces that share an edge can run along it in opposite directions; sorting the
            // ends puts both under one key.
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    return uses;
}

TEST(IconMeshesTest, TwoRingsMakeAClosedSurfaceOfGenusZero)
{
    IconRing rows[2] = {{-0.5f, 2.0f, 3.0f}, {0.0f, 0.75f, 4.0f}};
    Tab<Point3> vertices;
    Tab<Face> faces;
    float top = BuildCircleIcon(rows, 2, vertices, faces, Point3(1, 0, 0.25f));
    EXPECT_FLOAT_EQ(top, 0.25f + 2.0f + 0.75f);
    // Two rings of 16 give 32 vertices, and two more close the ends. With 96 edges, 34 - 96 + 64 =
    // 2, the Euler number of a sphere.
    ASSERT_EQ(vertices.Count(), 34);
    ASSERT_EQ(faces.Count(), 64);
    auto uses = EdgeUses(faces);
    for (const auto& [edge, count] : uses)
        EXPECT_EQ(count, 2) << edge.first << "-" << edge.second;
    int euler = vertices.Count() - static_cast<int>(uses.size()) + faces.Count();
    EXPECT_EQ(euler, 2);
    // The first ring lies at the start radius, the second 0.5 inside it.
    for (int k = 0; k < 16; ++k) {
        // The ring lies at height 0.25, whose square 0.0625 is taken off to leave the squared
        // radius.
        EXPECT_NEAR(vertices[k].Length() * vertices[k].Length() - 0.0625f, 1.0f, 1e-5f);
        EXPECT_NEAR(std::hypot(vertices[16 + k].x, vertices[16 + k].y), 0.5f, 1e-5f);
    }
    EXPECT_EQ(faces[0].smGroup, 3u) << "the band takes the first row's group";
    EXPECT_EQ(faces[40].smGroup, 2u);
    EXPECT_EQ(faces[0].flags, EDGE_ALL);
}

TEST(IconMeshesTest, ARingBandOfAFullTurnClosesOnItself)
{
    Tab<Point3> vertices;
    Tab<Face> faces;
    Point3 axis(0, 0, 3);
    AddIconRing(Point3(1, 2, 3), Point3(2, 0, 0), axis, 0.25f, 1.0f, vertices, faces);
    EXPECT_EQ(axis, Point3(0, 0, 1));
    // 33 pairs of vertices bound 32 segments of two faces each; the last pair repeats the first
    // one's place under its own indices.
    ASSERT_EQ(vertices.Count(), 66);
    ASSERT_EQ(faces.Count(), 64);
    EXPECT_NEAR((vertices[64] - vertices[0]).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR((vertices[65] - vertices[1]).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR((vertices[1] - Point3(1, 2, 3)).Length(), 1.5f, 1e-5f);
    EXPECT_EQ(faces[63].v[2], 64u);
}

TEST(IconMeshesTest, HexTextsDecodeWholeRecordsOnly)
{
    // (1, 2, 0.5) and (-1, 0, 4) as little-endian floats; one face (1, 0, 1).
    std::string vertices = "0000803F000000400000003F000080BF0000000000008040";
    // 24 digits make one face of three 4-byte indices; the six digits left over are too few for
    // another and are dropped.
    std::string faceText = "010000000000000001000000ABCDEF";
    Mesh mesh;
    ASSERT_TRUE(LoadIconMesh(mesh, vertices, faceText, 2.0f));
    ASSERT_EQ(mesh.getNumVerts(), 2);
    ASSERT_EQ(mesh.getNumFaces(), 1);
    EXPECT_EQ(mesh.verts[0], Point3(2, 4, 1));
    EXPECT_EQ(mesh.verts[1], Point3(-2, 0, 8));
    EXPECT_EQ(mesh.faces[0].v[0], 1u);
    EXPECT_EQ(mesh.faces[0].smGroup, 1u);
    EXPECT_EQ(mesh.faces[0].flags, EDGE_ALL);
    EXPECT_FALSE(mesh.GeomCacheValid());

    // With the caches built, a refused load that touched the mesh would show.
    mesh.BuildCaches();
    EXPECT_FALSE(LoadIconMesh(mesh, vertices, "020000000000000001000000", 1.0f)) << "vertex 2 is absent";
    EXPECT_FALSE(LoadIconMesh(mesh, "0000803f0000004000000000", "", 1.0f)) << "lower case is no icon text";
    EXPECT_EQ(mesh.getNumVerts(), 2);
    EXPECT_TRUE(mesh.GeomCacheValid());
}

}  // namespace

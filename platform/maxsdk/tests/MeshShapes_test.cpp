/*
 * Builds boxes, spheres and planes and checks them by measurement instead of comparing vertex
 * lists. ClosedEdges tells whether a surface closes and counts its edges for Euler's formula, and
 * SignedVolume shows which way the faces wind. The plane is open, so its test sums upward-facing
 * area instead.
 */
#include "platform/maxsdk/sdk/MeshShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <utility>

namespace {

// Each directed edge once and its reverse once: a closed surface wound
// one way. Answers the count of undirected edges, -1 when it is not so.
int ClosedEdges(const Mesh& mesh)
{
    std::map<std::pair<DWORD, DWORD>, int> directed;
    for (const Face& f : mesh.faces)
        for (int k = 0; k < 3; ++k)
            ++directed[{f.v[k], f.v[(k + 1) % 3]}];
    for (const auto& [edge, count] : directed)
        if (count != 1 || directed.count({edge.second, edge.first}) != 1)
            return -1;
    return static_cast<int>(directed.size() / 2);
}

// The enclosed volume by the divergence theorem; positive when the faces
// wind counter-clockwise seen from outside.
double SignedVolume(const Mesh& mesh)
{
    double volume = 0;
    for (const Face& f : mesh.faces) {
        const Point3 &a = mesh.verts[f.v[0]], &b = mesh.verts[f.v[1]], &c = mesh.verts[f.v[2]];
        // Each term is the signed tetrahedron from the origin to one face, so where the origin
        // lies does not matter on a closed surface.
        volume += double(a % (b ^ c)) / 6;
    }
    return volume;
}

TEST(MeshShapesTest, ABoxIsClosedOutwardAndHoldsItsVolume)
{
    Mesh mesh;
    BuildBoxMesh(mesh, 2, 3, 4);
    ASSERT_EQ(mesh.getNumVerts(), 8);
    ASSERT_EQ(mesh.getNumFaces(), 12);
    int edges = ClosedEdges(mesh);
    EXPECT_EQ(mesh.getNumVerts() - edges + mesh.getNumFaces(), 2);
    EXPECT_NEAR(SignedVolume(mesh), 24, 1e-5);
}

TEST(MeshShapesTest, ASphereIsClosedOutwardAndNearsTheBallsVolume)
{
    for (int segments : {4, 7, 16, 64}) {
        Mesh mesh;
        BuildSphereMesh(mesh, 2, segments);
        // An odd segment count is rounded up: 7 becomes 8 around, which gives two poles and 3
        // rings of 8, 26 vertices.
        int around = segments + (segments & 1);
        EXPECT_EQ(mesh.getNumVerts(), 2 + (around / 2 - 1) * around) << segments;
        int edges = ClosedEdges(mesh);
        // Both the -1 of an open surface and the 0 of an empty mesh stop here.
        ASSERT_GT(edges, 0) << segments;
        EXPECT_EQ(mesh.getNumVerts() - edges + mesh.getNumFaces(), 2) << segments;
        double ball = 4.0 / 3.0 * std::numbers::pi * 8;
        EXPECT_GT(SignedVolume(mesh), 0) << segments;
        EXPECT_LT(SignedVolume(mesh), ball) << "inscribed: " << segments;
    }
    Mesh fine;
    BuildSphereMesh(fine, 2, 64);
    EXPECT_NEAR(SignedVolume(fine), 4.0 / 3.0 * std::numbers::pi * 8, 0.01 * 33.5);
    for (const Point3& p : fine.verts)
        EXPECT_NEAR(p.Length(), 2, 1e-5);
}

TEST(MeshShapesTest, APlaneIsOneOpenSheetFacingUp)
{
    Mesh mesh;
    BuildPlaneMesh(mesh, 4, 6, 3);
    ASSERT_EQ(mesh.getNumVerts(), 16);
    ASSERT_EQ(mesh.getNumFaces(), 18);
    double area = 0;
    for (const Face& f : mesh.faces) {
        // The cross product is twice the triangle's area along its normal; on a flat sheet its z
        // alone carries that area.
        Point3 n = (mesh.verts[f.v[1]] - mesh.verts[f.v[0]]) ^ (mesh.verts[f.v[2]] - mesh.verts[f.v[0]]);
        EXPECT_GT(n.z, 0);
        area += n.z / 2;
    }
    EXPECT_NEAR(area, 24, 1e-4);
    Mesh least;
    // A segment count of 0 still gives one quad.
    BuildPlaneMesh(least, 1, 1, 0);
    EXPECT_EQ(least.getNumFaces(), 2);
}

}  // namespace

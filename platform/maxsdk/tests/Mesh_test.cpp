/*
 * Checks the mesh container on a small square: vertex normals built from the faces, and map
 * channels that hold data after support is switched on. Both tests start from Square, whose third
 * face is degenerate.
 */
#include "platform/maxsdk/sdk/Mesh.h"

#include <gtest/gtest.h>

namespace {

// A unit square in z = 0 as two triangles, and a third that has no area.
Mesh Square()
{
    Mesh mesh;
    mesh.setNumVerts(5);
    mesh.verts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {7, 7, 7}};
    mesh.setNumFaces(3);
    mesh.faces[0].setVerts(0, 1, 2);
    mesh.faces[1].setVerts(0, 2, 3);
    // Corner 0 appears twice, so the cross product is zero; vertex 4 belongs to this face alone
    // and gets no normal.
    mesh.faces[2].setVerts(0, 0, 4);
    return mesh;
}

TEST(Mesh, NormalsFollowTheWindingAndSkipDegenerateFaces)
{
    Mesh mesh = Square();
    mesh.buildNormals();
    ASSERT_EQ(mesh.getNumNormals(), 5);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(mesh.getNormal(v), (Point3{0, 0, 1})) << v;
    EXPECT_EQ(mesh.getNormal(4), (Point3{0, 0, 0})) << "only in a face without area";
    mesh.setNormal(2, Point3{1, 0, 0});
    EXPECT_EQ(mesh.getNormal(2), (Point3{1, 0, 0}));
    mesh.setNormal(9, Point3{1, 0, 0});  // out of range: nothing
    EXPECT_EQ(mesh.getNormal(9), (Point3{0, 0, 0}));
}

TEST(Mesh, MapChannelsExistOnlyWithSupport)
{
    Mesh mesh = Square();
    mesh.setNumMapVerts(1, 5);
    EXPECT_EQ(mesh.mapVerts(1), nullptr) << "no support yet";
    mesh.setMapSupport(1);
    mesh.setNumMapVerts(1, 5);
    mesh.setNumMapFaces(1, 3);
    ASSERT_NE(mesh.mapVerts(1), nullptr);
    ASSERT_NE(mesh.mapFaces(1), nullptr);
    // Written through the pointer and read back through maps below, which shows that both reach
    // the same storage.
    mesh.mapFaces(1)[2].t[1] = 4;
    EXPECT_TRUE(mesh.mapSupport(1));
    EXPECT_EQ(mesh.maps[1].tf[2].t[1], 4u);
    mesh.setMapSupport(1, false);
    EXPECT_EQ(mesh.mapVerts(1), nullptr);
    EXPECT_FALSE(mesh.mapSupport(1));
    EXPECT_EQ(mesh.mapVerts(-1), nullptr);
    EXPECT_EQ(mesh.mapFaces(100), nullptr);
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ObjReader.h"

namespace {

using namespace GlimraUtils;

TEST(ObjReader, ReadsVerticesAndFansOfFaces)
{
    ObjMesh mesh;
    std::string error;
    ASSERT_TRUE(
        ReadObj("# a quad and a triangle\no quad\nv 0 0 0\nv 1 0 0\r\nv 1 1 0\nv 0 1 0\nvn 0 0 1\n"
                "vt 0 0\nf 1/1/1 2/1/1 3//1 4\nf -1 -2 -3\ns off\n",
                mesh, error))
        << error;
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.vertices[2].y, 1.0f);
    EXPECT_EQ(mesh.faces, (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 3, 2, 1}));
}

TEST(ObjReader, MalformedTextNamesTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"v 0 0\n", "line 1: a vertex has three coordinates"},
        {"v 0 0 x\n", "line 1: bad coordinate \"x\""},
        {"v 0 0 1e39\n", "line 1: bad coordinate \"1e39\""},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\n", "line 4: a face has at least three corners"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "line 4: face index 4 names no vertex"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "line 4: face index 0 names no vertex"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 1 2\n", "line 4: face index -4 names no vertex"},
        {"v 0 0 0\nf 1 a 1\n", "line 2: bad face index \"a\""},
        {"v 0 0 0\n", "no faces"},
        {"", "no faces"},
        // Within a float, but the products of such coordinates (an area,
        // a normal) overflow once the body is placed.
        {"v 0 0 1e38\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "line 1: coordinate 1e38 lies beyond 1e+12"},
        {"v 0 0 0\nv -2e12 0 0\n", "line 2: coordinate -2e12 lies beyond 1e+12"},
        // Nothing to voxelise or to hit: collinear and repeated corners.
        {"v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\nf 1 1 2\n", "every face has zero area"},
        {"v 1 1 1\nf 1 1 1\n", "every face has zero area"},
    };
    for (const Case& c : cases) {
        ObjMesh mesh;
        std::string error;
        EXPECT_FALSE(ReadObj(c.text, mesh, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// A mesh with area keeps its degenerate faces: they cover nothing, and the
// face list stays the file's.
TEST(ObjReader, ADegenerateFaceBesideOnesWithAreaIsKept)
{
    ObjMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadObj("v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1e12 0\nf 1 2 3\nf 1 2 4\n", mesh, error)) << error;
    EXPECT_EQ(mesh.faces, (std::vector<int32_t>{0, 1, 2, 0, 1, 3}));
}

}  // namespace

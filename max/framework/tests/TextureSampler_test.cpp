// The shading context for maps evaluated outside a renderer.
#include <gtest/gtest.h>

#include "max/framework/TextureSampler.h"

namespace {

// Compares by component with a small tolerance, since the transformed and blended values carry
// float rounding.
void ExpectPoint(const Point3& got, const Point3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-6f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-6f) << what;
}

TEST(TextureSamplerTest, PObjRelBoxMapsTheBoxCornersToMinusOneAndOne)
{
    TextureSampler sampler;
    sampler.objectBox = Box3(Point3(0, 0, 0), Point3(20, 30, 10));
    struct Case {
        Point3 point, rel;
    };
    // Each axis is scaled on its own as 2 * (p - min) / (max - min) - 1. In the last case x = 5 in
    // 0 to 20 gives -0.5, y = 30 lies on the maximum and gives 1, and z = 0 gives -1.
    for (Case c : {Case{{0, 0, 0}, {-1, -1, -1}}, Case{{20, 30, 10}, {1, 1, 1}}, Case{{10, 15, 5}, {0, 0, 0}},
                   Case{{5, 30, 0}, {-0.5f, 1, -1}}}) {
        sampler.SetPoint(Point3(), c.point, 0);
        ExpectPoint(sampler.PObjRelBox(), c.rel, "relative to the box");
    }
}

TEST(TextureSamplerTest, TheTransformsApplyToThePointAndNullMeansIdentity)
{
    TextureSampler sampler;
    // The arguments are the uvw source, the point and the time in ticks. The uvw source doubles as
    // barycentric weights once a mesh and a face are set.
    sampler.SetPoint(Point3(0.1f, 0.2f, 0.3f), Point3(1, 2, 3), 480);
    ExpectPoint(sampler.P(), Point3(1, 2, 3), "no position transform");
    ExpectPoint(sampler.PObj(), Point3(1, 2, 3), "no object transform");
    Matrix3 move, scale;
    move.SetTrans(Point3(10, 0, 0));
    scale.SetScale(Point3(2, 2, 2));
    // The sampler holds pointers, so the matrices must outlive its use. They are applied when a
    // point is asked for, which is why setting them after SetPoint still takes effect, and each
    // works on the stored point without the other.
    sampler.positionTransform = &move;
    sampler.objectTransform = &scale;
    ExpectPoint(sampler.P(), Point3(11, 2, 3), "moved");
    ExpectPoint(sampler.PObj(), Point3(2, 4, 6), "scaled");
    EXPECT_EQ(sampler.CurTime(), 480);
    ExpectPoint(sampler.UVW(1), Point3(0.1f, 0.2f, 0.3f), "no mesh: the uvw source");
}

TEST(TextureSamplerTest, UVWBlendsTheFacesMapVertices)
{
    Mesh mesh;
    mesh.setNumVerts(3);
    mesh.setNumFaces(1);
    mesh.faces[0].setVerts(0, 1, 2);
    MeshMap& map = *mesh.Map(1);
    map.tv = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0.5f)};
    map.tf.resize(1);
    map.tf[0].t[0] = 0;
    map.tf[0].t[1] = 1;
    map.tf[0].t[2] = 2;
    TextureSampler sampler;
    sampler.mesh = &mesh;
    sampler.face = 0;
    sampler.SetPoint(Point3(0.2f, 0.3f, 0.5f), Point3(7, 7, 7), 0);
    // The weights apply to the face's three map vertices in order: 0.2 * (0, 0, 0) + 0.3 * (1, 0,
    // 0) + 0.5 * (0, 1, 0.5) = (0.3, 0.5, 0.25).
    ExpectPoint(sampler.UVW(1), Point3(0.3f, 0.5f, 0.25f), "barycentric blend");
    ExpectPoint(sampler.UVW(2), Point3(0, 0, 0), "a channel the mesh lacks");
    // The channel has three vertices, so index 9 is out of range; the answer is the zero point and
    // not a read past the array.
    map.tf[0].t[2] = 9;
    ExpectPoint(sampler.UVW(1), Point3(0, 0, 0), "a map face past the channel's vertices");
    // A negative face turns the blend off even though a mesh is still set.
    sampler.face = -1;
    ExpectPoint(sampler.UVW(1), Point3(0.2f, 0.3f, 0.5f), "face -1: the uvw source");
}

TEST(TextureSamplerTest, TheFixedAnswersAreNeutral)
{
    TextureSampler sampler;
    EXPECT_TRUE(sampler.InMtlEditor());
    EXPECT_EQ(sampler.ProjType(), 1);
    EXPECT_EQ(sampler.NodeID(), -1);
    EXPECT_TRUE(sampler.doMaps);
    EXPECT_EQ(sampler.mtlNum, 0);
    EXPECT_EQ(sampler.GetIOR(), 1.0f);
    EXPECT_EQ(sampler.RayDiam(), 0.0f);
    ExpectPoint(sampler.ReflectVector(), Point3(0, 0, 1), "reflect");
    ExpectPoint(sampler.UVWNormal(), Point3(0, 0, 1), "uvw normal");
    ExpectPoint(sampler.PointTo(Point3(1, 2, 3), REF_WORLD), Point3(1, 2, 3), "no inner context");
    sampler.SetNormal(Point3(0, 1, 0));
    ExpectPoint(sampler.OrigNormal(), Point3(0, 1, 0), "stored normal");
}

}  // namespace

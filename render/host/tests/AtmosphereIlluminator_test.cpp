// The atmosphere's camera answers under a renderer that hands it only the
// host's shade context: ray differentials from the ray's view and cone,
// the camera from the render's global context.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/maxsdk/sdk/RenderGlobalContext.h"
#include "render/host/AtmosphereIlluminator.h"

namespace {

using GlimraUtils::Dot;
using GlimraUtils::Vector;

constexpr float kFov = 0.9f;
constexpr int kWidth = 320;

// A camera turned about z and x, standing at (1, 2, 3); camera space is
// the camera's own, as a host renderer's shade contexts give it.
class CameraShadeContext final : public ShadeContext {
public:
    CameraShadeContext()
    {
        Matrix3 turn;
        turn.RotateX(0.4f);
        Matrix3 spin;
        spin.RotateZ(1.1f);
        render.camToWorld = turn * spin;
        render.camToWorld.SetTrans(Point3(1, 2, 3));
        render.worldToCam = Inverse(render.camToWorld);
        render.fov = kFov;
        render.devWidth = kWidth;
        globContext = &render;
    }
    float RayConeAngle() override { return cone; }
    Point3 PointTo(const Point3& q, RefFrame frame) override
    {
        return frame == REF_WORLD ? render.camToWorld.PointTransform(q) : q;
    }
    Point3 VectorTo(const Point3& v, RefFrame frame) override
    {
        return frame == REF_WORLD ? render.camToWorld.VectorTransform(v) : v;
    }

    RenderGlobalContext render;
    float cone = 0.003f;
};

Vector ToVector(const Point3& p)
{
    return Vector(p.x, p.y, p.z);
}

TEST(AtmosphereIlluminatorOnTheHost, DirectionDifferentialsLieAcrossTheViewOnceComputed)
{
    for (const Point3& view : {Point3(0, 0, -1), Normalize(Point3(0.3f, -0.2f, -1))}) {
        CameraShadeContext sc;
        sc.view = view;
        AtmosphereIlluminator illuminator(sc, nullptr);
        Vector dPdx(9, 9, 9), dPdy(9, 9, 9), dDdx, dDdy;
        illuminator.GetRayDifferentials(dPdx, dPdy, dDdx, dDdy);
        const Vector v = ToVector(sc.render.camToWorld.VectorTransform(view));
        const Vector right = ToVector(sc.render.camToWorld.GetRow(0));
        const Vector up = ToVector(sc.render.camToWorld.GetRow(1));
        EXPECT_EQ(dPdx.Length(), 0.0f);
        EXPECT_EQ(dPdy.Length(), 0.0f);
        EXPECT_NEAR(dDdx.Length(), sc.cone, 1e-7f);
        EXPECT_NEAR(dDdy.Length(), sc.cone, 1e-7f);
        EXPECT_NEAR(Dot(dDdx, v), 0.0f, 1e-7f) << "across the ray";
        EXPECT_NEAR(Dot(dDdy, v), 0.0f, 1e-7f);
        EXPECT_GT(Dot(dDdx, right), 0.9f * sc.cone) << "along the camera's right";
        EXPECT_GT(Dot(dDdy, up), 0.9f * sc.cone) << "along the camera's up";
        // Later calls give the first answer, whatever the context says now.
        sc.cone = 1.0f;
        Vector again[4];
        illuminator.GetRayDifferentials(again[0], again[1], again[2], again[3]);
        EXPECT_EQ(again[2].x, dDdx.x);
        EXPECT_EQ(again[3].z, dDdy.z);
    }
}

TEST(AtmosphereIlluminatorOnTheHost, CameraInfoComesFromTheRendersCamera)
{
    CameraShadeContext sc;
    AtmosphereIlluminator illuminator(sc, nullptr);
    const struct {
        float distance, wanted;
    } cases[] = {{0.0f, 1e-6f}, {-3.0f, 1e-6f}, {1e-7f, 1e-6f}, {42.0f, 42.0f}};
    for (const auto& c : cases) {
        CGlimraBridge::CameraInfo info;
        info.distance = c.distance;
        illuminator.GetCameraInfo(info);
        EXPECT_EQ(info.valid, 1);
        EXPECT_FLOAT_EQ(info.distance, c.wanted) << c.distance;
        const Matrix3& tm = sc.render.camToWorld;
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(info.right[k], ToVector(tm.GetRow(0))[k]);
            EXPECT_FLOAT_EQ(info.up[k], ToVector(tm.GetRow(1))[k]);
            EXPECT_FLOAT_EQ(info.forward[k], -ToVector(tm.GetRow(2))[k]) << "the camera looks along its -z";
            EXPECT_FLOAT_EQ(info.position[k], ToVector(tm.GetRow(3))[k]);
        }
        // The width of the view at unit distance, shared by the pixels.
        EXPECT_NEAR(info.pixelAngle * kWidth, 2.0f * std::tan(kFov / 2), 1e-6f);
    }
    sc.globContext = nullptr;
    CGlimraBridge::CameraInfo outside;
    illuminator.GetCameraInfo(outside);
    EXPECT_EQ(outside.valid, 0) << "no render, no camera";
}

}  // namespace

// The shade instance: object-space answers about a hit on the volume.

#include <gtest/gtest.h>

#include "render/bridge/tests/BridgeTestSupport.h"

namespace bridgetest {
namespace {

using GlimraUtils::Transform;

// A medium moving one cell per frame along x.
class MovingBridge final : public CGlimraBridge::Bridge {
public:
    // The motion is the same in all cells, so the velocity test does not depend on where the hit
    // lies.
    Vector GetCellMotion(const Vector&) const override { return Vector(1, 0, 0); }
};

// Builds a hit by hand, with no intersection behind it, so the bridge has no cached record for
// this context. The normal is the unit z axis, which the displacement test relies on.
GlimraContext HitAt(Render& render, const DVector& p, float time)
{
    GlimraContext c = render.Context();
    c.hit.hitPoint = p;
    c.hit.normal = Vector(0, 0, 1);
    c.rayTime = time;
    return c;
}

TEST(ShadeInst, ATranslationIsUndoneByTheInverse)
{
    CGlimraBridge::Bridge bridge;
    // SetTransform takes object to world and keeps the inverse: with identity axes, the offset (1,
    // -2, 3) comes back as (-1, 2, -3).
    ASSERT_TRUE(bridge.shadeInst.SetTransform(Transform(GlimraUtils::Matrix(Vector(1, 0, 0), Vector(0, 1, 0),
                                                                            Vector(0, 0, 1)),
                                                        Vector(1, -2, 3))));
    const Transform& inverse = bridge.shadeInst.WorldToObject();
    EXPECT_EQ(inverse.offset.x, -1.0f);
    EXPECT_EQ(inverse.offset.y, 2.0f);
    EXPECT_EQ(inverse.offset.z, -3.0f);
    EXPECT_EQ(inverse.matrix.axis[1].y, 1.0f);
    EXPECT_EQ(inverse.matrix.axis[0].y, 0.0f);
}

TEST(ShadeInst, ThePointAtAnyTimeIsTheObjectHitPoint)
{
    Render render;
    CGlimraBridge::Bridge bridge;
    const DVector p(4.25, -1.5, 2.0);
    // Before any transform: the identity.
    GlimraContext c0 = HitAt(render, p, 0.0f);
    // 4.25 is exact in float, so the identity must return it unchanged and an exact comparison is
    // fair.
    EXPECT_EQ(bridge.shadeInst.GetObjectHitPoint(c0).x, 4.25f);
    // A quarter turn about z with a scale of 2, then an offset. The object z, for one, is (2 - 3)
    // / 2 = -0.5.
    ASSERT_TRUE(bridge.shadeInst.SetTransform(
        Transform(GlimraUtils::Matrix(Vector(0, 2, 0), Vector(-2, 0, 0), Vector(0, 0, 2)), Vector(1, 2, 3))));
    // The transform does not move, so the point at any ray time has to agree with the object hit
    // point, and mapping it forward has to give the world point back.
    for (float time : {0.0f, 0.25f, 0.5f, 1.0f}) {
        GlimraContext c = HitAt(render, p, time);
        const Vector object = bridge.shadeInst.GetObjectHitPoint(c);
        const Vector atTime = bridge.shadeInst.WorldToObjectPointAtTime(c, p.ToFloat());
        EXPECT_NEAR(atTime.x, object.x, 1e-6f) << time;
        EXPECT_NEAR(atTime.y, object.y, 1e-6f) << time;
        EXPECT_NEAR(atTime.z, object.z, 1e-6f) << time;
        const Vector back = bridge.shadeInst.ObjectToWorldPoint(object);
        EXPECT_NEAR(back.x, 4.25f, 1e-5f);
        EXPECT_NEAR(back.y, -1.5f, 1e-5f);
    }
}

TEST(ShadeInst, ASingularTransformIsRefusedAndLogged)
{
    CGlimraBridge::Bridge bridge;
    // A valid transform goes in first, so there is a known inverse, a scale of 0.5, to find again
    // after the refusal.
    ASSERT_TRUE(bridge.shadeInst.SetTransform(
        Transform(GlimraUtils::Matrix(Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2)), Vector(0, 0, 0))));
    LogCapture log;
    // The second axis is twice the first, so the determinant is 0 and no inverse exists. The call
    // returns false and must leave the stored inverse as it was.
    EXPECT_FALSE(bridge.shadeInst.SetTransform(
        Transform(GlimraUtils::Matrix(Vector(1, 0, 0), Vector(2, 0, 0), Vector(0, 0, 1)), Vector(0, 0, 0))));
    EXPECT_EQ(bridge.shadeInst.WorldToObject().matrix.axis[0].x, 0.5f);
    EXPECT_NE(log.Text().find("singular"), std::string::npos);
}

TEST(ShadeInst, InterfacePartsAnswerTheirIdsAndNothingElse)
{
    CGlimraBridge::Bridge bridge;
    PluginBase& instance = bridge.shadeInst;
    for (GlimraUtils::InterfaceId id :
         {GlimraUtils::InterfaceIds::kDefaultShadeInstance, GlimraUtils::InterfaceIds::kObjectShadeInstance,
          GlimraUtils::InterfaceIds::kReferencedSurface}) {
        PluginInterface* part = instance.getInterface(id);
        ASSERT_NE(part, nullptr) << id;
        EXPECT_EQ(part->getInterfaceID(), id);
        // A part has to lead back to the very object it was asked from, since a caller holding
        // only the part reaches the plugin this way.
        EXPECT_EQ(part->getPlugin(), &instance);
    }
    EXPECT_STREQ(instance.getInterface(GlimraUtils::InterfaceIds::kReferencedSurface)->getInterfaceName(),
                 "EXT_REFERENCED_SURFACE");
    // An id the instance does not implement gets null, not some default part.
    EXPECT_EQ(instance.getInterface(GlimraUtils::InterfaceIds::kLight), nullptr);
}

TEST(ShadeInst, TheReferencePointWithoutDisplacementIsTheHitPoint)
{
    Render render;
    CGlimraBridge::Bridge bridge;
    MakeReady(bridge, IntPoint(4, 4, 4));
    GlimraContext c = HitAt(render, DVector(1.1, 2.2, 3.3), 0.0f);
    const Vector p = bridge.shadeInst.GetReferencePoint(c);
    // 1.1 has no exact float, so the expected value is narrowed from double in the same way as the
    // hit point.
    EXPECT_EQ(p.x, float(1.1));
    EXPECT_EQ(p.z, float(3.3));
    bridge.lightQuery.surfaceDisplacement = 0.5f;
    const Vector moved = bridge.shadeInst.GetReferencePoint(c);
    EXPECT_FLOAT_EQ(moved.z, float(3.3) - 0.5f);  // back along the unit normal
}

TEST(ShadeInst, TheHitVelocityIsTheMediumsMotionInWorldUnits)
{
    Render render;
    MovingBridge bridge;
    MakeReady(bridge, IntPoint(4, 4, 4));
    // Cells of half a world unit: world to grid doubles.
    ASSERT_TRUE(bridge.SetTransforms(
        Transform(GlimraUtils::Matrix(Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2)), Vector(0, 0, 0)),
        nullptr));
    GlimraContext c = HitAt(render, DVector(1, 1, 1), 0.0f);
    const Vector v = bridge.shadeInst.GetHitVelocity(c);
    // One cell per frame, divided by the 2 cells in a world unit, is 0.5 units per frame.
    EXPECT_FLOAT_EQ(v.x, 0.5f);
    EXPECT_EQ(v.y, 0.0f);
    // With this set, the velocity is taken from the hit's cached record and no longer from
    // GetCellMotion, so the hand-made hit yields zero.
    bridge.lightQuery.marchVelocity = 1;
    EXPECT_EQ(bridge.shadeInst.GetHitVelocity(c).x, 0.0f) << "no cached record, no velocity";
}

}  // namespace
}  // namespace bridgetest

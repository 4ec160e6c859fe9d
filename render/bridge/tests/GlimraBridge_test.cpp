// The bridge object: its world box, the box split, its interface parts, its
// random streams and the geometry registration.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "foundation/Random.h"
#include "render/bridge/tests/BridgeTestSupport.h"

namespace bridgetest {
namespace {

using CGlimraBridge::Bridge;

TEST(BridgeBounds, ARotatedGridGetsTheBoxOfAllEightCorners)
{
    Bridge bridge;
    MakeReady(bridge, IntPoint(10, 10, 10));
    const float c = std::cos(0.78539816f), s = std::sin(0.78539816f);
    // World to grid is the inverse rotation: the grid turns 45 degrees about z.
    GlimraUtils::Transform toGrid(GlimraUtils::Matrix(Vector(c, -s, 0), Vector(s, c, 0), Vector(0, 0, 1)),
                                  Vector(0, 0, 0));
    ASSERT_TRUE(bridge.SetTransforms(toGrid, nullptr));
    // The box is brought up to date only after the transform is set, since getBox is read right
    // afterwards.
    bridge.UpdateBounds();
    float box[6];
    bridge.getBox(box);
    // With h = 7.07, the corner (10, 0) lands on (h, h), (0, 10) on (-h, h) and (10, 10) on (0,
    // 2h). Two opposite corners alone would miss the extent in x.
    const float h = 10.0f * c;
    const float expected[6] = {-h, 0.0f, 0.0f, h, 2.0f * h, 10.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(box[i], expected[i], 1e-4f) << i;
}

TEST(BridgeBounds, SplitBoxMovesOnlyTheTwoFacesOfTheAxis)
{
    Bridge bridge;
    MakeReady(bridge, IntPoint(4, 6, 8));
    bridge.UpdateBounds();
    float box[6], lower[6], upper[6];
    bridge.getBox(box);
    // A box stores its three minima and then its three maxima. Splitting axis 1 at 2.5 therefore
    // changes entry 4, the lower part's top, and entry 1, the upper part's bottom.
    bridge.splitBox(1, 2.5f, lower, upper);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(lower[i], i == 4 ? 2.5f : box[i]) << i;
        EXPECT_EQ(upper[i], i == 1 ? 2.5f : box[i]) << i;
    }
}

// The flag is looked at on each query, so the same bridge answers null first and then the part
// once the bit is set. The part names the bridge as its plugin.
TEST(BridgeParts, TheBSDFPartIsOfferedOnlyWhileTheVolumeScatters)
{
    Bridge bridge;
    GlimraUtils::Shadeable& shadeable = bridge;
    bridge.flags &= ~uint32_t(VolumeShader::diffuseOn);
    EXPECT_EQ(shadeable.getInterface(GlimraUtils::InterfaceIds::kBSDF), nullptr);
    bridge.flags |= VolumeShader::diffuseOn;
    PluginInterface* part = shadeable.getInterface(GlimraUtils::InterfaceIds::kBSDF);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getInterfaceID(), GlimraUtils::InterfaceIds::kBSDF);
    EXPECT_STREQ(part->getInterfaceName(), "EXT_BSDF");
    EXPECT_EQ(part->getPlugin(), static_cast<PluginBase*>(&shadeable));
    EXPECT_STREQ(shadeable.getName(), "KindralisGeom");
    EXPECT_EQ(bridge.getPrimitiveTypeId(), 0x4F5A2931u);
}

// Each seed must follow from its index alone, and the set's size shows that no two streams share
// one.
TEST(BridgeRandom, EveryRenderThreadHasItsOwnStream)
{
    Bridge bridge;
    std::set<uint32_t> seeds;
    for (int i = 0; i < Bridge::kRandomStates; ++i) {
        uint32_t expected;
        SeedFromIndex(expected, uint32_t(i));
        EXPECT_EQ(bridge.RandomStateSeed(i), expected);
        seeds.insert(bridge.RandomStateSeed(i));
    }
    EXPECT_EQ(seeds.size(), size_t(Bridge::kRandomStates));
}

// The event only registers the geometry; JoinRegistered then brings the one primitive in and
// LeaveAll takes it out. Indices count from 0, so the second one is 1.
TEST(BridgeEvents, GeometryRegistrationJoinsTheRayCasterUnderTheSecondIndex)
{
    Render render;
    Bridge bridge;
    MakeReady(bridge, IntPoint(2, 2, 2));
    bridge.UpdateBounds();
    bridge.OnRenderEvent(CGlimraBridge::kGeometryRegistration, &render.core);
    EXPECT_EQ(bridge.geomGenerator.registrationIndex, 1);
    render.core.getRayCaster().JoinRegistered();
    EXPECT_EQ(render.core.getRayCaster().PrimitiveCount(), 1);
    EXPECT_EQ(bridge.generator, static_cast<GlimraUtils::GeometryGenerator*>(&bridge.geomGenerator));
    render.core.getRayCaster().LeaveAll();
    EXPECT_EQ(render.core.getRayCaster().PrimitiveCount(), 0);
}

}  // namespace
}  // namespace bridgetest

// The opacity-march mode: a hit where the ray's transmittance falls to a
// random threshold, cached under the pixel for camera rays.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/bridge/tests/BridgeTestSupport.h"

namespace bridgetest {
namespace {

using CGlimraBridge::Bridge;

// Both tests march a 10 x 10 x 10 grid of uniform density, so the transmittance at the hit has a
// closed form to compare with the threshold in the cached record.
class OpacityMarch : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeReady(bridge, IntPoint(10, 10, 10), VolumeShader::opacityMarchMode);
        // One value per cell, 10 * 10 * 10. The bridge gets a bare pointer to this vector, so it
        // must not be resized while the bridge still reads it.
        density.assign(1000, 1.0f);
        bridge.smokeDensity = -0.5f;
        bridge.samplerMode = kLinearSampler;
        bridge.channels.slot[kTransparencySlot] = density.data();
        // Render begin allocates the hit caches. Without it the march has nowhere to store its
        // record and the fetches in the tests come back empty.
        bridge.OnRenderEvent(CGlimraBridge::kRenderBegin, &render.core);
    }

    Render render;
    Bridge bridge;
    std::vector<float> density;
};

TEST_F(OpacityMarch, StopsWhereTheTransmittanceFallsToTheThreshold)
{
    GlimraContext c = render.Context(0, 3);
    c.rayTypeBits = GlimraUtils::RayType::kShadow;
    RSRay ray = Ray(DVector(5, 5, -5), Vector(0, 0, 1), &c);
    ASSERT_EQ(bridge.IntersectOpacity(ray, 0, c.cacheStamp), CGlimraBridge::kVolumeHit);
    CGlimraBridge::RayRecord r;
    ASSERT_EQ(bridge.FetchCachedRayData(0, c, r, c.cacheStamp), 1);
    const float u = r.illum.threshold;
    // exp(-0.5 depth) = u, give or take the last step.
    const double depth = ray.hitDistance - 5.0;
    // The ray starts at z = -5, so its first 5 units are empty: a threshold of 0.5 gives depth ln
    // 2 / 0.5 = 1.386 and a hit near 6.386. The slope of exp(-0.5 depth) is -0.5 u, hence the
    // tolerance of one step times 0.5 u.
    EXPECT_NEAR(std::exp(-0.5 * depth), u, 0.5 * bridge.stepSize * u + 1e-3) << u;
    EXPECT_EQ(ray.hitPrimitive, static_cast<GlimraUtils::GenericPrimitive*>(&bridge));
}

TEST_F(OpacityMarch, EachRenderThreadDrawsItsOwnThresholds)
{
    std::vector<float> first, second;
    for (int thread : {0, 1}) {
        // A new core and bridge per pass, with the same stamp and ray, leave the thread index as
        // the only difference between the two draws.
        Render two(2);
        Bridge fresh;
        MakeReady(fresh, IntPoint(10, 10, 10), VolumeShader::opacityMarchMode);
        fresh.smokeDensity = -0.5f;
        fresh.channels.slot[kTransparencySlot] = density.data();
        fresh.OnRenderEvent(CGlimraBridge::kRenderBegin, &two.core);
        GlimraContext c = two.Context(thread, 9);
        RSRay ray = Ray(DVector(5, 5, -5), Vector(0, 0, 1), &c);
        fresh.IntersectOpacity(ray, 0, c.cacheStamp);
        CGlimraBridge::RayRecord r;
        ASSERT_EQ(fresh.FetchCachedRayData(0, c, r, c.cacheStamp), 1);
        (thread == 0 ? first : second).push_back(r.illum.threshold);
    }
    EXPECT_NE(first[0], second[0]);
}

TEST(PixelKeys, DoNotCollideForWideOrTallImages)
{
    Render render;
    GlimraContext a = render.Context(), b = render.Context();
    // Pixels (10000, 0) and (0, 1) would share a key built as y * 10000 + x.
    a.screenX = 10000.5;
    a.screenY = 0.5;
    b.screenX = 0.5;
    b.screenY = 1.5;
    EXPECT_NE(Bridge::PixelKey(a), Bridge::PixelKey(b));
    a.screenY = 300000.5;
    b.screenY = 300001.5;
    a.screenX = b.screenX = 7.5;
    EXPECT_NE(Bridge::PixelKey(a), Bridge::PixelKey(b));
    EXPECT_NE(Bridge::PixelKey(a), uint64_t(0));
    // The stamps are 32 bits wide, so a key above UINT32_MAX cannot equal one of them.
    EXPECT_GT(Bridge::PixelKey(a), uint64_t(UINT32_MAX)) << "pixel keys stay apart from the renderer's stamps";
}

}  // namespace
}  // namespace bridgetest

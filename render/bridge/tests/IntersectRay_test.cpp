// Volume-mode intersection of the bridge: entering the grid box, the first
// segment, continuations from the hit cache, and frame begin.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "render/bridge/tests/BridgeTestSupport.h"

namespace bridgetest {
namespace {

using CGlimraBridge::kFrameBegin;
using CGlimraBridge::kNoHit;
using CGlimraBridge::kRenderBegin;
using CGlimraBridge::kVolumeHit;
using CGlimraBridge::RayRecord;

// A [0, 10]^3 grid under the identity, jitter off, stepping s = 0.5.
class BoxVolume : public ::testing::Test {
protected:
    // Render begin sizes the hit caches to the core's threads, and frame begin then drops the old
    // stamps, so a test starts with nothing cached.
    void SetUp() override
    {
        MakeReady(bridge, IntPoint(10, 10, 10));
        bridge.renderCore = &render.core;
        bridge.OnRenderEvent(kRenderBegin, &render.core);
        bridge.OnRenderEvent(kFrameBegin, &render.core);
    }

    int32_t Intersect(RSRay& ray) { return bridge.IntersectOne(ray); }

    // Copies out the record stored under the context's stamp. A failed lookup is reported but
    // still returns a default record, not null: gtest's ASSERT macros need a void function, so
    // EXPECT is used here.
    std::unique_ptr<RayRecord> Cached(const GlimraContext& c)
    {
        auto r = std::make_unique<RayRecord>();
        EXPECT_EQ(bridge.FetchCachedRayData(int32_t(c.bunchLaneIndex), c, *r, c.cacheStamp), 1);
        return r;
    }

    Render render;
    SteppingBridge bridge;
};

TEST_F(BoxVolume, TheFirstSegmentIsAHitEvenWhenTransparent)
{
    GlimraContext c = render.Context();
    RSRay ray = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &c);
    ASSERT_EQ(Intersect(ray), kVolumeHit);
    // The ray meets the box at distance 5 and the first segment ends one step later, at 5.5. The
    // opacity is zero, so the hit comes from the segment itself and not from anything absorbed in
    // it.
    EXPECT_DOUBLE_EQ(ray.hitDistance, 5.0 + bridge.step);
    EXPECT_EQ(ray.hitPrimitive, static_cast<GlimraUtils::GenericPrimitive*>(&bridge));
    EXPECT_EQ(ray.secondHitPrimitive, ray.hitPrimitive);
    EXPECT_EQ(bridge.opacity.Sum(), 0.0f);
}

TEST_F(BoxVolume, ARayEndingBeforeTheBoxMissesAndIsLeftAlone)
{
    GlimraContext c = render.Context();
    // The ray ends at 4, one unit short of the box entry at 5.
    RSRay ray = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &c, 0.0, 4.0);
    RSRay before = ray;
    EXPECT_EQ(Intersect(ray), kNoHit);
    // Comparing the whole struct catches any field written on the way to a miss, not just the hit
    // distance.
    EXPECT_EQ(std::memcmp(&ray, &before, sizeof ray), 0);
    EXPECT_EQ(bridge.steps, 0);
}

// A ray through the edge x = 10, y = 0 of the box: near and far meet at 5.
// Within a relative 9.5e-7 it still enters (the bridge marches it), beyond
// that it misses.
TEST_F(BoxVolume, ARayGrazingAFaceEnters)
{
    struct Case {
        double offset;
        bool enters;
    };
    uint32_t stamp = 1;
    // The ray reaches y = 0 at distance 5 and x = 10 at 5 - offset, so the far end lies before the
    // near one by offset / 5 in relative terms: 2.5e-6 gives 5e-7, within the tolerance, and 1e-5
    // gives 2e-6, beyond it.
    for (const Case& k : {Case{0.0, true}, Case{2.5e-6, true}, Case{1e-5, false}}) {
        // A new stamp per case keeps the record of the previous case from answering the fetch
        // below.
        GlimraContext c = render.Context(0, ++stamp);
        RSRay ray = Ray(DVector(5 + k.offset, -5, 5), Vector(1, 1, 0), &c);
        const int before = bridge.steps;
        bridge.IntersectOne(ray);
        RayRecord r;
        EXPECT_EQ(bridge.steps > before, k.enters) << k.offset;
        EXPECT_EQ(bridge.FetchCachedRayData(0, c, r, c.cacheStamp), k.enters ? 1 : 0) << k.offset;
    }
}

// Plays the renderer's part: after a hit the same ray is cast again with the same stamp, starting
// at the last hit distance. The hits fall at 5.5, 6, 6.5, 7 and 7.5, and the cached record counts
// the segments from 0.
TEST_F(BoxVolume, ContinuationsResumeTheCachedMarch)
{
    bridge.opacity = Color(0.1f, 0.1f, 0.1f);
    GlimraContext c = render.Context(0, 7);
    RSRay ray = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &c);
    double last = 0.0;
    for (int segment = 0; segment < 5; ++segment) {
        ASSERT_EQ(Intersect(ray), kVolumeHit) << segment;
        EXPECT_EQ(Cached(c)->segment, segment);
        EXPECT_EQ(Cached(c)->illum.seed, uint32_t(segment));
        EXPECT_GT(ray.hitDistance, last);
        EXPECT_NEAR(ray.hitDistance, 5.0 + bridge.step * (segment + 1), 1e-9);
        last = ray.hitDistance;
        // The new tMin is what moves the march on. The origin stays put, so distances are still
        // measured from x = -5.
        ray = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &c, last);
    }
    EXPECT_EQ(bridge.firstSteps, 1) << "a continuation marched again from the box entry";
    // The transmittance is the product of the segments' complements.
    EXPECT_NEAR(Cached(c)->illum.transmittance.r, std::pow(0.9, 4), 1e-6);
}

TEST_F(BoxVolume, ContinuationsStopAtTheBoxExit)
{
    bridge.opacity = Color(0.1f, 0.1f, 0.1f);
    bridge.step = 3.0f;
    GlimraContext c = render.Context(0, 9);
    RSRay ray = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &c);
    int hits = 0;
    // The limit of 10 only keeps a march that fails to end from hanging the test. The loop
    // normally stops on the miss that follows the fourth hit.
    while (Intersect(ray) == kVolumeHit && hits < 10) {
        ++hits;
        ray = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &c, ray.hitDistance);
    }
    // 8, 11, 14 and 15: the step cut short at the box exit shows what it
    // holds, and the march ends there.
    EXPECT_EQ(hits, 4);
    // This is the ray that missed. Its tMin is the distance of the last hit, which is the box
    // exit.
    EXPECT_DOUBLE_EQ(ray.tMin, 15.0);
}

TEST_F(BoxVolume, AFrameBeginInvalidatesTheStamps)
{
    GlimraContext c = render.Context(0, 11);
    RSRay ray = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &c);
    ASSERT_EQ(Intersect(ray), kVolumeHit);
    RayRecord r;
    ASSERT_EQ(bridge.FetchCachedRayData(0, c, r, c.cacheStamp), 1);
    bridge.OnRenderEvent(kFrameBegin, &render.core);
    EXPECT_EQ(bridge.FetchCachedRayData(0, c, r, c.cacheStamp), 0);
    // Same stamp, and a start inside the box like any continuation, but with its record gone the
    // ray has to begin a new march. The count of first steps therefore goes to 2.
    RSRay again = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &c, ray.hitDistance);
    EXPECT_EQ(Intersect(again), kVolumeHit);
    EXPECT_EQ(bridge.firstSteps, 2);
}

TEST_F(BoxVolume, AStampOfAnotherRayDoesNotMatch)
{
    GlimraContext c = render.Context(0, 21);
    RSRay ray = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &c);
    ASSERT_EQ(Intersect(ray), kVolumeHit);
    GlimraContext other = render.Context(0, 22);
    RayRecord r;
    EXPECT_EQ(bridge.FetchCachedRayData(0, other, r, other.cacheStamp), 0);
    // Stamp 0 means an empty entry, so it must not match even on a lane that holds a record.
    EXPECT_EQ(bridge.FetchCachedRayData(0, c, r, 0), 0) << "stamp 0 matched";
}

TEST_F(BoxVolume, AShadowRayWantsNoColour)
{
    GlimraContext c = render.Context(0, 31);
    c.rayTypeBits = GlimraUtils::RayType::kShadow;
    RSRay ray = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &c);
    ASSERT_EQ(Intersect(ray), kVolumeHit);
    EXPECT_FALSE(Cached(c)->march.Has(CGlimraBridge::RayData::kColorWanted));
}

TEST_F(BoxVolume, NothingIsHitBeforeTheVolumeIsReady)
{
    // The ray below is the one that hits in the first test, so only the freed volume can explain
    // the miss.
    bridge.FreeVolume();
    GlimraContext c = render.Context();
    RSRay ray = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &c);
    EXPECT_EQ(Intersect(ray), kNoHit);
}

// More threads at frame begin than at render begin: every thread gets a
// cache, and threads beyond the caches store and find nothing.
TEST(HitCaches, GrowWithTheThreadCountAtFrameBegin)
{
    // The caches are sized for two threads first, so that the frame begin with six has to grow
    // them.
    Render few(2);
    SteppingBridge bridge;
    MakeReady(bridge, IntPoint(10, 10, 10));
    bridge.OnRenderEvent(kRenderBegin, &few.core);
    EXPECT_EQ(bridge.CacheSet(0).Count(), 2);
    Render many(6);
    bridge.OnRenderEvent(kFrameBegin, &many.core);
    for (int s = 0; s < CGlimraBridge::Bridge::kLaneSets; ++s)
        ASSERT_EQ(bridge.CacheSet(s).Count(), 6);
    EXPECT_GE(bridge.BrdfPoolCount(), 6);
    // Thread 5 is the last of the six and lies beyond the two caches made at render begin, so this
    // store and fetch work only if the growth reached it.
    GlimraContext c = many.Context(5, 3);
    RSRay ray = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &c);
    ASSERT_EQ(bridge.IntersectOne(ray), kVolumeHit);
    RayRecord r;
    EXPECT_EQ(bridge.FetchCachedRayData(0, c, r, c.cacheStamp), 1);

    // A context of a thread the caches do not know: a miss, no store.
    GlimraContext stray = c;
    // The copy keeps the stamp under which thread 5 has just stored a record. Finding nothing
    // shows that the lookup goes through the thread and does not fall back on another thread's
    // cache. The intersection itself still reports its hit.
    stray.threadData = nullptr;
    RSRay strayRay = Ray(DVector(-5, 5, 5), Vector(1, 0, 0), &stray);
    EXPECT_EQ(bridge.IntersectOne(strayRay), kVolumeHit);
    EXPECT_EQ(bridge.FetchCachedRayData(0, stray, r, stray.cacheStamp), 0);
}

TEST(HitCaches, FrameBeginOnAnEmptySetAllocatesIt)
{
    Render render(3);
    SteppingBridge bridge;
    // No render begin and no volume here: frame begin alone must allocate the caches, and render
    // end must release them.
    bridge.OnRenderEvent(kFrameBegin, &render.core);
    EXPECT_TRUE(bridge.CacheSet(63).Allocated());
    EXPECT_EQ(bridge.CacheSet(63).Count(), 3);
    bridge.OnRenderEvent(CGlimraBridge::kRenderEnd, &render.core);
    EXPECT_FALSE(bridge.CacheSet(63).Allocated());
}

TEST(HitCaches, EntriesBetweenTheOldCountAndTheIndexAreEmpty)
{
    CGlimraBridge::HitCache cache;
    RayRecord r;
    r.segment = 4;
    // Storing at index 40 grows the empty cache to index + 1 = 41 entries. The 40 skipped ones
    // must read as empty, even for stamp 0, which a freshly cleared entry could otherwise match.
    ASSERT_TRUE(cache.Store(40, 5, r));
    EXPECT_EQ(cache.Count(), 41);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(cache.Find(i, 0), nullptr);
    ASSERT_NE(cache.Find(40, 5), nullptr);
    EXPECT_EQ(cache.Find(40, 5)->segment, 4);
    // Indices just past the end and below zero return null and do not grow the cache.
    EXPECT_EQ(cache.Find(41, 5), nullptr);
    EXPECT_EQ(cache.Find(-1, 5), nullptr);
}

}  // namespace
}  // namespace bridgetest

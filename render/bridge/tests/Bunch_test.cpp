// Bunches of 64 rays against single rays: the per-lane path, the
// local-context fallback and IntersectOne with FillHitRecord agree.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/glimra/sdk/ThreadData.h"
#include "render/bridge/tests/BridgeTestSupport.h"

namespace bridgetest {
namespace {

using GlimraUtils::RayBunch;
using GlimraUtils::RayBunchHits;
constexpr int kLanes = RayBunch::kLanes;

struct Lane {
    Vector origin, dir;
};

// 64 rays from points exact in float towards the middle of a 16^3 grid.
std::vector<Lane> RandomLanes(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Lane> lanes;
    for (int i = 0; i < kLanes; ++i) {
        Vector away(u(rng), u(rng), u(rng));
        away = away * (1.0f / away.Length());
        // The origins lie 20 from the grid's middle and so outside it, as its farthest corner is
        // only about 14.7 away. Each ray aims at most 2 per axis off the middle.
        const Vector origin = Vector(7.5f, 7.5f, 7.5f) + away * 20.0f;
        Vector dir = Vector(7.5f, 7.5f, 7.5f) + Vector(u(rng), u(rng), u(rng)) * 2.0f - origin;
        lanes.push_back(Lane{origin, dir * (1.0f / dir.Length())});
    }
    return lanes;
}

// Sends the same 64 lanes through the bridge as one bunch and as single rays, then compares the
// hits. A test prepares the volume first, calls Begin next and only then ExpectAgreement; the
// fixed seed keeps the lanes the same in each run.
class Bunches : public ::testing::Test {
protected:
    void SetUp() override
    {
        bridge.renderCore = &render.core;
        lanes = RandomLanes(11);
    }

    // The render must begin before its first frame does. Calling this again between two
    // comparisons starts the second from a new render.
    void Begin()
    {
        bridge.OnRenderEvent(CGlimraBridge::kRenderBegin, &render.core);
        bridge.OnRenderEvent(CGlimraBridge::kFrameBegin, &render.core);
    }

    // Intersects the lanes as one bunch (per-lane contexts or not) and
    // fills their hit rows.
    void Bunch(bool perLane, RayBunch& rays, RayBunchHits& hits)
    {
        GlimraUtils::ThreadData& thread = *render.core.getThreadData(0);
        double tStart[kLanes], tEnd[kLanes];
        uint8_t active[kLanes];
        rays.threadIndex = 0;
        hits.Clear();
        for (int i = 0; i < kLanes; ++i) {
            GlimraContext& c = thread.laneContexts[i];
            // Stamps run from 1000 to 1063 here and from 5000 to 5063 in Single, so a bunch ray
            // and its single twin never share one.
            c = render.Context(0, uint32_t(1000 + i));
            // The lane context's own set index tells the paths apart.
            c.bunchLaneIndex = uint32_t(perLane ? (i + 1) % kLanes : i);
            c.setRay(DVector(lanes[i].origin), lanes[i].dir, 0.0, 1e18);
            rays.originX[i] = lanes[i].origin.x;
            rays.originY[i] = lanes[i].origin.y;
            rays.originZ[i] = lanes[i].origin.z;
            rays.dirX[i] = lanes[i].dir.x;
            rays.dirY[i] = lanes[i].dir.y;
            rays.dirZ[i] = lanes[i].dir.z;
            rays.time[i] = 0.0f;
            rays.flags[i] = c.rayTypeBits;
            rays.lastHit[i] = nullptr;
            rays.stamp[i] = int32_t(c.cacheStamp);
            rays.entryIndex[i] = 0;
            tStart[i] = 0.0;
            tEnd[i] = 1e18;
            // The active list names every lane in order, so row i of the hits belongs to lane i.
            active[i] = uint8_t(i);
        }
        // This count picks the path under test: kLanes offers the lane contexts, while 0 leaves
        // the bridge to its local-context fallback. It goes back to 0 after the bunch so that the
        // single rays are not affected.
        thread.activeLanes = perLane ? kLanes : 0;
        bridge.IntersectBunch(rays, hits, tStart, tEnd, active, kLanes);
        // Runs after the intersection because it completes the rows of the hits found there.
        bridge.geomGenerator.fillBunchHits(rays, hits, active, kLanes);
        thread.activeLanes = 0;
    }

    // The same lanes one by one.
    void Single(std::vector<double>& distances, std::vector<Vector>& normals)
    {
        for (int i = 0; i < kLanes; ++i) {
            GlimraContext c = render.Context(0, uint32_t(5000 + i));
            c.bunchLaneIndex = uint32_t(i);
            RSRay ray = Ray(DVector(lanes[i].origin), lanes[i].dir, &c);
            if (bridge.IntersectOne(ray) == CGlimraBridge::kNoHit) {
                // A miss still adds an entry, with distance -1 and a zero normal, so both vectors
                // stay indexed by lane.
                distances.push_back(-1.0);
                normals.push_back(Vector(0, 0, 0));
                continue;
            }
            GlimraUtils::IntersectionData record;
            bridge.geomGenerator.fillHitRecord(ray, record);
            distances.push_back(ray.hitDistance);
            normals.push_back(record.normal);
        }
    }

    // Needs Begin to have run. The single rays give the reference values and the bunch is held
    // against them lane by lane.
    void ExpectAgreement(bool perLane)
    {
        std::vector<double> distances;
        std::vector<Vector> normals;
        Single(distances, normals);
        RayBunch rays;
        RayBunchHits hits;
        Bunch(perLane, rays, hits);
        int hit = 0;
        for (int i = 0; i < kLanes; ++i) {
            // Hit or miss must agree before anything else is compared; a reference distance of -1
            // stands for a miss and so matches code 0.
            ASSERT_EQ(hits.code[i] != 0, distances[size_t(i)] >= 0.0) << i;
            if (!hits.code[i])
                continue;
            ++hit;
            // Distances are compared exactly: both paths have to reach the same double, not merely
            // a close one.
            EXPECT_EQ(hits.distance[i], distances[size_t(i)]) << i;
            EXPECT_EQ(hits.primitive[i], static_cast<GlimraUtils::GenericPrimitive*>(&bridge));
            // The reported index shows which context was used: lane 5 gives 6 from its lane
            // context and 5 from the fallback, and lane 63 wraps to 0.
            EXPECT_EQ(hits.setIndex[i], uint32_t(perLane ? (i + 1) % kLanes : i));
            // The bunch row holds a normal of any length, so it is scaled to unit length before it
            // meets the one from the hit record.
            const Vector n = hits.normalA[i] * (1.0f / hits.normalA[i].Length());
            EXPECT_NEAR(n.x, normals[size_t(i)].x, 1e-6f) << i;
            EXPECT_NEAR(n.y, normals[size_t(i)].y, 1e-6f) << i;
            EXPECT_NEAR(n.z, normals[size_t(i)].z, 1e-6f) << i;
            const Vector expected = lanes[size_t(i)].origin + lanes[size_t(i)].dir * float(hits.distance[i]);
            EXPECT_NEAR(hits.hitPoint[i].x, expected.x, 1e-4f) << i;
        }
        // Without this the test would also pass if every lane missed; at least 33 must hit.
        EXPECT_GT(hit, kLanes / 2);
    }

    Render render;
    SteppingBridge bridge;
    std::vector<Lane> lanes;
};

TEST_F(Bunches, VolumeModeLanesAgreeWithSingleRays)
{
    MakeReady(bridge, IntPoint(16, 16, 16));
    bridge.step = 0.37f;
    Begin();
    ExpectAgreement(true);
    Begin();
    ExpectAgreement(false);
}

TEST_F(Bunches, SurfaceModeLanesAgreeWithSingleRays)
{
    // The ball has radius 3 about the middle while rays aim up to 2 off it per axis, so lanes near
    // the corners of that range may miss.
    std::vector<float> field = BallField(IntPoint(16, 16, 16), Vector(7.5f, 7.5f, 7.5f), 3.0f);
    MakeReady(bridge, IntPoint(16, 16, 16), VolumeShader::solidMode);
    bridge.samplerMode = kLinearSampler;
    bridge.channels.slot[kSurfaceSlot] = field.data();
    Begin();
    ExpectAgreement(false);
}

TEST_F(Bunches, AnEmptyLaneListWritesNothing)
{
    MakeReady(bridge, IntPoint(16, 16, 16));
    Begin();
    RayBunch rays;
    rays.threadIndex = 0;
    RayBunchHits hits;
    hits.Clear();
    // The value 7 marks the rows: any write by the call below would replace it.
    for (Vector& n : hits.normalA)
        n = Vector(7, 7, 7);
    bridge.geomGenerator.fillBunchHits(rays, hits, nullptr, 0);
    for (const Vector& n : hits.normalA)
        EXPECT_EQ(n.x, 7.0f);
}

TEST_F(Bunches, AHitMissingFromTheCacheFacesBackAlongTheRay)
{
    MakeReady(bridge, IntPoint(16, 16, 16));
    Begin();
    GlimraContext c = render.Context(0, 77);
    RSRay ray = Ray(DVector(-5, 5, 5), Vector(0, 0.6f, 0.8f), &c);
    // No intersection runs for this context, so the hit is set by hand and no cached normal
    // exists. The record must fall back to the reversed direction (0, -0.6, -0.8), and its point
    // lies at z = 5 + 0.8 * 3 = 7.4.
    ray.hitDistance = 3.0;
    ray.hitPrimitive = &bridge;
    GlimraUtils::IntersectionData record;
    bridge.geomGenerator.fillHitRecord(ray, record);
    EXPECT_FLOAT_EQ(record.normal.y, -0.6f);
    EXPECT_FLOAT_EQ(record.surfaceNormal.z, -0.8f);
    EXPECT_EQ(record.shadeable, static_cast<GlimraUtils::Shadeable*>(&bridge));
    EXPECT_EQ(record.shadeInstance, static_cast<PluginBase*>(&bridge.shadeInst));
    EXPECT_DOUBLE_EQ(record.hitPoint.z, 5.0 + 0.8f * 3.0f);
}

}  // namespace
}  // namespace bridgetest

/*
 * Intersects the active lanes of a ray bunch with the volume, one after another, and writes each
 * hit back to its lane. A lane becomes a single ray with a context, either the renderer's own lane
 * context or one local context refilled from the bunch, and goes to IntersectOpacity or
 * IntersectRay. Which kind of context is used also decides the cache set, the key and the stamp
 * reported.
 */
#include <algorithm>

#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/ThreadData.h"
#include "render/bridge/GlimraBridge.h"

using GlimraUtils::DVector;
using GlimraUtils::GlimraContext;
using GlimraUtils::RayBunch;
using GlimraUtils::RayBunchHits;
using GlimraUtils::RSRay;
using GlimraUtils::Vector;

namespace CGlimraBridge {

namespace {

// A surface hit is not found again by the ray continuing from it.
constexpr double kSurfaceRestart = 1e-5;

// The lane contexts the renderer keeps for the bunch, when it has all 64.
GlimraContext** LaneContexts(GlimraUtils::GlimraCore* core, int32_t threadIndex, GlimraContext** out)
{
    if (!core)
        return nullptr;
    auto* lanes = dynamic_cast<GlimraUtils::BunchLaneContexts*>(
        core->getInterface(GlimraUtils::InterfaceIds::kBunchLaneContexts));
    if (!lanes)
        return nullptr;
    return lanes->fillLaneContexts(out, 0, RayBunch::kLanes, threadIndex) == RayBunch::kLanes ? out : nullptr;
}

// The result widens to double again at the call, so the origin keeps only float precision.
float ToFloatPrecision(double v) { return float(v); }

}  // namespace

bool Bridge::IntersectBunch(const RayBunch& rays, RayBunchHits& hits, const double* tStart, const double* tEnd,
                            const uint8_t* active, int32_t count)
{
    GlimraContext* laneStorage[RayBunch::kLanes];
    GlimraContext** lanes =
        Has(solidMode) ? nullptr : LaneContexts(renderCore, rays.threadIndex, laneStorage);
    GlimraContext local;
    if (!lanes)
        local.init(renderCore ? renderCore->getThreadData(rays.threadIndex) : nullptr, renderCore);
    const bool opacityRoutine = !Has(solidMode) && Has(opacityMarchMode);
    bool any = false;
    for (int32_t k = 0; k < count; ++k) {
        const int lane = active[k];
        GlimraContext& context = lanes ? *lanes[lane] : local;
        if (!lanes) {
            // One local context serves all lanes in turn, so these fields are set anew for each.
            context.rayTypeBits = rays.flags[lane];
            context.cacheEntryIndex = rays.entryIndex[lane];
            context.cacheStamp = uint32_t(rays.stamp[lane]);
            context.rayTime = rays.time[lane];
            context.hit.primitive = rays.lastHit[lane];
        }
        RSRay ray;
        ray.origin = DVector(ToFloatPrecision(rays.originX[lane]), ToFloatPrecision(rays.originY[lane]),
                             ToFloatPrecision(rays.originZ[lane]));
        ray.dir = rays.Dir(lane);
        ray.PrepareSlabs();
        ray.tMin = tStart[lane];
        // Volume rays are not moved, because IntersectVolumeCached compares the stored march
        // position with tMin. A solid ray restarting at 2.0 begins at 2.00001.
        if (rays.lastHit[lane] == static_cast<GlimraUtils::GenericPrimitive*>(this) && Has(solidMode))
            ray.tMin += kSurfaceRestart;
        ray.tMax = tEnd[k];
        // The nearest distance found so far bounds the search, so a farther hit cannot replace it.
        ray.hitDistance = hits.distance[lane];
        ray.context = &context;
        const int32_t set = lanes ? int32_t(context.bunchLaneIndex) : lane;
        uint64_t key = context.cacheStamp;
        // In the opacity march a ray's first cache entry goes by its pixel's key instead of the
        // context's stamp.
        if (lanes && opacityRoutine && context.cacheEntryIndex == 0)
            key = PixelKey(context);
        const int32_t code = opacityRoutine ? IntersectOpacity(ray, set, key) : IntersectRay(ray, set, key);
        // A miss leaves the lane's earlier hit as it was.
        if (code == kNoHit)
            continue;
        any = true;
        hits.distance[lane] = ray.hitDistance;
        hits.primitive[lane] = ray.hitPrimitive;
        hits.secondPrimitive[lane] = ray.secondHitPrimitive;
        hits.code[lane] = uint8_t(code);
        hits.stamp[lane] = lanes ? int32_t(context.cacheStamp) : rays.stamp[lane];
        hits.setIndex[lane] = uint32_t(set);
    }
    return any;
}

}  // namespace CGlimraBridge

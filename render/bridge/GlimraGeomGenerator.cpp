/*
 * Turns hits on the bridge into what the renderer shades with: hit point, normal and, in
 * opacity-march mode, three carried vectors. The distance comes from the ray or the bunch row, the
 * rest mainly from the march record in the bridge's hit cache, so the intersection must have
 * stored it before. fillHitRecord serves a single ray and fillBunchHits the listed lanes of a
 * bunch; both share HitNormal and CarriedVectors. The generator keeps no state per ray, only the
 * registration index and the extension pointer.
 */
#include "render/bridge/GlimraGeomGenerator.h"

#include <algorithm>
#include <cmath>

#include "foundation/Transform.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "render/bridge/GlimraBridge.h"

using GlimraUtils::DVector;
using GlimraUtils::GlimraContext;
using GlimraUtils::RayBunch;
using GlimraUtils::RayBunchHits;
using GlimraUtils::Vector;

namespace CGlimraBridge {

namespace {

// An accumulated normal no longer than this counts as absent, and HitNormal falls back to the
// reversed ray direction.
constexpr float kShortNormal = 1e-8f;

// n through the transpose of m's matrix: a normal of m's source space in
// its target space, or back for the inverse's transpose.
Vector NormalThrough(const GlimraUtils::Matrix& m, const Vector& n)
{
    // Each result component is the dot product of n with one axis. Axes (2, 0, 0), (0, 1, 0), (0,
    // 0, 1) turn (1, 1, 0) into (2, 1, 0), so a scaled matrix changes the length.
    const Vector* a = m.axis;
    return Vector(float(double(n.x) * a[0].x + double(n.y) * a[0].y + double(n.z) * a[0].z),
                  float(double(n.x) * a[1].x + double(n.y) * a[1].y + double(n.z) * a[1].z),
                  float(double(n.x) * a[2].x + double(n.y) * a[2].y + double(n.z) * a[2].z));
}

Vector UnitOrX(const Vector& n)
{
    // Squaring in double keeps tiny components alive: 1e-30 squared would be zero in float.
    const double len = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    // A zero vector fails this comparison, as does one with a NaN or infinite component, and gets
    // the x axis instead of a division that has no useful result.
    if (len * 1e18 > std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)}))
        return Vector(float(n.x / len), float(n.y / len), float(n.z / len));
    return Vector(1, 0, 0);
}

Vector AsVector(const GlimraUtils::Color& c) { return Vector(c.r, c.g, c.b); }

}  // namespace

GlimraUtils::Shadeable* GlimraGeomGenerator::getShadeable() { return &bridge; }

PluginBase* GlimraGeomGenerator::getShadeInstance() { return &bridge.shadeInst; }

PluginBase* GlimraGeomGenerator::getShadeData() { return bridge.shadeData; }

void GlimraGeomGenerator::getBox(float box[6]) { bridge.getBox(box); }

void GlimraGeomGenerator::splitBox(int32_t axis, float plane, float lower[6], float upper[6])
{
    bridge.splitBox(axis, plane, lower, upper);
}

int32_t GlimraGeomGenerator::registerWith(GlimraUtils::RayCaster& caster, int32_t threadIndex)
{
    // The bridge is entered as the primitive to intersect and this object as its generator. The
    // index comes from the geometry registration event, so that event has to precede this call.
    caster.addPrimitive(threadIndex, &bridge, this, registrationIndex);
    return 0;
}

int32_t GlimraGeomGenerator::unregisterFrom(GlimraUtils::RayCaster& caster, int32_t threadIndex)
{
    caster.removePrimitive(threadIndex, &bridge);
    return 0;
}

Vector GlimraGeomGenerator::HitNormal(const RayRecord& record, const Vector& dir, float time) const
{
    if (bridge.Has(VolumeShader::solidMode)) {
        // A hit on a gizmo face has its normal in the gizmo's space, other solid hits in the
        // grid's, so each goes through its own matrix.
        if (record.gizmoFace)
            return NormalThrough(bridge.gizmoTm[0].matrix, record.normal);
        GlimraUtils::Transform toGrid;
        // The transform is taken at the ray's time, so the normal of a moving grid matches the
        // moment of the hit.
        bridge.GetTransform(time, toGrid, 0);
        return NormalThrough(toGrid.matrix, record.normal);
    }
    const CGlimraBridge::Illuminator& illum = record.illum;
    const GlimraUtils::Color& n = illum.elements[CGlimraBridge::Illuminator::kAccNormal];
    // The accumulated normal is used only if it was requested and is long enough to give a
    // direction.
    if ((illum.requests & CGlimraBridge::Illuminator::kCustomA) && AsVector(n).Length() > kShortNormal)
        return AsVector(n);
    return -dir;
}

void GlimraGeomGenerator::CarriedVectors(const RayRecord& record, Vector out[3]) const
{
    // The order is fixed: these become carriedA to carriedC of a hit record and vectorA to vectorC
    // of a bunch row.
    out[0] = AsVector(record.march.spareColor);
    out[1] = AsVector(record.illum.elements[CGlimraBridge::Illuminator::kAccDiffuseFilter]);
    out[2] = AsVector(record.illum.transmittance);
}

void GlimraGeomGenerator::fillHitRecord(const GlimraUtils::RSRay& ray, GlimraUtils::IntersectionData& record)
{
    record.primitive = ray.hitPrimitive;
    record.shadeable = getShadeable();
    record.shadeInstance = getShadeInstance();
    record.shadeData = getShadeData();
    record.reserved = nullptr;
    record.extension = getExtension();
    RayRecord march;
    const GlimraContext* context = ray.context;
    // A ray without a context is taken at time 0 and skips the cache, leaving the march record at
    // its defaults.
    const float time = context ? context->GetRayTime() : 0.0f;
    if (context)
        bridge.FetchCachedRayData(int32_t(context->bunchLaneIndex), *context, march, context->cacheStamp);
    Vector n = HitNormal(march, ray.dir, time);
    // In the other modes the three carried fields keep whatever the caller's record held.
    if (!bridge.Has(VolumeShader::solidMode) && bridge.Has(VolumeShader::opacityMarchMode)) {
        Vector carried[3];
        CarriedVectors(march, carried);
        record.carriedA = carried[0];
        record.carriedB = carried[1];
        record.carriedC = carried[2];
    }
    // Normals through a scaled matrix or from accumulation need not have unit length.
    n = UnitOrX(n);
    record.normal = record.surfaceNormal = n;
    record.secondObject = ray.secondHitPrimitive;
    record.word = 0;
    const Vector step = ray.dir * float(ray.hitDistance);
    record.hitPoint = DVector(ray.origin.x + step.x, ray.origin.y + step.y, ray.origin.z + step.z);
    record.hitDistance = ray.hitDistance;
    record.setIndex = context ? int32_t(context->bunchLaneIndex) : 0;
}

void GlimraGeomGenerator::fillBunchHits(const RayBunch& rays, RayBunchHits& hits, const uint8_t* lanes, int32_t count)
{
    GlimraUtils::GlimraCore* core = bridge.renderCore;
    GlimraContext q;
    // One context stands in for all lanes: the loop gives it each lane's ray type, entry index and
    // stamp before the cache lookup and the shade gate use it.
    q.init(core ? core->getThreadData(rays.threadIndex) : nullptr, core);
    const bool opacity = bridge.Has(VolumeShader::opacityMarchMode) && !bridge.Has(VolumeShader::solidMode);
    GlimraContext* laneContexts[RayBunch::kLanes] = {};
    // Stays 0 when the lane contexts can't be had; each lane then keeps its stamp as the key.
    int32_t laneCount = 0;
    if (opacity && core) {
        if (auto* part = dynamic_cast<GlimraUtils::BunchLaneContexts*>(
                core->getInterface(GlimraUtils::InterfaceIds::kBunchLaneContexts)))
            laneCount = part->fillLaneContexts(laneContexts, 0, RayBunch::kLanes, rays.threadIndex);
    }
    RayRecord march;
    for (int32_t k = 0; k < count; ++k) {
        const int lane = lanes[k];
        q.rayTypeBits = rays.flags[lane];
        q.cacheEntryIndex = rays.entryIndex[lane];
        const double d = hits.distance[lane];
        const int32_t set = int32_t(hits.setIndex[lane]);
        q.cacheStamp = uint32_t(rays.stamp[lane]);
        uint64_t key = q.cacheStamp;
        // Only opacity-march rays with entry index 0 are looked up by pixel. With stamp 7, a lane
        // of entry index 1 keeps key 7.
        if (opacity && q.cacheEntryIndex == 0 && lane < laneCount)
            key = Bridge::PixelKey(*laneContexts[lane]);
        // The record is reused across lanes, so it is reset first; a failed lookup would otherwise
        // show the previous lane's march.
        march.CopyFrom(RayRecord());
        bridge.FetchCachedRayData(set, q, march, key);
        const Vector dir = rays.Dir(lane);
        const Vector n = HitNormal(march, dir, rays.time[lane]);
        if (opacity) {
            // A lane that the shade gate turns down carries zeros, which also replace older values
            // in its row.
            Vector carried[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
            if (bridge.IsShadeable(q))
                CarriedVectors(march, carried);
            hits.vectorA[lane] = carried[0];
            hits.vectorB[lane] = carried[1];
            hits.vectorC[lane] = carried[2];
        }
        hits.normalA[lane] = hits.normalB[lane] = n;
        const DVector p = rays.Origin(lane);
        // The sum is formed in double and only the result is narrowed to float, unlike in
        // fillHitRecord, where the hit point stays double.
        hits.hitPoint[lane] = Vector(float(p.x + double(dir.x) * d), float(p.y + double(dir.y) * d),
                                     float(p.z + double(dir.z) * d));
    }
}

}  // namespace CGlimraBridge

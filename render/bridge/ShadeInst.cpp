/*
 * Answers questions about a hit for the renderer: positions, normals, changes between object and
 * world space, the medium's velocity and the point before displacement. Plain hit data comes
 * straight from the context, and object-space answers use the transforms that SetTransform stored.
 * Velocity and reference point instead ask the bridge, for its cached ray record or for its grid
 * transforms at the ray time.
 */
#include "render/bridge/ShadeInst.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "render/bridge/GlimraBridge.h"

using GlimraUtils::DVector;
using GlimraUtils::GlimraContext;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace CGlimraBridge {

namespace {

// Serves as the threshold for both the displacement and the length of the hit normal.
constexpr float kNegligible = 1e-6f;

// t applied to a double point, the products in double.
Vector ApplyInDouble(const Transform& t, const DVector& p)
{
    // The axes act as matrix columns. Rounding to float comes last: near 1,000,000 floats lie
    // 0.0625 apart, so a point rounded first would lose small offsets.
    const Vector* a = t.matrix.axis;
    return Vector(float(a[0].x * p.x + a[1].x * p.y + a[2].x * p.z + t.offset.x),
                  float(a[0].y * p.x + a[1].y * p.y + a[2].y * p.z + t.offset.y),
                  float(a[0].z * p.x + a[1].z * p.y + a[2].z * p.z + t.offset.z));
}

// The transpose of m applied to v, in double.
DVector TransposeApply(const GlimraUtils::Matrix& m, const DVector& v)
{
    // Each result component is the dot product of one axis with v; the offset plays no part.
    const Vector* a = m.axis;
    return DVector(a[0].x * v.x + a[0].y * v.y + a[0].z * v.z, a[1].x * v.x + a[1].y * v.y + a[1].z * v.z,
                   a[2].x * v.x + a[2].y * v.y + a[2].z * v.z);
}

}  // namespace

ShadeInst::ShadeInst(Bridge& bridge) : bridge(bridge) {}

PluginInterface* ShadeInst::getInterface(GlimraUtils::InterfaceId id)
{
    if (id == GlimraUtils::InterfaceIds::kObjectShadeInstance)
        return &objectPart;
    if (id == GlimraUtils::InterfaceIds::kReferencedSurface)
        return &referencedPart;
    if (id == GlimraUtils::InterfaceIds::kDefaultShadeInstance)
        return &defaultPart;
    // Ids without a part of their own are left to the base class.
    return PluginBase::getInterface(id);
}

bool ShadeInst::SetTransform(const Transform& m)
{
    Transform inverse = m;
    // The inverse is built in a copy and tested before any member is written, so a refusal leaves
    // all four transforms consistent.
    if (!inverse.MakeInverse()) {
        LogPrintf("CGlimraBridge::ShadeInst::SetTransform singular transform ignored\n");
        return false;
    }
    objectToWorld = objectToWorld2 = m;
    // The second pair follows the first: nothing moves the object within
    // a frame, so the time blend of the point transform changes nothing.
    worldToObject = worldToObject2 = inverse;
    return true;
}

Vector ShadeInst::GetHitPoint(const GlimraContext& c) { return c.hit.hitPoint.ToFloat(); }

Vector ShadeInst::GetHitNormal(const GlimraContext& c) { return c.hit.normal; }

Vector ShadeInst::GetShadingNormal(const GlimraContext& c) { return c.shadingNormal; }

Vector ShadeInst::GetSurfaceNormal(const GlimraContext& c) { return c.hit.surfaceNormal; }

// Starts from the double hit point, not from GetHitPoint, whose result is already rounded.
Vector ShadeInst::GetObjectHitPoint(const GlimraContext& c) { return ApplyInDouble(worldToObject, c.hit.hitPoint); }

Vector ShadeInst::WorldToObjectVector(const Vector& v) const { return worldToObject.VectorTransform(v); }

Vector ShadeInst::WorldToObjectPointAtTime(const GlimraContext& c, const Vector& p)
{
    const float a = c.GetRayTime();
    if (a == 0.0f)
        return ApplyInDouble(worldToObject, DVector(p));
    return ApplyInDouble(Blend(worldToObject, worldToObject2, a), DVector(p));
}

Vector ShadeInst::ObjectToWorldVector(const Vector& v) const { return objectToWorld.VectorTransform(v); }

Vector ShadeInst::ObjectToWorldPoint(const Vector& p) const { return objectToWorld.PointTransform(p); }

DVector ShadeInst::GetWorldHitPoint(const GlimraContext& c) { return c.hit.hitPoint; }

Vector ShadeInst::GetHitVelocity(const GlimraContext& c)
{
    if (bridge.lightQuery.marchVelocity) {
        RayRecord record;
        // The flag must be tested as well as the fetch, because spareColor is a velocity only when
        // the foam march marked it so. Without both, the hit counts as standing still.
        if (bridge.FetchCachedRayData(int32_t(c.bunchLaneIndex), c, record, c.cacheStamp) &&
            record.march.Has(RayRecord::kHoldsVelocity)) {
            const GlimraUtils::Color& v = record.march.spareColor;
            return Vector(v.r, v.g, v.b);
        }
        return Vector(0, 0, 0);
    }
    Transform toGrid, toWorld;
    bridge.GetTransform(c.GetRayTime(), toGrid, 0);
    bridge.GetTransform(c.GetRayTime(), toWorld, 1);
    const Vector motion = bridge.GetCellMotion(ApplyInDouble(toGrid, c.hit.hitPoint));
    // Motion is a direction, so it goes back to world space as a vector, not as a point.
    return toWorld.VectorTransform(motion);
}

Vector ShadeInst::GetReferencePoint(const GlimraContext& c)
{
    const Vector p = c.hit.hitPoint.ToFloat();
    const float d = bridge.lightQuery.surfaceDisplacement;
    // Written as a negated comparison so that a NaN displacement also returns the hit point
    // unchanged.
    if (!(std::fabs(d) > kNegligible))
        return p;
    Transform toGrid, toWorld;
    bridge.GetTransform(c.GetRayTime(), toGrid, 0);
    bridge.GetTransform(c.GetRayTime(), toWorld, 1);
    const Vector& n = c.hit.normal;
    if (!(n.Length() > kNegligible))
        return p;
    DVector g = TransposeApply(toGrid.matrix, DVector(n));
    const double len = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    // Fails only when len is zero or not a number, which keeps the division from running on a zero
    // length.
    if (len * 1e18 > std::max({std::fabs(g.x), std::fabs(g.y), std::fabs(g.z)}))
        g = DVector(g.x / len, g.y / len, g.z / len);
    // The displacement is measured in grid units. If toWorld scales by 2, the normal is (0,0,1)
    // and d is 3, g becomes (0,0,1) and the shift (0,0,6), so the point moves back by 6 along z.
    const DVector shift = TransposeApply(toWorld.matrix, DVector(g.x * d, g.y * d, g.z * d));
    return Vector(p.x - float(shift.x), p.y - float(shift.y), p.z - float(shift.z));
}

}  // namespace CGlimraBridge

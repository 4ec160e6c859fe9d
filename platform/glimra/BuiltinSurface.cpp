/*
 * Intersects rays with an analytic sphere and a flat square and hands the results to the ray
 * caster, singly or in bunches. Both routes go through the shape's Hit, which works in doubles.
 * The intersect calls store little more than the distance and the primitive; the fill calls later
 * derive point and normal from that distance, so they must come after. The colour is looked up
 * separately, from the texture if one is set and from the albedo otherwise.
 */
#include "platform/glimra/BuiltinSurface.h"

#include <algorithm>
#include <cmath>

namespace GlimraUtils {

// The pointer is overwritten either way, so a null plug-in, or one without a texture part, also
// drops a texture set earlier.
bool BuiltinSurface::UseTexture(PluginBase* plugin)
{
    auto* texture = plugin ? static_cast<TextureInterface*>(plugin->getInterface(InterfaceIds::kTexture)) : nullptr;
    colorTexture = texture;
    return texture != nullptr;
}

Color BuiltinSurface::ColorAt(const GlimraContext& context) const
{
    if (colorTexture == nullptr)
        return albedo;
    const AColor c = colorTexture->getTexColor(context);
    return Color(c.r, c.g, c.b);
}

int32_t BuiltinSurface::addToRayCaster(RayCaster& caster, int32_t threadIndex)
{
    return registerWith(caster, threadIndex);
}

int32_t BuiltinSurface::removeFromRayCaster(RayCaster& caster, int32_t threadIndex)
{
    // The surface is its own generator, so the caster is told of that role ending before the
    // primitive is taken out.
    caster.generatorLeaving(threadIndex, this);
    return unregisterFrom(caster, threadIndex);
}

int32_t BuiltinSurface::registerWith(RayCaster& caster, int32_t threadIndex)
{
    caster.addPrimitive(threadIndex, this, this, -1);
    return 0;
}

int32_t BuiltinSurface::unregisterFrom(RayCaster& caster, int32_t threadIndex)
{
    caster.removePrimitive(threadIndex, this);
    return 0;
}

Vector& BuiltinSurface::getVelocity(Vector& out)
{
    out.MakeZero();
    return out;
}

Vector& BuiltinSurface::getAngularVelocity(Vector& out)
{
    out.MakeZero();
    return out;
}

int32_t BuiltinSurface::intersectOne(RSRay& ray)
{
    double t;
    // Capping the range at the nearest hit so far keeps a farther surface from replacing a closer
    // one; at equal distance the earlier hit stays, as Hit excludes its bounds.
    if (!Hit(ray.origin, ray.dir, ray.tMin, std::min(ray.tMax, ray.hitDistance), t))
        return 0;
    ray.hitDistance = t;
    ray.hitPrimitive = this;
    ray.secondHitPrimitive = this;
    return 1;
}

bool BuiltinSurface::intersectBunch(const RayBunch& rays, RayBunchHits& hits, const double* tStart,
                                    const double* tEnd, const uint8_t* active, int32_t count)
{
    // Lanes that miss keep their earlier hit; the result is true once a single lane has found a
    // closer one.
    bool any = false;
    for (int32_t k = 0; k < count; ++k) {
        const int lane = active[k];
        double t;
        if (!Hit(rays.Origin(lane), rays.Dir(lane), tStart[lane], std::min(tEnd[k], hits.distance[lane]), t))
            continue;
        hits.code[lane] = 1;
        hits.distance[lane] = t;
        hits.primitive[lane] = hits.secondPrimitive[lane] = this;
        hits.stamp[lane] = rays.stamp[lane];
        hits.setIndex[lane] = uint32_t(lane);
        any = true;
    }
    return any;
}

void BuiltinSurface::fillHitRecord(const RSRay& ray, IntersectionData& record)
{
    // Resets the record first so that nothing from an earlier hit remains in fields not set below.
    record = IntersectionData();
    record.primitive = ray.hitPrimitive;
    record.secondObject = ray.secondHitPrimitive;
    record.hitDistance = ray.hitDistance;
    record.hitPoint = ray.At(ray.hitDistance);
    record.normal = record.surfaceNormal = NormalAt(record.hitPoint);
}

void BuiltinSurface::fillBunchHits(const RayBunch& rays, RayBunchHits& hits, const uint8_t* lanes, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const int lane = lanes[k];
        // The point stays in doubles for the normal and is narrowed to float only for storage.
        const DVector p = PointAlong(rays.Origin(lane), rays.Dir(lane), hits.distance[lane]);
        hits.hitPoint[lane] = p.ToFloat();
        hits.normalA[lane] = hits.normalB[lane] = NormalAt(p);
    }
}

// Both halves start as the whole box and are then cut at the plane. For x from -1 to 1 and a plane
// at 0.25, lower ends and upper begins at 0.25. The min and max keep a plane outside the box from
// enlarging either half.
void BuiltinSurface::splitBox(int32_t axis, float plane, float lower[6], float upper[6])
{
    getBox(lower);
    getBox(upper);
    lower[axis + 3] = std::min(lower[axis + 3], plane);
    upper[axis] = std::max(upper[axis], plane);
}

// Solves a*t*t + 2*b*t + c = 0, the halved b sparing the usual factors 2 and 4. Keeping a means
// dir needn't be of unit length. From 5 units before a unit sphere, a = 1, b = -5 and c = 24 give
// t = 4 and 6. The nearer root is tried first; a ray starting inside has it behind the origin and
// gets the far one.
bool AnalyticSphere::Hit(const DVector& origin, const Vector& dir, double tmin, double tmax, double& t) const
{
    const DVector oc = origin - centre;
    const double a = double(dir.x) * dir.x + double(dir.y) * dir.y + double(dir.z) * dir.z;
    const double b = oc.x * dir.x + oc.y * dir.y + oc.z * dir.z;
    const double c = oc.x * oc.x + oc.y * oc.y + oc.z * oc.z - radius * radius;
    const double discriminant = b * b - a * c;
    if (discriminant < 0.0)
        return false;
    const double root = std::sqrt(discriminant);
    for (double candidate : {(-b - root) / a, (-b + root) / a})
        if (candidate > tmin && candidate < tmax) {
            t = candidate;
            return true;
        }
    return false;
}

// Points away from the centre even when the ray hit from inside.
Vector AnalyticSphere::NormalAt(const DVector& point) const
{
    const DVector d = point - centre;
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return Vector(float(d.x / length), float(d.y / length), float(d.z / length));
}

void AnalyticSphere::getBox(float box[6])
{
    const double c[3] = {centre.x, centre.y, centre.z};
    for (int a = 0; a < 3; ++a) {
        box[a] = float(c[a] - radius);
        box[a + 3] = float(c[a] + radius);
    }
}

bool AnalyticPlane::Hit(const DVector& origin, const Vector& dir, double tmin, double tmax, double& t) const
{
    // A ray parallel to the plane would divide by zero; one lying within it counts as a miss too.
    if (dir.y == 0.0f)
        return false;
    const double candidate = (height - origin.y) / dir.y;
    // Written as a negated test so that a NaN distance is rejected as well.
    if (!(candidate > tmin && candidate < tmax))
        return false;
    const double x = origin.x + dir.x * candidate, z = origin.z + dir.z * candidate;
    // Points exactly on the edge still hit. From (0, 2, 0) along (0.5, -1, 0) to height 0, t is 2
    // and x is 1, a hit for a halfSize of 1.
    if (std::fabs(x) > halfSize || std::fabs(z) > halfSize)
        return false;
    t = candidate;
    return true;
}

void AnalyticPlane::getBox(float box[6])
{
    const float h = float(halfSize), y = float(height);
    // The square has no thickness, so the box is padded in y to give it some.
    const float values[6] = {-h, y - 1e-4f, -h, h, y + 1e-4f, h};
    std::copy(values, values + 6, box);
}

}  // namespace GlimraUtils

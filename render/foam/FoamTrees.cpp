/*
 * Supplies the k-d trees with the boxes, swept records and ray hits of the particles, and with the
 * positions of the soft points. Both trees read their items through a pointer set from outside, so
 * the array must be in place before these calls. Whether the tree was built with plane splits
 * decides if CentreAt, and through it the hit test, moves a sphere with the ray time.
 */
#include "render/foam/FoamTrees.h"

#include <cmath>

#include "shading/VolumeShader.h"

using GlimraUtils::RSRay;
using GlimraUtils::Vector;

namespace foam {

namespace {

// The unit coordinate axis along the smallest component of h: x before y on
// ties, z only when strictly smaller than both.
Vector SeedAxis(const Vector& h)
{
    const float ax = std::fabs(h.x), ay = std::fabs(h.y), az = std::fabs(h.z);
    const float xy = std::min(ax, ay);
    if (az < xy)
        return Vector(0, 0, 1);
    return ax <= ay ? Vector(1, 0, 0) : Vector(0, 1, 0);
}

}  // namespace

Vector UnitByNewton(const Vector& v)
{
    const float len2 = v.LengthSquared();
    if (!(len2 > 0.0f))
        return v;
    const float r = 1.0f / std::sqrt(len2);
    return v * (r * (1.5f - 0.5f * len2 * r * r));
}

void ParticleTree::GetItemBox(int index, BBox& box) const
{
    const PRT& p = (*items)[index];
    const Vector r(p.radius, p.radius, p.radius);
    box = BBox(p.position - r, p.position + r);
}

void ParticleTree::GetItemRecord(int index, ItemRecord& record) const
{
    const PRT& p = (*items)[index];
    const Vector h = p.motion * 0.5f;
    const float h2 = h.LengthSquared();
    // A half motion up to about 3% of the radius counts as rest. This also keeps len above zero
    // for the division below.
    if (h2 <= 0.001f * p.radius * p.radius) {
        record.a = Vector(p.radius, 0, 0);
        record.b = Vector(0, p.radius, 0);
        record.c = Vector(0, 0, p.radius);
        record.centre = p.position;
        return;
    }
    const float len = std::sqrt(h2);
    // Crossing with the axis least aligned with h keeps k well away from zero length.
    const Vector k = Cross(h, SeedAxis(h));
    record.a = UnitByNewton(Cross(k, h)) * p.radius;
    record.b = UnitByNewton(k) * p.radius;
    // The long half-axis reaches radius + len: radius 1 and half motion 2 scale h by 1.5, to
    // length 3.
    record.c = h * ((p.radius + len) / len);
    record.centre = p.position + h;
}

Vector ParticleTree::CentreAt(int index, float time) const
{
    const PRT& p = (*items)[index];
    return IsMoving() ? p.position + p.motion * time : p.position;
}

int ParticleTree::IntersectItem(int index, RSRay& ray, float time) const
{
    const Vector c = CentreAt(index, time);
    const double Dx = float(ray.origin.x - c.x), Dy = float(ray.origin.y - c.y), Dz = float(ray.origin.z - c.z);
    const double dx = ray.dir.x, dy = ray.dir.y, dz = ray.dir.z;
    const double b = dx * Dx + dy * Dy + dz * Dz;
    const double a = dx * dx + dy * dy + dz * dz;
    const double disc = b * b - a * (Dx * Dx + Dy * Dy + Dz * Dz - double((*items)[index].radiusSquared));
    if (disc < 0.0 || !(a > 0.0))
        return 0;
    const double root = std::sqrt(disc);
    double s = (-b - root) / a;
    // The exit lies no nearer than the entry, so it needs no test here.
    if (s >= ray.tMax)
        return 0;
    if (s > ray.tMin) {
        ray.tMax = s;
        return 1;
    }
    // The entry is at or behind tMin, so only the exit can still count.
    s = (root - b) / a;
    if (s <= ray.tMin || (s >= ray.tMax && !exitBeyondEnd))
        return 0;
    ray.tMax = s;
    return 2;
}

int ParticleTree::BuildProgress(int total)
{
    return progressSink ? progressSink->ReportProgress(total, kProgressTotal) : 0;
}

void PointTree::GetItemBox(int index, BBox& box) const
{
    const Vector p = (*items)[index].position;
    box = BBox(p, p);
}

Vector PointTree::GetItemPoint(int index) const { return (*items)[index].position; }

int PointTree::BuildProgress(int total)
{
    return progressSink ? progressSink->ReportProgress(total, kProgressTotal) : 0;
}

}  // namespace foam

/*
 * Builds the six planes around what a pinhole camera sees, from a fixed near distance to a given
 * far one. Init normalizes the camera axes, computes the eight corners and derives the planes from
 * them, so the corners must be filled first. It reads fieldOfView and upperHalf, which must be set
 * before the call. The corner order makes the six normals face the same side: inward if view is up
 * cross right, outward otherwise.
 */
#include "render/base/CameraFrustum.h"

#include <cmath>

using GlimraUtils::Vector;

namespace {

// Must stay above zero: at 0 the near corners would coincide and the edges the planes are built
// from would have no length.
constexpr double kNearDistance = 0.01;

// One Newton step refines the reciprocal square root.
Vector Unit(const Vector& v)
{
    // A zero vector yields no usable number here, so axes and plane edges must have a length.
    const float squared = Dot(v, v);
    float r = 1.0f / std::sqrt(squared);
    r = r * (1.5f - 0.5f * squared * r * r);
    return v * r;
}

double DotInDouble(const Vector& a, const Vector& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

Vector Along(const GlimraUtils::DVector& p, const Vector& axis, double distance)
{
    return Vector(float(p.x + axis.x * distance), float(p.y + axis.y * distance), float(p.z + axis.z * distance));
}

CameraFrustum::Plane MakePlane(const Vector& a, const Vector& b, const Vector& point)
{
    CameraFrustum::Plane plane;
    plane.normal = Unit(Cross(a, b));
    plane.point = point;
    // Points on the plane satisfy normal·p + d = 0. With normal (0,0,1) through z = 5, d is -5 and
    // a point at z = 7 has distance 2.
    plane.d = float(-DotInDouble(plane.normal, point));
    return plane;
}

Vector Midpoint(const Vector& a, const Vector& b) { return (a + b) * 0.5f; }

// The four corners of one end, in the order of CornerIndex.
void FillEnd(Vector* corner, const Vector& centre, const Vector& up, const Vector& right, float halfHeight,
             float halfWidth)
{
    corner[0] = centre + up * halfHeight - right * halfWidth;
    corner[1] = centre + up * halfHeight + right * halfWidth;
    corner[2] = centre - up * halfHeight - right * halfWidth;
    corner[3] = centre - up * halfHeight + right * halfWidth;
}

}  // namespace

float CameraFrustum::Plane::Distance(const Vector& p) const { return float(DotInDouble(normal, p)) + d; }

void CameraFrustum::Plane::Intersect(Vector& out, const Vector& a, const Vector& b) const
{
    const Vector ab = b - a;
    // The fraction of the way from a to b, not clamped, so hits beyond the segment count too. A
    // line parallel to the plane divides by zero.
    const float s = (-d - Dot(normal, a)) / Dot(normal, ab);
    out = a + ab * s;
}

void CameraFrustum::Init(const GlimraUtils::PinholeCamera& camera, float far, int width, int height)
{
    const Vector r = Unit(camera.right), u = Unit(camera.up), v = Unit(camera.view);
    // Half the height at distance 1. With 90 degrees, 200 by 100 pixels and far 10, the far end is
    // 10 high and 20 wide to either side of its centre.
    const float t = std::tan(fieldOfView / 2);
    const float aspect = float(width) / float(height);
    const float nearHalf = float(kNearDistance) * t;
    FillEnd(corners + kNearTopLeft, Along(camera.position, v, kNearDistance), u, r, nearHalf, aspect * nearHalf);
    FillEnd(corners + kFarTopLeft, Along(camera.position, v, far), u, r, far * t, aspect * far * t);
    const Vector* c = corners;
    planes[kTop] = MakePlane(c[kNearTopLeft] - c[kNearTopRight], c[kFarTopLeft] - c[kNearTopRight], c[kNearTopRight]);
    // The bottom plane moves up to the middle of the view; the corners and the other planes still
    // describe the full height.
    if (upperHalf) {
        const Vector left = Midpoint(c[kNearTopLeft], c[kNearBottomLeft]);
        const Vector right = Midpoint(c[kNearTopRight], c[kNearBottomRight]);
        const Vector farRight = Midpoint(c[kFarTopRight], c[kFarBottomRight]);
        planes[kBottom] = MakePlane(right - left, farRight - left, left);
    } else {
        planes[kBottom] = MakePlane(c[kNearBottomRight] - c[kNearBottomLeft], c[kFarBottomRight] - c[kNearBottomLeft],
                                    c[kNearBottomLeft]);
    }
    planes[kLeft] =
        MakePlane(c[kNearBottomLeft] - c[kNearTopLeft], c[kFarBottomLeft] - c[kNearTopLeft], c[kNearTopLeft]);
    planes[kRight] = MakePlane(c[kNearTopRight] - c[kNearBottomRight], c[kFarBottomRight] - c[kNearBottomRight],
                               c[kNearBottomRight]);
    planes[kNear] = MakePlane(c[kNearTopRight] - c[kNearTopLeft], c[kNearBottomRight] - c[kNearTopLeft], c[kNearTopLeft]);
    planes[kFar] = MakePlane(c[kFarTopLeft] - c[kFarTopRight], c[kFarBottomLeft] - c[kFarTopRight], c[kFarTopRight]);
}

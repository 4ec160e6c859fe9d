#include "platform/glimra/sdk/PinholeCamera.h"

#include <cmath>

namespace GlimraUtils {

namespace {

Vector Normalized(const Vector& v) { return v / v.Length(); }

// Looking along the up direction, the image's up is taken from the world
// axis farthest from the view.
Vector UpAcross(const Vector& up, const Vector& forward)
{
    if (Cross(Normalized(up), forward).Length() > 1e-6f)
        return up;
    const float ax = std::fabs(forward.x), ay = std::fabs(forward.y), az = std::fabs(forward.z);
    if (ax <= ay && ax <= az)
        return Vector(1, 0, 0);
    return ay <= az ? Vector(0, 1, 0) : Vector(0, 0, 1);
}

}  // namespace

Vector PinholeCamera::DirectionThrough(double px, double py, int width, int height) const
{
    const Vector forward = Normalized(target - position.ToFloat());
    // Right-handed: right = view direction x up, so a camera along +y with z
    // up sees +x on the image's right.
    const Vector right = Normalized(Cross(forward, UpAcross(up, forward)));
    const Vector trueUp = Cross(right, forward);
    const double halfWidth = std::tan(horizontalFovDegrees * 3.14159265358979 / 360.0);
    const double sx = (2.0 * px / width - 1.0) * halfWidth;
    const double sy = (1.0 - 2.0 * py / height) * halfWidth * height / width;
    return Normalized(forward + right * float(sx) + trueUp * float(sy));
}

}  // namespace GlimraUtils

#include "platform/glimra/PinholeCamera.h"

#include <cmath>

namespace GlimraUtils {

namespace {

Vector Normalized(const Vector& v) { return v / v.Length(); }

}  // namespace

Vector PinholeCamera::DirectionThrough(double px, double py, int width, int height) const
{
    const Vector forward = Normalized(target - position.ToFloat());
    // Looking along the up direction, the image's up is taken from z.
    const Vector side = Cross(up, forward);
    const Vector right = Normalized(side.Length() > 1e-6f ? side : Cross(Vector(0, 0, 1), forward));
    const Vector trueUp = Cross(forward, right);
    const double halfWidth = std::tan(horizontalFovDegrees * 3.14159265358979 / 360.0);
    const double sx = (2.0 * px / width - 1.0) * halfWidth;
    const double sy = (1.0 - 2.0 * py / height) * halfWidth * height / width;
    return Normalized(forward + right * float(sx) + trueUp * float(sy));
}

}  // namespace GlimraUtils

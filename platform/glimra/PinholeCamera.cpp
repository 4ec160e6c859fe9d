/*
 * Turns image positions into world rays through a lens and projects world points back to the
 * image. The state is a frame (position, view, right, up) plus the size of a pixel at distance 1,
 * which the ray code scales to the focus distance. LookAt, SetFrame and Aim change the frame, and
 * Aim also the field of view; the ray and projection methods only read them. Positions are kept in
 * double, directions in float.
 */
#include "platform/glimra/sdk/PinholeCamera.h"

#include <cmath>

namespace GlimraUtils {

namespace {

constexpr double kPi = 3.14159265358979323846;

// v must not be zero, as the length is divided by unchecked.
Vector Normalized(const Vector& v) { return v / v.Length(); }

double DotInDouble(const DVector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

DVector Offset(const DVector& p, const Vector& d) { return DVector(p.x + d.x, p.y + d.y, p.z + d.z); }

// Looking along the up hint, the image's up is taken from the world axis
// farthest from the view.
Vector UpAcross(const Vector& up, const Vector& forward)
{
    // The cross product of two unit vectors is as long as the sine of their angle, so this accepts
    // any hint that is not practically parallel to the view.
    if (Cross(Normalized(up), forward).Length() > 1e-6f)
        return up;
    // The smallest component marks that axis, with ties going to x, then y: looking along (0, 1,
    // 0) gives an up of (1, 0, 0).
    const float ax = std::fabs(forward.x), ay = std::fabs(forward.y), az = std::fabs(forward.z);
    if (ax <= ay && ax <= az)
        return Vector(1, 0, 0);
    return ay <= az ? Vector(0, 1, 0) : Vector(0, 0, 1);
}

}  // namespace

PinholeCamera::PinholeCamera() : PinholeCamera(640, 480, float(45.0 * kPi / 180.0), 1)
{
    // Aim reads the pixel steps to keep their aspect, so the delegated constructor must have set
    // them before. It takes degrees, the constructor radians.
    Aim(DVector(0, 0, -10), Vector(0, 0, 0), Vector(0, 1, 0), 45.0f);
}

PinholeCamera::PinholeCamera(float width, float height, float fieldOfView, float pixelAspect)
    : fieldOfView(fieldOfView), width(width), height(height)
{
    // One pixel's width on a plane at distance 1: 640 pixels across 45 degrees give 0.8284 / 640,
    // about 0.00129. The vertical step is negative because y counts down the image while up points
    // up.
    pixelStepX = float(2.0 * std::tan(fieldOfView / 2.0) / width);
    pixelStepY = -pixelStepX / pixelAspect;
}

PinholeCamera::LensPoint PinholeCamera::LensSample(float u1, float u2) const
{
    // An exponent of 1 spreads the points evenly over the disc (u1 = 0.25 gives r = 0.5); a larger
    // one draws them to the centre, a smaller one to the rim.
    const float r = std::sqrt(std::pow(u1, lensExponent));
    LensPoint p;
    if (!bladesOn) {
        const double angle = 2.0 * kPi * u2;
        p = {float(std::cos(angle)) * r, float(std::sin(angle)) * r};
    } else {
        // u2 picks an edge of the blade polygon and a place on it: with 6 blades, 0.25 gives s =
        // 1.5, the middle of the second edge. Scaling by r then moves the point towards the
        // centre.
        const float s = u2 * float(bladeCount);
        const float k = std::floor(s), f = s - k;
        const double a0 = 2.0 * kPi * k / bladeCount + bladeRotation;
        const double a1 = 2.0 * kPi * (k + 1) / bladeCount + bladeRotation;
        p = {float((1 - f) * std::cos(a0) + f * std::cos(a1)) * r, float((1 - f) * std::sin(a0) + f * std::sin(a1)) * r};
    }
    p.x *= aperture;
    p.y *= aperture;
    // One axis is stretched by as much as the other shrinks, which keeps the lens area: 0.5
    // doubles x and halves y, -0.5 does the reverse. The value must stay strictly between -1 and
    // 1, or a divisor reaches zero.
    if (anisotropy > 0) {
        p.x /= 1 - anisotropy;
        p.y *= 1 - anisotropy;
    } else {
        p.x *= 1 + anisotropy;
        p.y /= 1 + anisotropy;
    }
    return p;
}

int PinholeCamera::GetRay(double x, double y, float u1, float u2, CameraRay& ray,
                          CameraRayDerivatives* derivatives) const
{
    const LensPoint lens = LensSample(u1, u2);
    ray.origin = Offset(position, right * lens.x + up * lens.y);
    // Subtracting the lens offset aims every lens point at the same spot on the focus plane, so
    // things at focusDistance stay sharp whatever u1 and u2 are.
    const float dx = float((x - width / 2.0) * pixelStepX * focusDistance) - lens.x;
    const float dy = float((y - height / 2.0) * pixelStepY * focusDistance) - lens.y;
    const Vector d = right * dx + up * dy + view * focusDistance;
    const float length = d.Length();
    ray.direction = d / length;
    if (derivatives) {
        // The lens point does not depend on x or y, so the origin stays put from pixel to pixel.
        derivatives->originDx = derivatives->originDy = Vector(0, 0, 0);
        const Vector du = right * (focusDistance * pixelStepX), dv = up * (focusDistance * pixelStepY);
        const float squared = length * length;
        // The quotient rule for d / |d|: the part of the step that runs along the ray is taken
        // out, since it changes the length and not the direction.
        derivatives->directionDx = (du * length - d * Dot(ray.direction, du)) / squared;
        derivatives->directionDy = (dv * length - d * Dot(ray.direction, dv)) / squared;
    }
    return 1;
}

int PinholeCamera::GetRays(RayBunch& bunch, int count, const CameraSampleRows& rows, uint8_t* results,
                           CameraDerivativeRows* derivatives) const
{
    int all = 1;
    for (int lane = 0; lane < count; ++lane) {
        CameraRay ray;
        CameraRayDerivatives d;
        // Results are reduced to 0 or 1 so that the bitwise AND below is 1 only if every lane
        // succeeded. A count of 0 also returns 1.
        results[lane] = uint8_t(GetRay(rows.imageX[lane], rows.imageY[lane], rows.lensU1[lane], rows.lensU2[lane], ray,
                                       derivatives ? &d : nullptr) != 0);
        all &= results[lane];
        bunch.originX[lane] = ray.origin.x;
        bunch.originY[lane] = ray.origin.y;
        bunch.originZ[lane] = ray.origin.z;
        bunch.dirX[lane] = ray.direction.x;
        bunch.dirY[lane] = ray.direction.y;
        bunch.dirZ[lane] = ray.direction.z;
        if (!derivatives)
            continue;
        const Vector* parts[4] = {&d.originDx, &d.originDy, &d.directionDx, &d.directionDy};
        // Each vector takes three consecutive rows, x, y, z: directionDx is k = 2, so its y goes
        // to row 7.
        for (int k = 0; k < 4; ++k) {
            derivatives->rows[3 * k][lane] = parts[k]->x;
            derivatives->rows[3 * k + 1][lane] = parts[k]->y;
            derivatives->rows[3 * k + 2][lane] = parts[k]->z;
        }
    }
    return all;
}

int PinholeCamera::ProjectThroughLens(const Vector& point, float& x, float& y, float u1, float u2) const
{
    const LensPoint lens = LensSample(u1, u2);
    const Vector eye = position.ToFloat();
    const Vector onLens = eye + right * lens.x + up * lens.y;
    const Vector e = point - onLens;
    // Extends the line from the lens point through the point to the focus plane, then measures
    // from the lens centre. With a focus distance of 10, a point 5 ahead is scaled by 2, so points
    // out of focus shift with the lens sample.
    const Vector q = onLens + e * (focusDistance / Dot(e, view)) - eye;
    const float depth = Dot(view, q);
    if (depth < 0) {
        x = y = 0;
        return 0;
    }
    // Undoes the pixel mapping of GetRay.
    x = width / 2 + Dot(right, q) / depth / pixelStepX;
    y = height / 2 + Dot(up, q) / depth / pixelStepY;
    return 0;
}

void PinholeCamera::LookAt(const Vector& eye, const Vector& target, const Vector& upHint)
{
    position = DVector(eye.x, eye.y, eye.z);
    // Eye and target must differ, or the view has no direction.
    const Vector toTarget = target - eye;
    targetDistance = toTarget.Length();
    view = Normalized(toTarget);
    // The order matters: right is made perpendicular to view, then up to both, so the hint need
    // not be perpendicular itself. A view of +z with up +y gives a right of -x.
    right = Normalized(Cross(view, UpAcross(upHint, view)));
    up = Normalized(Cross(right, view));
}

// The axes are taken as given and must be perpendicular unit vectors, because the other methods
// rely on that. Unlike LookAt, this leaves targetDistance alone.
void PinholeCamera::SetFrame(const Vector& eye, const Vector& viewAxis, const Vector& upAxis, const Vector& rightAxis)
{
    position = DVector(eye.x, eye.y, eye.z);
    view = viewAxis;
    up = upAxis;
    right = rightAxis;
}

void PinholeCamera::SetExtra(int32_t i, float a, float b)
{
    extraInt = i;
    extraA = a;
    extraB = b;
}

double PinholeCamera::GetDepth(const Vector& point) const
{
    // Subtracting in double keeps small depths exact far from the world's origin. The result is
    // measured along the view and is negative behind the camera.
    const DVector d(point.x - position.x, point.y - position.y, point.z - position.z);
    return DotInDouble(d, view);
}

Vector& PinholeCamera::Project(Vector& out, const Vector& point) const
{
    const Vector d = point - position.ToFloat();
    const float z = Dot(view, d);
    // The third component is one over the depth, and the lens plays no part here.
    out = Vector(width / 2 + Dot(right, d) / (pixelStepX * z), height / 2 + Dot(up, d) / (pixelStepY * z), 1 / z);
    return out;
}

void PinholeCamera::Aim(const DVector& eye, const Vector& target, const Vector& upHint, float horizontalFovDegrees)
{
    LookAt(eye.ToFloat(), target, upHint);
    // LookAt only takes a float eye, so the full-precision position is put back after it.
    position = eye;
    // Must be read before pixelStepX changes, as the aspect is stored only in the ratio of the two
    // steps.
    const float pixelAspect = -pixelStepX / pixelStepY;
    fieldOfView = float(horizontalFovDegrees * kPi / 180.0);
    pixelStepX = float(2.0 * std::tan(fieldOfView / 2.0) / width);
    pixelStepY = -pixelStepX / pixelAspect;
}

Vector PinholeCamera::DirectionThrough(double px, double py, int width, int height) const
{
    const double halfWidth = std::tan(fieldOfView / 2.0);
    const double sx = (2.0 * px / width - 1.0) * halfWidth;
    // Works from the given image size, not the camera's own, and assumes square pixels. The image
    // centre gives the view itself, and py = 0 is the top edge.
    const double sy = (1.0 - 2.0 * py / height) * halfWidth * height / width;
    return Normalized(view + right * float(sx) + up * float(sy));
}

}  // namespace GlimraUtils

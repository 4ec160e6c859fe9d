// The camera record of the mesher and the screen-space step sizes.

#include <algorithm>
#include <cmath>

#include "render/mesher/Mesher.h"
#include "render/mesher/VectorAxis.h"

using GlimraUtils::Vector;

// Setup turns the surface's camera settings into per-pixel vectors, which Project uses to go from
// points to pixels and PixelRay to go back. HitLevel follows such a ray to the ocean plane, and
// StepSizes picks pixel steps from a ray's slope. Setup must run before the others are used with a
// real camera.
void Mesher::CAMERA::Setup(const WATERSURFACE& surface)
{
    axis = surface.axis;
    level = surface.level;
    position = surface.cameraPosition;
    view = surface.viewDirection;
    NormaliseIfPossible(view);
    Vector unitUp = surface.upDirection;
    NormaliseIfPossible(unitUp);
    const float width = float(surface.width);
    const float height = float(surface.height);
    const float spread = 2.0f * std::tan(surface.fieldOfView / 2.0f);
    right = Cross(view, unitUp) * spread;
    up = unitUp * (spread * height / width);
    centreX = width / 2.0f;
    centreY = height / 2.0f;
    pixelDown = -up / height;
    pixelRight = right / width;
}

Vector Mesher::CAMERA::Project(const Vector& point) const
{
    const Vector p = point - position;
    const float depth = Dot(view, p);
    // Undoes PixelRay when up is perpendicular to view: the point position + 5 * PixelRay(x, y)
    // projects to (x, y, 5). A zero depth yields non-finite coordinates, which InImage rejects.
    return Vector(centreX + Dot(pixelRight, p) / (pixelRight.LengthSquared() * depth),
                  centreY + Dot(pixelDown, p) / (pixelDown.LengthSquared() * depth), depth);
}

bool Mesher::CAMERA::InImage(const Vector& projected) const
{
    return projected.x >= 0.0f && projected.y >= 0.0f && projected.z >= 0.0f && projected.x <= 2.0f * centreX &&
           projected.y <= 2.0f * centreY && std::isfinite(projected.x + projected.y + projected.z);
}

Vector Mesher::CAMERA::PixelRay(float x, float y) const
{
    return view + (x - centreX) * pixelRight + (y - centreY) * pixelDown;
}

bool Mesher::CAMERA::HitLevel(float x, float y, Vector& hit) const
{
    const Vector ray = PixelRay(x, y);
    const float along = ray[axis];
    if (std::fabs(along) < 1e-6f)
        return false;
    const float t = (level - position[axis]) / along;
    // Rejects hits behind the camera and, through the negated test, NaN; hit is then left
    // unwritten.
    if (!(t >= 0.0f))
        return false;
    hit = position + t * ray;
    return true;
}

// Rays that graze the plane get denser rows and sparser columns.
Mesher::Steps Mesher::StepSizes(const Vector& d) const
{
    float finest = surface != nullptr ? surface->finestStep : 0.5f;
    if (!std::isfinite(finest))
        finest = 0.5f;
    const float a = std::max(finest, 0.5f);
    const float s = std::fabs(d[camera.axis]) / d.Length();
    // With finest 0.1, a is 0.5, and s = 0.25 gives a horizontal step of 1 and a vertical one of
    // 0.25. A zero-length d makes s NaN and falls through to equal steps.
    if (s > 0.001f)
        return Steps{std::min(2.0f, a / std::sqrt(s)), std::max(finest, a * std::sqrt(s))};
    return Steps{a, a};
}

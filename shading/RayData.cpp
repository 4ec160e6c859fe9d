/*
 * Prepares a ray record for a new march: Set stores the ray and derives its length factors, and
 * ClearColors blackens the colours, which Set leaves alone.
 */
#include "shading/RayData.h"

#include <cmath>

namespace CGlimraBridge {

void RayData::Set(const GlimraUtils::RSRay& r, VolumeShader* s)
{
    ClearFlags();
    shader = s;
    ray = r;
    const GlimraUtils::Vector& d = ray.dir;
    dirLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Needs a direction that is not zero.
    invDirLength = 1.0f / dirLength;
    const GlimraUtils::Vector u = d * invDirLength;
    stepScale = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    next = nullptr;
    for (float& m : memo)
        m = 0.0f;
}

void RayData::ClearColors()
{
    spareColor = GlimraUtils::Color(0.0f, 0.0f, 0.0f);
    color = spareColor;
    opacity = spareColor;
}

}  // namespace CGlimraBridge

#pragma once

#include <algorithm>

#include "foundation/Vector.h"

// Axis-aligned box: min x, y, z, then max x, y, z. Default construction
// leaves the corners unset; Init makes the empty box, InitInfinite all space.
struct BBox {
    GlimraUtils::Vector min, max;

    BBox() = default;
    BBox(const GlimraUtils::Vector& lo, const GlimraUtils::Vector& hi) : min(lo), max(hi) {}

    void Init()
    {
        min.Set(kFar, kFar, kFar);
        max.Set(-kFar, -kFar, -kFar);
    }

    void InitInfinite()
    {
        min.Set(-kFar, -kFar, -kFar);
        max.Set(kFar, kFar, kFar);
    }

    void IncludePoint(const GlimraUtils::Vector& p) { Include(BBox(p, p)); }

    void Include(const BBox& b)
    {
        min.Set(std::min(min.x, b.min.x), std::min(min.y, b.min.y), std::min(min.z, b.min.z));
        max.Set(std::max(max.x, b.max.x), std::max(max.y, b.max.y), std::max(max.z, b.max.z));
    }

    // Intersection with another box; may leave min above max when they do
    // not meet.
    void Clip(const BBox& b)
    {
        min.Set(std::max(min.x, b.min.x), std::max(min.y, b.min.y), std::max(min.z, b.min.z));
        max.Set(std::min(max.x, b.max.x), std::min(max.y, b.max.y), std::min(max.z, b.max.z));
    }

    GlimraUtils::Vector GetSize() const { return GlimraUtils::Vector(max.x - min.x, max.y - min.y, max.z - min.z); }

    // Squared distance from p to the box: 0 inside (and on the min faces);
    // each axis where p lies outside adds the square of its distance to the
    // nearer face.
    float DistanceSquared(const GlimraUtils::Vector& p) const
    {
        return AxisDistanceSquared(p.x, min.x, max.x) + AxisDistanceSquared(p.y, min.y, max.y) +
               AxisDistanceSquared(p.z, min.z, max.z);
    }

private:
    static constexpr float kFar = 1e20f;

    static float AxisDistanceSquared(float p, float lo, float hi)
    {
        float d = p < lo ? lo - p : (p >= hi ? p - hi : 0.0f);
        return d * d;
    }
};

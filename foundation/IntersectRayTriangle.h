#pragma once

#include "foundation/RSRay.h"
#include "foundation/Vector.h"

// Where the ray meets triangle (v0, v1, v2) strictly inside its interval
// (tMin, tMax); edges and vertices count. Returns 0 for no hit, 1 when the
// ray meets the front, the side (v1 - v0) x (v2 - v0) points to, and 2 when
// it meets the back. On a hit tMax becomes the hit distance and bary, when
// given, receives the three barycentric weights of v0, v1 and v2. A ray in
// the triangle's plane, or any NaN in the inputs, is no hit.
int IntersectRayTriangle(const GlimraUtils::Vector& v0, const GlimraUtils::Vector& v1, const GlimraUtils::Vector& v2,
                         GlimraUtils::RSRay& ray, float* bary = nullptr);

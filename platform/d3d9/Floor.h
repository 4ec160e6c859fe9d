#pragma once

#include <cmath>

namespace d3d9sw {

// std::floor, bit for bit, without a call: below 2^23 in magnitude
// truncation is exact and so is the float of the integer, and the sign
// keeps floor(-0) = -0; larger floats, infinities and NaNs are their own
// floor.
inline float Floor(float v)
{
    if (!(std::fabs(v) < 8388608.0f))
        return v;
    const float truncated = float(int(v));
    return std::copysign(truncated > v ? truncated - 1.0f : truncated, v);
}

}  // namespace d3d9sw

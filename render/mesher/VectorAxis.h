#pragma once

#include <cmath>

#include "foundation/Vector.h"

// Normalises v in place unless it is too short for its own components
// (1e18 times its length not above its largest magnitude); returns whether it
// did.
inline bool NormaliseIfPossible(GlimraUtils::Vector& v)
{
    const float length = v.Length();
    const float largest = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
    if (!(1e18f * length > largest))
        return false;
    v /= length;
    return true;
}

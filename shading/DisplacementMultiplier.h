#pragma once

#include <algorithm>

// The range of "displmul", the host's own: past it the surface moves by
// more than any grid holds.
inline constexpr float kMostDisplacementMultiplier = 1000.0f;

// The multiplier within that range; one that is no number is 0, which
// turns the displacement off.
inline float BoundedDisplacementMultiplier(float given)
{
    return given > 0.0f ? std::min(given, kMostDisplacementMultiplier) : 0.0f;
}

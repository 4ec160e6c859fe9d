#pragma once

#include <cmath>

// Nearest integer with halves away from zero: 2.5 gives 3, -2.5 gives -3.
inline int RoundToInt(float x)
{
    return x >= 0.0f ? int(x + 0.5) : int(x - 0.5);
}

inline float AbsFloat(float x) { return std::fabs(x); }
inline float CeilFloat(float x) { return std::ceil(x); }
inline float LogFloat(float x) { return std::log(x); }

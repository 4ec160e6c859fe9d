#pragma once

#include <bit>
#include <cstdint>

// 2^x for x <= 0, the sweep's transmittance of a piece of smoke: the
// rational approximation behind FastExp written straight into the bits of a
// float, without the sign branch (FastExp2(0) is 1.0000153, not 1). Below
// -126 the formula leaves the normal floats and yields huge negative values
// or NaN, which would black out the neighbouring lines' means; such a piece
// passes practically nothing, so the argument is clamped there (a NaN too)
// and the result is about 2^-126.
inline float FastExp2(float x)
{
    const float p = x > -126.0f ? x : -126.0f;
    const float w = float(int32_t(p));
    const float v = ((121.274055f + p) + 27.728024f / ((3.8425255f - p) + w)) - ((p + 1.0f) - w) * 1.4901291f;
    return std::bit_cast<float>(int32_t(v * 8388608.0f));
}

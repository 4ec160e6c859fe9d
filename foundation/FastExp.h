#pragma once

#include <bit>
#include <cstdint>

// e^x from a rational approximation of 2^x written straight into the bits
// of a float: about 6e-5 relative error, several times cheaper than expf.
// Meant for transmittances, x <= 0; the argument is clamped to the range of
// normal floats (a NaN reads as the smallest) so the conversion stays defined.
// Just below 0 the approximation overshoots 1; a transmittance never does.
inline float FastExp(float x)
{
    const float y = 1.442695f * x;
    const float o = y < 0.0f ? 1.0f : 0.0f;
    float c = y >= -126.0f ? y : -126.0f;
    if (c > 127.0f)
        c = 127.0f;
    const float z = c - float(int32_t(c)) + o;
    const float bits = (c + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z) * 8388608.0f;
    const float e = std::bit_cast<float>(int32_t(bits));
    return o != 0.0f && e > 1.0f ? 1.0f : e;
}

#pragma once

#include <bit>
#include <cstdint>

// 2^p from a rational approximation written straight into the bits of a
// float: about 6e-5 relative error, several times cheaper than exp2f. The
// argument is clamped to the range of normal floats (a NaN reads as the
// smallest) so the conversion stays defined.
inline float FastExp2(float p)
{
    const float o = p < 0.0f ? 1.0f : 0.0f;
    float c = p >= -126.0f ? p : -126.0f;
    if (c > 127.0f)
        c = 127.0f;
    const float z = c - float(int32_t(c)) + o;
    const float bits = (c + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z) * 8388608.0f;
    return std::bit_cast<float>(int32_t(bits));
}

// e^x from the same approximation, meant for transmittances, x <= 0. Just
// below 0 the approximation overshoots 1; a transmittance never does.
inline float FastExp(float x)
{
    const float y = 1.442695f * x;
    const float e = FastExp2(y);
    return y < 0.0f && e > 1.0f ? 1.0f : e;
}

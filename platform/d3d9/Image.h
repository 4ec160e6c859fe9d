#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/d3d9.h"

namespace d3d9sw {

// The texels of one surface, texture level or volume, in the platform's
// memory layout of its format: A8R8G8B8 as bytes B, G, R, A; A16B16G16R16 as
// 16-bit R, G, B, A; A32B32G32R32F as floats R, G, B, A.
struct Image {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    int width = 0, height = 0, depth = 1;
    int rowPitch = 0, slicePitch = 0;
    std::vector<uint8_t> bytes;
    bool locked = false;

    // false for a format or a size the device does not make.
    bool Allocate(D3DFORMAT format, int width, int height, int depth);
    // The first byte of a texel.
    const uint8_t* At(int x, int y, int z, int texelBytes) const
    {
        return bytes.data() + size_t(z) * size_t(slicePitch) + size_t(y) * size_t(rowPitch) +
               size_t(x) * size_t(texelBytes);
    }
    // Stores a colour, each component saturated to 0..1 for the integer
    // formats and rounded to the nearest step.
    void Store(int x, int y, const Float4& colour);
};

int BytesPerTexel(D3DFORMAT format);

// The float nearest step / steps, as division gives it: a double's product
// with the reciprocal lies far closer to the quotient than any step's
// quotient to a halfway point between floats, and costs far less.
inline float Fraction(unsigned step, double steps)
{
    return float(double(step) * (1.0 / steps));
}

// A texel's components 0 to 1 (floats as they are), red first, for each
// format a volume or texture can have.
struct A8R8G8B8Texel {
    static constexpr int kBytes = 4;
    static Float4 Decode(const uint8_t* at)
    {
        return {Fraction(at[2], 255.0), Fraction(at[1], 255.0), Fraction(at[0], 255.0), Fraction(at[3], 255.0)};
    }
};
struct A16B16G16R16Texel {
    static constexpr int kBytes = 8;
    static Float4 Decode(const uint8_t* at)
    {
        uint16_t c[4];
        std::memcpy(c, at, sizeof c);
        return {Fraction(c[0], 65535.0), Fraction(c[1], 65535.0), Fraction(c[2], 65535.0), Fraction(c[3], 65535.0)};
    }
};
struct A32B32G32R32FTexel {
    static constexpr int kBytes = 16;
    static Float4 Decode(const uint8_t* at)
    {
        Float4 c;
        std::memcpy(c.data(), at, sizeof c);
        return c;
    }
};

}  // namespace d3d9sw

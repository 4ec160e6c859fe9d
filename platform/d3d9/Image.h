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

// Four components in one vector register: the arithmetic of each is that of
// a float, done for the four at once.
using Vector4 = float __attribute__((vector_size(16)));
using Vector4i = int32_t __attribute__((vector_size(16)));

// The floats nearest steps / denominator: both are exact as floats, so the
// division rounds the true quotient once.
inline Vector4 Fractions(Vector4i steps, float denominator)
{
    return __builtin_convertvector(steps, Vector4) / denominator;
}

// A texel's components 0 to 1 (floats as they are), red first, for each
// format a volume or texture can have.
struct A8R8G8B8Texel {
    static constexpr int kBytes = 4;
    static Vector4 Decode(const uint8_t* at) { return Fractions(Vector4i{at[2], at[1], at[0], at[3]}, 255.0f); }
};
struct A16B16G16R16Texel {
    static constexpr int kBytes = 8;
    static Vector4 Decode(const uint8_t* at)
    {
        uint16_t c[4];
        std::memcpy(c, at, sizeof c);
        return Fractions(Vector4i{c[0], c[1], c[2], c[3]}, 65535.0f);
    }
};
struct A32B32G32R32FTexel {
    static constexpr int kBytes = 16;
    static Vector4 Decode(const uint8_t* at)
    {
        Vector4 c;
        std::memcpy(&c, at, sizeof c);
        return c;
    }
};

}  // namespace d3d9sw

#pragma once

#include <cstdint>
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
    // Components 0 to 1 (floats as they are), red first.
    Float4 Texel(int x, int y, int z) const;
    // Stores a colour, each component saturated to 0..1 for the integer
    // formats and rounded to the nearest step.
    void Store(int x, int y, const Float4& colour);
};

int BytesPerTexel(D3DFORMAT format);

}  // namespace d3d9sw

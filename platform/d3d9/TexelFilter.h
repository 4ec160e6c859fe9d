#pragma once

#include <array>

#include "platform/d3d9/Image.h"

namespace d3d9sw {

// One sampler stage's states.
struct SamplerStates {
    std::array<DWORD, 3> address{D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP};
    D3DCOLOR border = 0;
    DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT;
};

// The texel at coordinates (0..1 across the image, texel centres at
// (i + 0.5) / size) filtered as the states say: bilinear for 2D images,
// trilinear for volumes, with wrapped, clamped or border addressing. One
// level only, so the mip filter has nothing to choose.
Float4 FilterTexel(const Image& image, const SamplerStates& states, const Float4& coordinates);

}  // namespace d3d9sw

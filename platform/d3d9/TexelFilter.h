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

// For each lane in lanes, the texel at the lane's coordinates (0..1 across
// the image, texel centres at (i + 0.5) / size) filtered as the states say:
// bilinear for 2D images, trilinear for volumes, with wrapped, clamped or
// border addressing. One level only, so the mip filter has nothing to
// choose. The other lanes of texels are left as they are.
void FilterTexels(const Image& image, const SamplerStates& states, const LaneFloat4& coordinates, LaneMask lanes,
                  LaneFloat4& texels);

}  // namespace d3d9sw

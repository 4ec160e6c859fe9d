#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "platform/d3d9/TexelFilter.h"

using namespace d3d9sw;

namespace {

struct Case {
    float u;
    float red;
};

// A row of four float texels whose red is the texel's index.
Image Ramp()
{
    Image image;
    EXPECT_TRUE(image.Allocate(D3DFMT_A32B32G32R32F, 4, 1, 1));
    for (int i = 0; i < 4; ++i) {
        const float texel[4] = {float(i), 0, 0, 1};
        std::memcpy(image.bytes.data() + size_t(i) * sizeof texel, texel, sizeof texel);
    }
    return image;
}

// The cases fill the lanes from 0 on, crossing the lanes' groups; the last
// lane is left out and must keep what it holds.
void ExpectReds(DWORD mode, DWORD filter, const std::vector<Case>& cases)
{
    ASSERT_LT(cases.size(), size_t(kLanes));
    SamplerStates states;
    states.address = {mode, mode, mode};
    states.border = D3DCOLOR_ARGB(255, 255, 0, 0);
    states.magFilter = states.minFilter = filter;
    LaneFloat4 coordinates, texels;
    for (size_t l = 0; l < size_t(kLanes); ++l) {
        coordinates.c[0][l] = l < cases.size() ? cases[l].u : 0.5f;
        coordinates.c[1][l] = 0.5f;
    }
    texels.SetLane(kLanes - 1, {42, 42, 42, 42});
    FilterTexels(Ramp(), states, coordinates, (1u << (kLanes - 1)) - 1, texels);
    for (size_t l = 0; l < cases.size(); ++l)
        EXPECT_EQ(texels.c[0][l], cases[l].red) << "mode " << mode << " u " << cases[l].u;
    EXPECT_EQ(texels.c[0][kLanes - 1], 42.0f);
}

}  // namespace

// Texel centres at (i + 0.5) / 4; between them the two neighbours blend,
// beyond the row each mode finds its own: wrapped around, the edge texel,
// or the border colour. Coordinates that are not finite sample the first
// texel; huge ones stop at 1e8 texels, a multiple of the row.
TEST(TexelFilter, LinearAndPointFootprintsFollowTheAddressing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    ExpectReds(D3DTADDRESS_WRAP, D3DTEXF_LINEAR,
               {{0.0f, 1.5f},
                {1.0f, 1.5f},
                {0.375f, 1.0f},
                {0.5f, 1.5f},
                {nan, 0.0f},
                {inf, 0.0f},
                {1e30f, 0.0f},
                {-1e30f, 0.0f},
                {-0.375f, 2.0f},
                {1.625f, 2.0f},
                {0.0625f, 0.75f}});
    ExpectReds(D3DTADDRESS_CLAMP, D3DTEXF_LINEAR,
               {{-10.0f, 0.0f}, {10.0f, 3.0f}, {0.0f, 0.0f}, {1.0f, 3.0f}, {0.5f, 1.5f}, {-inf, 0.0f}});
    ExpectReds(D3DTADDRESS_BORDER, D3DTEXF_LINEAR,
               {{0.0f, 0.5f}, {1.0f, 2.0f}, {0.5f, 1.5f}, {-1.0f, 1.0f}, {2.0f, 1.0f}});
    ExpectReds(D3DTADDRESS_WRAP, D3DTEXF_POINT, {{0.6f, 2.0f}, {-0.1f, 3.0f}, {nan, 0.0f}, {1.3f, 1.0f}});
}

#include "platform/d3d9/TexelFilter.h"

#include <cmath>

namespace d3d9sw {

namespace {

Float4 BorderColour(D3DCOLOR colour)
{
    return {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
            ((colour >> 24) & 0xFF) / 255.0f};
}

// The texel index i along an axis of n texels, or -1 for the border.
int Address(int i, int n, DWORD mode)
{
    if (i >= 0 && i < n)
        return i;
    switch (mode) {
    case D3DTADDRESS_CLAMP: return i < 0 ? 0 : n - 1;
    case D3DTADDRESS_BORDER: return -1;
    default: return ((i % n) + n) % n;
    }
}

struct Axis {
    int index[2];
    float weight[2];
};

Axis Footprint(float coordinate, int n, DWORD mode, bool linear)
{
    Axis axis;
    if (!linear) {
        const float scaled = coordinate * float(n);
        const int i = std::isfinite(scaled) ? int(std::floor(scaled)) : 0;
        axis.index[0] = axis.index[1] = Address(i, n, mode);
        axis.weight[0] = 1.0f;
        axis.weight[1] = 0.0f;
        return axis;
    }
    float position = coordinate * float(n) - 0.5f;
    if (!std::isfinite(position))
        position = 0.0f;
    // Finite here, so comparisons clamp as fmin and fmax would, without a call.
    position = position < 1e8f ? position : 1e8f;
    position = position > -1e8f ? position : -1e8f;
    const float floor = std::floor(position);
    const int i = int(floor);
    axis.weight[1] = position - floor;
    axis.weight[0] = 1.0f - axis.weight[1];
    axis.index[0] = Address(i, n, mode);
    axis.index[1] = Address(i + 1, n, mode);
    return axis;
}

// The weighted texels of the footprint, each tap decoded as Format says;
// taps outside the image take the border colour.
template <typename Format>
Float4 Blend(const Image& image, const Axis& x, const Axis& y, const Axis& z, int layers, const Float4& border)
{
    Float4 sum{};
    for (int k = 0; k < layers; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const float w = x.weight[i] * y.weight[j] * z.weight[k];
                if (w == 0.0f)
                    continue;
                const bool outside = x.index[i] < 0 || y.index[j] < 0 || z.index[k] < 0;
                const Float4 texel =
                    outside ? border : Format::Decode(image.At(x.index[i], y.index[j], z.index[k], Format::kBytes));
                for (size_t c = 0; c < 4; ++c)
                    sum[c] += w * texel[c];
            }
    return sum;
}

}  // namespace

Float4 FilterTexel(const Image& image, const SamplerStates& states, const Float4& coordinates)
{
    const bool linear = states.magFilter == D3DTEXF_LINEAR || states.minFilter == D3DTEXF_LINEAR;
    const bool volume = image.depth > 1;
    const Axis x = Footprint(coordinates[0], image.width, states.address[0], linear);
    const Axis y = Footprint(coordinates[1], image.height, states.address[1], linear);
    const Axis z = volume ? Footprint(coordinates[2], image.depth, states.address[2], linear) : Axis{{0, 0}, {1, 0}};
    const Float4 border = BorderColour(states.border);
    const int layers = volume ? 2 : 1;
    switch (image.format) {
    case D3DFMT_A8R8G8B8: return Blend<A8R8G8B8Texel>(image, x, y, z, layers, border);
    case D3DFMT_A16B16G16R16: return Blend<A16B16G16R16Texel>(image, x, y, z, layers, border);
    case D3DFMT_A32B32G32R32F: return Blend<A32B32G32R32FTexel>(image, x, y, z, layers, border);
    default: return {};
    }
}

}  // namespace d3d9sw

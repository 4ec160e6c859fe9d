#include "platform/d3d9/TexelFilter.h"

#include <array>
#include <cmath>

#include "platform/d3d9/Floor.h"

namespace d3d9sw {

namespace {

Vector4 BorderColour(D3DCOLOR colour)
{
    return Vector4{float((colour >> 16) & 0xFF), float((colour >> 8) & 0xFF), float(colour & 0xFF),
                   float((colour >> 24) & 0xFF)} /
           255.0f;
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

Axis Nearest(float coordinate, int n, DWORD mode)
{
    const float scaled = coordinate * float(n);
    const int i = std::isfinite(scaled) ? int(std::floor(scaled)) : 0;
    const int index = Address(i, n, mode);
    return {{index, index}, {1.0f, 0.0f}};
}

using LaneAxes = std::array<Axis, kLanes>;

// One axis's footprints for the lanes in lanes: the texel below the
// position and the one above, weighted by the distances (for point
// filtering the texel the coordinate falls in).
void Footprints(const LaneFloats& coordinates, int n, DWORD mode, bool linear, LaneMask lanes, LaneAxes& axes)
{
    std::array<int, kLanes> lower;
    LaneFloats upperWeight;
    const float size = float(n);
    for (size_t l = 0; l < size_t(kLanes); ++l) {
        float position = coordinates[l] * size - 0.5f;
        position = std::isfinite(position) ? position : 0.0f;
        // Finite here, so comparisons clamp as fmin and fmax would, without a call.
        position = position < 1e8f ? position : 1e8f;
        position = position > -1e8f ? position : -1e8f;
        const float floor = Floor(position);
        lower[l] = int(floor);
        upperWeight[l] = position - floor;
    }
    for (int l = 0; l < kLanes; ++l) {
        if (((lanes >> l) & 1u) == 0)
            continue;
        const size_t lane = size_t(l);
        axes[lane] = linear ? Axis{{Address(lower[lane], n, mode), Address(lower[lane] + 1, n, mode)},
                                   {1.0f - upperWeight[lane], upperWeight[lane]}}
                            : Nearest(coordinates[lane], n, mode);
    }
}

// The weighted texels of the footprint, each tap decoded as Format says;
// taps outside the image take the border colour. The sum stays in a
// register: through memory, each tap would wait on the one before.
template <typename Format>
Float4 Blend(const Image& image, const Axis& x, const Axis& y, const Axis& z, int layers, const Vector4& border)
{
    Vector4 sum{0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < layers; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const float w = x.weight[i] * y.weight[j] * z.weight[k];
                if (w == 0.0f)
                    continue;
                const bool outside = x.index[i] < 0 || y.index[j] < 0 || z.index[k] < 0;
                const Vector4 texel =
                    outside ? border : Format::Decode(image.At(x.index[i], y.index[j], z.index[k], Format::kBytes));
                sum += w * texel;
            }
    return {sum[0], sum[1], sum[2], sum[3]};
}

// The cache lines of a footprint's first taps, asked for early: the lanes'
// texels lie far apart in a volume, and waiting on each in turn would cost
// more than all the arithmetic.
void Prefetch(const Image& image, const Axis& x, const Axis& y, const Axis& z, int layers, int texelBytes)
{
    if (x.index[0] < 0 || y.index[0] < 0 || y.index[1] < 0 || z.index[0] < 0 || z.index[1] < 0)
        return;
    for (int k = 0; k < layers; ++k)
        for (int j = 0; j < 2; ++j)
            __builtin_prefetch(image.At(x.index[0], y.index[j], z.index[k], texelBytes));
}

// Each lane's texel, the states and the format looked at once for them all.
template <typename Format>
void FilterLanes(const Image& image, const SamplerStates& states, const LaneFloat4& coordinates, LaneMask lanes,
                 LaneFloat4& texels)
{
    const bool linear = states.magFilter == D3DTEXF_LINEAR || states.minFilter == D3DTEXF_LINEAR;
    const bool volume = image.depth > 1;
    const Vector4 border = BorderColour(states.border);
    const int layers = volume ? 2 : 1;
    std::array<LaneAxes, 3> axes;
    Footprints(coordinates.c[0], image.width, states.address[0], linear, lanes, axes[0]);
    Footprints(coordinates.c[1], image.height, states.address[1], linear, lanes, axes[1]);
    if (volume)
        Footprints(coordinates.c[2], image.depth, states.address[2], linear, lanes, axes[2]);
    else
        axes[2].fill(Axis{{0, 0}, {1, 0}});
    for (int l = 0; l < kLanes; ++l)
        if ((lanes >> l) & 1u)
            Prefetch(image, axes[0][size_t(l)], axes[1][size_t(l)], axes[2][size_t(l)], layers, Format::kBytes);
    for (int l = 0; l < kLanes; ++l)
        if ((lanes >> l) & 1u)
            texels.SetLane(
                l, Blend<Format>(image, axes[0][size_t(l)], axes[1][size_t(l)], axes[2][size_t(l)], layers, border));
}

}  // namespace

void FilterTexels(const Image& image, const SamplerStates& states, const LaneFloat4& coordinates, LaneMask lanes,
                  LaneFloat4& texels)
{
    switch (image.format) {
    case D3DFMT_A8R8G8B8: return FilterLanes<A8R8G8B8Texel>(image, states, coordinates, lanes, texels);
    case D3DFMT_A16B16G16R16: return FilterLanes<A16B16G16R16Texel>(image, states, coordinates, lanes, texels);
    case D3DFMT_A32B32G32R32F: return FilterLanes<A32B32G32R32FTexel>(image, states, coordinates, lanes, texels);
    default: texels.Zero(lanes);
    }
}

}  // namespace d3d9sw

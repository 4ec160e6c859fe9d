#include "platform/d3d9/TexelFilter.h"

#include <array>
#include <cmath>
#include <cstring>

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

// One axis's footprints for all lanes: the two texels' indices and weights.
struct LaneAxis {
    std::array<int, kLanes> index[2];
    LaneFloats weight[2];
};

// Address for four lanes at once; wrapping divides, so it stays one lane
// at a time.
inline Vector4i Addresses(Vector4i i, int n, DWORD mode)
{
    switch (mode) {
    case D3DTADDRESS_CLAMP: return i < 0 ? Vector4i{} : (i < n ? i : Vector4i{} + (n - 1));
    case D3DTADDRESS_BORDER: return ((i >= 0) & (i < n)) ? i : Vector4i{} - 1;
    default:
        for (int l = 0; l < 4; ++l)
            i[l] = Address(i[l], n, mode);
        return i;
    }
}

// std::floor of finite floats within 1e8, as Floor gives them: there the
// truncation is defined, and exact from 2^23 on.
inline Vector4 Floors(Vector4 v)
{
    const Vector4 truncated = __builtin_convertvector(__builtin_convertvector(v, Vector4i), Vector4);
    const Vector4 below = truncated > v ? truncated - 1.0f : truncated;
    return Vector4(((Vector4i)below & 0x7FFFFFFF) | ((Vector4i)v & int32_t(0x80000000u)));
}

// Four lanes' linear footprints from offset on: the texel below the
// position and the one above, weighted by the distances.
inline void LinearFootprints(const LaneFloats& coordinates, size_t offset, int n, DWORD mode, LaneAxis& axis)
{
    Vector4 position;
    std::memcpy(&position, &coordinates[offset], sizeof position);
    position = position * float(n) - 0.5f;
    const Vector4i finite = ((Vector4i)position & 0x7FFFFFFF) < 0x7F800000;
    position = finite ? position : Vector4{};
    position = position < 1e8f ? position : Vector4{} + 1e8f;
    position = position > -1e8f ? position : Vector4{} - 1e8f;
    const Vector4 floor = Floors(position);
    const Vector4i lower = __builtin_convertvector(floor, Vector4i);
    const Vector4 upperWeight = position - floor;
    const Vector4i below = Addresses(lower, n, mode), above = Addresses(lower + 1, n, mode);
    const Vector4 belowWeight = 1.0f - upperWeight;
    std::memcpy(&axis.index[0][offset], &below, sizeof below);
    std::memcpy(&axis.index[1][offset], &above, sizeof above);
    std::memcpy(&axis.weight[0][offset], &belowWeight, sizeof belowWeight);
    std::memcpy(&axis.weight[1][offset], &upperWeight, sizeof upperWeight);
}

// One axis's footprints, linear or, for point filtering, the texel the
// coordinate falls in. Every lane is computed; only those in lanes are used.
void Footprints(const LaneFloats& coordinates, int n, DWORD mode, bool linear, LaneAxis& axis)
{
    static_assert(kLanes % 4 == 0);
    if (linear) {
        for (size_t offset = 0; offset < size_t(kLanes); offset += 4)
            LinearFootprints(coordinates, offset, n, mode, axis);
        return;
    }
    for (size_t l = 0; l < size_t(kLanes); ++l) {
        const float scaled = coordinates[l] * float(n);
        const int i = std::isfinite(scaled) ? int(std::floor(scaled)) : 0;
        axis.index[0][l] = axis.index[1][l] = Address(i, n, mode);
        axis.weight[0][l] = 1.0f;
        axis.weight[1][l] = 0.0f;
    }
}

// The weighted texels of the footprint, each tap decoded as Format says;
// taps outside the image take the border colour. The sum stays in a
// register: through memory, each tap would wait on the one before.
template <typename Format>
Float4 Blend(const Image& image, const LaneAxis& x, const LaneAxis& y, const LaneAxis& z, size_t lane, int layers,
             const Vector4& border)
{
    Vector4 sum{0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < layers; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const float w = x.weight[i][lane] * y.weight[j][lane] * z.weight[k][lane];
                if (w == 0.0f)
                    continue;
                const int xi = x.index[i][lane], yj = y.index[j][lane], zk = z.index[k][lane];
                const bool outside = xi < 0 || yj < 0 || zk < 0;
                const Vector4 texel = outside ? border : Format::Decode(image.At(xi, yj, zk, Format::kBytes));
                sum += w * texel;
            }
    return {sum[0], sum[1], sum[2], sum[3]};
}

// The cache lines of a footprint's first taps, asked for early: the lanes'
// texels lie far apart in a volume, and waiting on each in turn would cost
// more than all the arithmetic.
void Prefetch(const Image& image, const LaneAxis& x, const LaneAxis& y, const LaneAxis& z, size_t lane, int layers,
              int texelBytes)
{
    const int xi = x.index[0][lane], y0 = y.index[0][lane], y1 = y.index[1][lane];
    const int z0 = z.index[0][lane], z1 = z.index[1][lane];
    if (xi < 0 || y0 < 0 || y1 < 0 || z0 < 0 || z1 < 0)
        return;
    for (int k = 0; k < layers; ++k)
        for (int j = 0; j < 2; ++j)
            __builtin_prefetch(image.At(xi, y.index[j][lane], z.index[k][lane], texelBytes));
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
    std::array<LaneAxis, 3> axes;
    Footprints(coordinates.c[0], image.width, states.address[0], linear, axes[0]);
    Footprints(coordinates.c[1], image.height, states.address[1], linear, axes[1]);
    if (volume)
        Footprints(coordinates.c[2], image.depth, states.address[2], linear, axes[2]);
    else {
        axes[2] = LaneAxis{};
        axes[2].weight[0].fill(1.0f);
    }
    for (int l = 0; l < kLanes; ++l)
        if ((lanes >> l) & 1u)
            Prefetch(image, axes[0], axes[1], axes[2], size_t(l), layers, Format::kBytes);
    for (int l = 0; l < kLanes; ++l)
        if ((lanes >> l) & 1u)
            texels.SetLane(l, Blend<Format>(image, axes[0], axes[1], axes[2], size_t(l), layers, border));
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

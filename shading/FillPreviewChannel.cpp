/*
 * Turns one channel of a fluid frame into preview values for emission, diffuse, transparency or
 * surface. The first three are scaled by the range that KindralParams keeps for the quantity, so
 * that its ends map to 0 and 1, and can be thinned by a factor. On request that range is first
 * grown to cover the channel, through the mapping method that also rebuilds the lookup table. The
 * surface bypasses ranges and is passed on as it is stored.
 */
#include <algorithm>
#include <cstring>

#include "shading/KindralParams.h"

namespace {

// Which quantity of the preview.
enum PreviewQuantity : int { kPreviewEmission = 0, kPreviewDiffuse = 1, kPreviewTransparency = 2, kPreviewSurface = 3 };

// The keyboard state of the host. This build has no keyboard: the key is
// never held.
bool IsShiftKeyHeld() { return false; }

// Rounds down but keeps at least one cell per axis: 10 x 7 x 1 by factor 4 gives 2 x 1 x 1.
IntPoint PreviewSize(const IntPoint& n, int factor)
{
    if (factor < 2)
        return n;
    return IntPoint(std::max(1, n.x / factor), std::max(1, n.y / factor), std::max(1, n.z / factor));
}

size_t CellsOf(const IntPoint& n)
{
    // The factors are widened before multiplying, so a large grid does not overflow int, and a
    // negative size counts as empty.
    return size_t(std::max(n.x, 0)) * size_t(std::max(n.y, 0)) * size_t(std::max(n.z, 0));
}

// The range grown to cover [lo, hi]; it never shrinks.
KindralParams::Range CoveringRange(KindralParams::Range r, float lo, float hi)
{
    if (lo < r.min) {
        // Lowering min alone would pull the upper end down too. From min 2 and width 3, a lo of 1
        // gives min 1 and width 4, and the top stays at 5.
        r.width += r.min - lo;
        r.min = lo;
    }
    if (hi > r.min + r.width)
        r.width = hi - r.min;
    return r;
}

}  // namespace

void KindralParams::FillPreviewChannel(int which, float* out, IFluidCore::VisualData* frame, bool updateRanges,
                                       double time, int factor)
{
    if (out == nullptr || frame == nullptr)
        return;
    const IntPoint n = frame->gridSize;
    const size_t cells = CellsOf(n);
    const int targ = GetParamInt(L"targ", 0.0, 0);
    // Indexed by PreviewQuantity, so the order matters. A disabled transparency mapping is
    // previewed as smoke.
    const int args[4] = {GetParamInt(L"earg", 0.0, 0), GetParamInt(L"darg", 0.0, 0),
                         targ == kMapDisabled ? int(kMapSmoke) : targ, GetParamInt(L"sarg", 0.0, 0)};
    // Must precede the lookups, because which indexes both args and ranges.
    if (which < kPreviewEmission || which > kPreviewSurface)
        return;
    const IntPoint size = PreviewSize(n, factor);
    const size_t outCells = CellsOf(size);
    // A disabled mapping, or a surface taken from its texture map.
    if (args[which] == kMapDisabled) {
        std::fill(out, out + outCells, 0.0f);
        return;
    }
    const float* channel = frame->GetChannel(args[which]);
    if (which == kPreviewSurface) {
        if (channel == nullptr)
            return;
        if (IsShiftKeyHeld())
            SmoothPreviewSurface(channel, n, out);
        else
            std::memcpy(out, channel, cells * sizeof(float));
        return;
    }
    if (channel == nullptr) {
        std::fill(out, out + outCells, 0.0f);
        return;
    }
    Range* ranges[3] = {&emissionRange, &diffuseRange, &transparencyRange};
    if (updateRanges) {
        // For an empty grid both iterators are the end and must not be read; the cells test then
        // keeps the current range.
        const auto [lo, hi] = std::minmax_element(channel, channel + cells);
        const Range covering = cells ? CoveringRange(*ranges[which], *lo, *hi) : *ranges[which];
        if (which == kPreviewEmission)
            GetEmissionMapping(time, &covering, 0);
        else if (which == kPreviewDiffuse)
            GetDiffuseMapping(time, &covering, 0);
        else
            GetTransparencyMapping(time, &covering, 0);
    }
    // Widening keeps the division finite for a flat channel. Results are not clamped: with min 2
    // and width 4, a value of 3 gives 0.25 and 7 gives 1.25.
    const Range range = Widened(*ranges[which]);
    const float inv = 1.0f / range.width;
    if (factor < 2) {
        for (size_t i = 0; i < cells; ++i)
            out[i] = (channel[i] - range.min) * inv;
        return;
    }
    // Each output cell takes the first cell of its block; nothing is averaged.
    size_t o = 0;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                // With factor 2 on a 4 x 4 x 4 grid, output cell (1, 1, 1) reads (2 * 4 + 2) * 4 +
                // 2 = 42, which is cell (2, 2, 2).
                const size_t cell = (size_t(factor) * z * n.y + size_t(factor) * y) * n.x + size_t(factor) * x;
                out[o++] = (channel[cell] - range.min) * inv;
            }
}

void SmoothPreviewSurface(const float* v, const IntPoint& n, float* out)
{
    auto at = [&](int x, int y, int z) { return v[(size_t(z) * n.y + y) * n.x + x]; };
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x) {
                const float self = at(x, y, z);
                auto neighbour = [&](int dx, int dy, int dz) {
                    const int nx = x + dx, ny = y + dy, nz = z + dz;
                    const bool inside = nx >= 0 && nx < n.x && ny >= 0 && ny < n.y && nz >= 0 && nz < n.z;
                    // A neighbour beyond the grid counts as the cell itself, so the border is not
                    // darkened towards 0.
                    return inside ? at(nx, ny, nz) : self;
                };
                const float sum = neighbour(-1, 0, 0) + neighbour(1, 0, 0) + neighbour(0, -1, 0) +
                                  neighbour(0, 1, 0) + neighbour(0, 0, -1) + neighbour(0, 0, 1);
                out[(size_t(z) * n.y + y) * n.x + x] = 0.5f * (self + sum / 6.0f);
            }
}

#include "solver/stages/SlabPass.h"

#include <algorithm>

namespace {

// Tiles per phase below which z blocks alone are too few and y is cut as
// well; a fixed figure, so that the tiles never depend on the thread count.
constexpr int32_t kWantedTilesPerPhase = 12;

// Blocks of at least width slices, coloured in turns of colours; the count a
// multiple of colours, or one colour per block when there are fewer.
SlabLayout::Blocks Cut(int32_t slices, int32_t width, int32_t colours)
{
    SlabLayout::Blocks blocks;
    blocks.slices = std::max(slices, 0);
    blocks.count = std::max(blocks.slices / std::max(width, 1), 1);
    if (blocks.count >= colours)
        blocks.count -= blocks.count % colours;
    blocks.colours = std::min(blocks.count, colours);
    return blocks;
}

int32_t CeilDiv(int32_t a, int32_t b)
{
    return (a + b - 1) / b;
}

}  // namespace

SlabLayout SlabLayout::For(const IntPoint& size, int reach)
{
    const int32_t r = std::max(reach, 1);
    SlabLayout layout;
    // z alone: thin blocks, one colour more than the 2 x reach gap takes.
    const int32_t thin = CeilDiv(r, 2);
    layout.z = Cut(size.z, thin, 1 + CeilDiv(2 * r, thin));
    layout.y = Cut(size.y, size.y, 1);
    if (layout.TilesPerPhase() >= kWantedTilesPerPhase)
        return layout;
    // z and y: blocks of reach slices in three colours each.
    layout.z = Cut(size.z, r, 3);
    layout.y = Cut(size.y, r, 3);
    return layout;
}

void SlabLayout::Tile(int32_t phase, int32_t k, int32_t zRange[2], int32_t yRange[2]) const
{
    const int32_t zColour = phase % z.colours, yColour = phase / z.colours;
    const int32_t zBlock = zColour + z.colours * (k % z.PerColour());
    const int32_t yBlock = yColour + y.colours * (k / z.PerColour());
    zRange[0] = z.Start(zBlock);
    zRange[1] = z.Start(zBlock + 1);
    yRange[0] = y.Start(yBlock);
    yRange[1] = y.Start(yBlock + 1);
}

bool slab::WithinReach(const CFluidCore& core, int32_t z, int32_t lowest, int32_t highest, int reach)
{
    const int32_t r = std::max(reach, 1);
    if (z >= lowest - r && z <= highest + r)
        return true;
    if (!AxisWraps(core, 2))
        return false;
    const int32_t nz = core.gridSize.z;
    return z - nz >= lowest - r || z + nz <= highest + r;
}

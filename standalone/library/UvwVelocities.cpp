/*
 * Derives velocities by comparing where a cell of the next frame lies with where its uvw channels
 * say it came from. The output is emptied first and sized after the checks, so an early return
 * leaves three empty vectors. CellShift then lines up the grids, and the results are stored by the
 * current grid's cells.
 */
#include "standalone/library/UvwVelocities.h"

#include <algorithm>
#include <cmath>

#include "foundation/IntPoint.h"
#include "foundation/cache/GridChannel.h"
#include "standalone/library/KindralSimInterface.h"

namespace Kindral {

namespace {

constexpr int kUvwChannels[3] = {7, 8, 9};

// The cast alone would truncate; 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(float v) { return int(v < 0.0f ? std::ceil(v - 0.5f) : std::floor(v + 0.5f)); }

// The whole-cell offset from the current grid to the next one.
IntPoint CellShift(const IFluidCore::VisualData& current, const IFluidCore::VisualData& next)
{
    GlimraUtils::Transform currentToCells, nextToCells;
    current.GetTransform(currentToCells);
    next.GetTransform(nextToCells);
    GlimraUtils::Transform cellsToScene = currentToCells;
    // A transform without an inverse yields no shift, so both grids are treated as aligned.
    if (!cellsToScene.MakeInverse())
        return IntPoint{0, 0, 0};
    const GlimraUtils::Vector offset = (nextToCells * cellsToScene).offset;
    return IntPoint{RoundHalfAway(offset.x), RoundHalfAway(offset.y), RoundHalfAway(offset.z)};
}

}  // namespace

void DeriveUvwVelocities(const IFluidCore::VisualData& current, const IFluidCore::VisualData& next,
                         std::array<std::vector<float>, 3>& out)
{
    for (auto& axis : out)
        axis.clear();
    const float* uvw[3];
    for (int a = 0; a < 3; ++a)
        if ((uvw[a] = next.GetChannel(kUvwChannels[a])) == nullptr)
            return;
    IntPoint size, nextSize;
    current.GetGridSize(size);
    next.GetGridSize(nextSize);
    const int cells = current.CellCount();
    // The negated comparison also rejects a NaN duration before the division.
    if (cells == 0 || next.CellCount() == 0 || !(current.frameDuration > 0.0f))
        return;
    for (auto& axis : out)
        axis.assign(size_t(cells), 0.0f);
    const float perSecond = 1.0f / current.frameDuration;
    const IntPoint shift = CellShift(current, next);
    const int currentSize[3] = {size.x, size.y, size.z};
    const int followingSize[3] = {nextSize.x, nextSize.y, nextSize.z};
    int k = 0;
    for (int z = 0; z < nextSize.z; ++z)
        for (int y = 0; y < nextSize.y; ++y)
            for (int x = 0; x < nextSize.x; ++x, ++k) {
                // Cells outside the current grid are skipped, and uncovered ones keep 0; k still
                // advances.
                const int cell[3] = {x - shift.x, y - shift.y, z - shift.z};
                if (cell[0] < 0 || cell[1] < 0 || cell[2] < 0 || cell[0] >= size.x || cell[1] >= size.y ||
                    cell[2] >= size.z)
                    continue;
                const int at[3] = {x, y, z};
                const size_t target = (size_t(cell[2]) * size_t(size.y) + size_t(cell[1])) * size_t(size.x) + size_t(cell[0]);
                for (int a = 0; a < 3; ++a) {
                    // With size 100, uvw 0.25, cell 27 and duration 0.04: (27 - 25) * 25 = 50.
                    const float source = std::clamp(float(followingSize[a]) * uvw[a][k], 0.0f, float(currentSize[a]));
                    out[size_t(a)][target] = (float(at[a]) - source) * perSecond;
                }
            }
}

}  // namespace Kindral

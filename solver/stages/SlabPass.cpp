#include "solver/stages/SlabPass.h"

#include <algorithm>

SlabLayout SlabLayout::For(const CFluidCore& core, int thread, int reach)
{
    const IntPoint& size = core.gridSize;
    SlabLayout layout;
    layout.axis = LargestAxis(size.x, size.y, size.z);
    layout.middleAxis = (layout.axis + 1) % 3;
    layout.innerAxis = (layout.axis + 2) % 3;
    layout.slices = std::max(AxisComponent(size, layout.axis), 0);
    layout.blockWidth = 4 * std::max(reach, 1);
    layout.blockCount = std::max(layout.slices / layout.blockWidth, layout.slices > 0 ? 1 : 0);
    if (thread < 0) {
        layout.firstBlock = 0;
        layout.endBlock = layout.blockCount;
        return layout;
    }
    const int64_t threads = core.ThreadCount();
    const int64_t t = std::min<int64_t>(thread, threads);
    layout.firstBlock = int32_t(t * layout.blockCount / threads);
    layout.endBlock = int32_t(std::min<int64_t>(t + 1, threads) * layout.blockCount / threads);
    return layout;
}

void SlabLayout::Half(int32_t block, int half, int32_t& first, int32_t& end) const
{
    const int32_t start = block * blockWidth;
    const int32_t stop = block == blockCount - 1 ? slices : start + blockWidth;
    const int32_t middle = start + (stop - start) / 2;
    first = half == 0 ? start : middle;
    end = half == 0 ? middle : stop;
}

/*
 * Finds the cell across a side, a thread's share of the grid, and the meeting point between
 * threads. Without simulation threads one caller owns all cells and the barrier only reports the
 * stop flag.
 */
#include "solver/stages/StageHelpers.h"

int CFluidCore::Neighbour(int cell, int side) const
{
    const int axis = side % 3;
    const bool high = side >= 3;
    const int32_t stride = AxisStride(gridSize, axis);
    if ((cells[cell].neighbours & CELL::BorderBit(side)) == 0)
        return high ? cell + stride : cell - stride;
    if ((params.wrapMask & (1 << side)) == 0)
        return cell;
    // Distance from the first to the last cell of the row: with 10 cells along x it is 9, so the
    // high side of cell 9 leads to cell 0.
    const int32_t row = stride * (gridSize[axis] - 1);
    return high ? cell - row : cell + row;
}

CFluidCore::CellRange CFluidCore::ThreadCells(int thread) const
{
    const int32_t all = int32_t(CellCount());
    if (thread < 0 || synchronizer == nullptr || synchronizer->threads == nullptr)
        return {0, all};
    if (thread >= synchronizer->threadCount)
        return {0, 0};
    const ISynchronizer::ThreadRecord& record = synchronizer->threads[thread];
    return {record.firstCell, record.cellCount};
}

int CFluidCore::ThreadCount() const
{
    return synchronizer != nullptr && synchronizer->threadCount > 0 ? synchronizer->threadCount : 1;
}

bool CFluidCore::BarrierAndTestStop()
{
    // A host without simulation threads has nobody to meet.
    if (synchronizer != nullptr && synchronizer->threadCount > 0)
        synchronizer->Barrier(true);
    return Stopped();
}

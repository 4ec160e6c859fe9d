#pragma once

#include "solver/CellCursor.h"
#include "solver/FluidCore.h"

// The plain per-cell loop of the simple stages: each visits its thread's
// cells in cell order.

// Calls visit(cell index, cursor) for every cell of the thread's range;
// stops early, before a cell, when the stop flag is set.
template <typename Visit>
inline void ForEachCell(CFluidCore& core, int thread, Visit visit)
{
    if (core.cells == nullptr || core.CellCount() == 0)
        return;
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    CellCursor at(range.first, core.gridSize);
    for (int c = range.first; c < range.first + range.count; ++c, at.Advance()) {
        if (core.Stopped())
            return;
        visit(c, at);
    }
}

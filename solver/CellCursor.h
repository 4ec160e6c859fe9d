#pragma once

#include "foundation/IntPoint.h"

// The coordinates of a walk through consecutive cells in cell order (x
// fastest, then y, then z), so that a loop over a thread's range knows where
// each cell lies without dividing per cell.
struct CellCursor {
    // The grid must have cells.
    CellCursor(int index, const IntPoint& gridSize)
        : size(gridSize), x(index % gridSize.x), y((index / gridSize.x) % gridSize.y),
          z(index / (gridSize.x * gridSize.y))
    {
    }

    void Advance()
    {
        if (++x < size.x)
            return;
        x = 0;
        if (++y < size.y)
            return;
        y = 0;
        ++z;
    }

    int Axis(int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }

    IntPoint size;
    int x, y, z;
};

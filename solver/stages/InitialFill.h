#pragma once

#include "solver/CellCursor.h"
#include "solver/FluidCore.h"

// The liquid a fresh run starts with, below the fill level along gravity.

// Index 0, 1, 2 of the gravity component of largest magnitude: z unless x is
// larger, then y when it is strictly larger still.
int GravityAxis(const float gravity[3]);

// Thread 0 settles the axis at the start of a run; a pass run alone before
// that derives it.
inline int FillAxis(const SolverParams& p)
{
    return p.gravityAxis >= 0 ? p.gravityAxis : GravityAxis(p.gravity);
}

// True when the cell lies below a fill level above 0 along axis.
inline bool BelowFillLevel(const CFluidCore& core, const CellCursor& at, int axis)
{
    const float level = core.params.fillLevel;
    return level > 0.0f && float(at.Axis(axis)) < level;
}

// A fresh run whose fill level is above 0 starts full of liquid below it: T
// up to 1 and a pressure that grows with the depth. With forward-transfer
// advection the border cells below the level become solid instead; they are
// left to MarkSubmergedBorders.
void FillBelowLevel(CFluidCore& core, int thread);
// Thread 0 alone, after FillBelowLevel on every thread: marking a cell solid
// changes its neighbours, which may lie in another thread's range.
void MarkSubmergedBorders(CFluidCore& core);

#pragma once

#include "foundation/Vector.h"
#include "solver/FluidCore.h"

// Sheet measure modes.
namespace SheetMode {
constexpr int kLiquid = 0;  // thin sheets of liquid, on the liquid fraction L
constexpr int kAir = 1;     // thin layers of air between liquid, on 1 - L
}  // namespace SheetMode

// Gives every cell a value that is high where the surface on both sides of
// an interface cell is near along the surface normal: the cells along that
// span get 1 - 0.1 x its length in cells, then every value is scaled by 1.16
// x the cell's own fraction. Into out (one float per cell) when it is not
// null, else into each cell's work value (frameT). Every simulation thread
// with its index (barriers inside), or one caller with thread -1. The
// result does not depend on the thread count.
void SheetThickness(CFluidCore& core, int thread, float* out, int mode);

// Walks p (grid coordinates) along n in steps of one cell, at most ten, to
// the first point where the fraction falls below the surface threshold,
// then bisects four times and leaves p at the surface. False when the walk
// leaves the grid, meets only solid cells, or finds no surface.
bool MarchToSurface(CFluidCore& core, const GlimraUtils::Vector& n, GlimraUtils::Vector& p, int mode);

#pragma once

#include "solver/FluidCore.h"

// Lifts fluid lighter than the ambient against gravity over dt, and pushes
// the liquid below the fill level away from the border cells.
void ApplyBuoyancy(CFluidCore& core, int thread);

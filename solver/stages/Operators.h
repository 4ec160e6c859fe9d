#pragma once

#include "solver/FluidCore.h"

// The active operators of one phase (0, 1, 2) over the thread's non-solid
// cells (thread -1: the whole grid).
void ApplyOperators(CFluidCore& core, int thread, int phase);

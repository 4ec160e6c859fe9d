#pragma once

#include "solver/FluidCore.h"

// Pulls the liquid (or the smoke) toward the bodies with a positive
// attraction: along the gradient of a near field blurred from their voxels,
// and along the direction of a far field blurred once more across the grid,
// harder on fluid that moves away. Every simulation thread, every step.
void Attract(CFluidCore& core, int thread);

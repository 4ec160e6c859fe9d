#pragma once

#include "solver/FluidCore.h"

// Texture coordinates (colour arrays 7, 8, 9) back to each cell's position
// in the unit cube.
void ResetTextureCoordinates(CFluidCore& core, int thread);

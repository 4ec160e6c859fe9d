#pragma once

#include "solver/FluidCore.h"

// All threads together (thread -1: alone), through the slab pass: scales each
// cell's velocity by a drifting random factor near 1, or with random
// injection adds a random expansion balanced by its neighbours.
void Randomize(CFluidCore& core, int thread);

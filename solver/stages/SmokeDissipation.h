#pragma once

#include "solver/FluidCore.h"

// Smoke of every non-solid cell decays by (1 - smoke dissipation) per fifth
// of a second.
void DissipateSmoke(CFluidCore& core, int thread);

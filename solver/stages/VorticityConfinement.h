#pragma once

#include "solver/FluidCore.h"

// All threads together (thread -1: alone): pushes the first-set velocity
// around every vortex core; the second set is scratch. No barrier at the end.
void VorticityConfinement(CFluidCore& core, int thread);

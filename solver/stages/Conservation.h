#pragma once

#include "solver/FluidCore.h"

// The pressure projection: all threads together (thread -1: alone) make the
// velocity nearly free of divergence apart from the expansion the volume
// field asks for, then thread 0 relaxes the inflow cells of the open borders
// towards the ambient state. Returns at the stop flag.
void Conserve(CFluidCore& core, int thread);
// Moves the velocities to the cell faces (towards -x, -y, -z) or back to the
// centres. No barrier at the end.
void StaggerVelocity(CFluidCore& core, int thread, bool toFaces);

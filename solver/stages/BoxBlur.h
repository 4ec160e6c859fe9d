#pragma once

#include "solver/FluidCore.h"

// Four box passes of the given radius over the work value (frameT) along x,
// y and z, a barrier between the axes; thread -1 blurs alone. No barrier
// after the z pass.
void BoxBlur(CFluidCore& core, int thread, int radius);
// One axis of that blur: the work value along axis 0, 1 or 2, the rows dealt
// to the threads by their coordinate on the next axis; no barrier.
void BlurAxis(CFluidCore& core, int thread, int radius, int axis);
// The same filter along one axis on the work vector (frameVx, frameVy,
// frameVz).
void BlurVectorAxis(CFluidCore& core, int thread, int radius, int axis);

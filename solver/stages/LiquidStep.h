#pragma once

#include "solver/FluidCore.h"

// The liquid stage, run in liquid mode by every simulation thread (thread
// -1: alone) in the slot of burning and cooling. Its transport iterations
// move the liquid fraction between neighbouring cells so that the surface
// stays sharp, carrying the liquid's momentum with it (the liquid is denser
// than air); then the viscosity sweeps relax the liquid's velocity, and
// surface tension pushes the liquid along the gradient of its fraction by
// the curvature of the surface's height columns. The work vector and value
// (the second set) are its scratch.
//
// The momentum array (CFluidCore::liquidWork, three floats per cell) exists
// only during the transport; when it cannot be had the run stops with a log
// line.
void LiquidStep(CFluidCore& core, int thread);

// The work vector blurred with the row filter of the given radius along x,
// y and z in turn, a barrier between the axes (none after z). Returns the
// stop flag.
bool SmoothGradient(CFluidCore& core, int thread, int radius);

// The parts of the stage, for the benchmarks and tests: each runs on every
// thread, ends with all threads met, and returns the stop flag.
namespace liquidstage {
// The transport iterations ("lqsteps" of them), with the momentum array.
bool Transport(CFluidCore& core, int thread);
// Surface tension, when the setting is above 0.01.
bool SurfaceTension(CFluidCore& core, int thread);
}  // namespace liquidstage

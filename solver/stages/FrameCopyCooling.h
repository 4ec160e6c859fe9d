#pragma once

#include "solver/FluidCore.h"

// Radiative cooling over gap of the frame copy (second set) of every
// non-solid cell hotter than 300 K; under forward transfer the weighted
// sums are normalised first. Nothing in liquid mode. Every thread's advection of the frame copy must
// have ended first.
void CoolFrameCopy(CFluidCore& core, int thread, float gap);

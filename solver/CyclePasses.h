#pragma once

#include "solver/FluidCore.h"

// The cell passes the simulation cycle computes itself, each over the cells
// of one thread's range (thread -1: the whole grid), testing the stop flag
// before every cell.

// Slots of SolverState's phase-time arrays: slot k holds the part of the cycle
// that ends at mark k. Slot 13 is never marked.
namespace CyclePhase {
constexpr int kBookkeeping = 0;
constexpr int kAdaptiveGrid = 1;
constexpr int kHousekeeping = 2;
constexpr int kContainerMotion = 3;
constexpr int kOperatorsPhase1 = 4;
constexpr int kBuoyancy = 5;
constexpr int kAttraction = 6;
constexpr int kLiquidOrBurning = 7;
constexpr int kRandomizer = 8;
constexpr int kVorticity = 9;
constexpr int kConservation = 10;
constexpr int kOperatorsPhase2 = 11;
constexpr int kStepSize = 12;
constexpr int kFrameSubSteps = 14;
constexpr int kAdvection = 15;
constexpr int kFrameEnd = 16;
constexpr int kParticleUpdate = 17;
constexpr int kParticleAdvect = 18;
constexpr int kSmokeDissipation = 19;
}  // namespace CyclePhase

// Index 0, 1, 2 of the gravity component of largest magnitude: z unless x is
// larger, then y when it is strictly larger still.
int GravityAxis(const float gravity[3]);

// A fresh run whose fill level is above 0 starts full of liquid below it: T
// up to 1 and a pressure that grows with the depth. With forward-transfer
// advection the border cells below the level become solid instead; they are
// left to MarkSubmergedBorders.
void FillBelowLevel(CFluidCore& core, int thread);
// Thread 0 alone, after FillBelowLevel on every thread: marking a cell solid
// changes its neighbours, which may lie in another thread's range.
void MarkSubmergedBorders(CFluidCore& core);

// Smoke of every non-solid cell decays by (1 - smoke dissipation) per fifth
// of a second.
void DissipateSmoke(CFluidCore& core, int thread);

// Radiative cooling over gap of the frame copy (second set) of every
// non-solid cell hotter than 300 K.
void CoolFrameCopy(CFluidCore& core, int thread, float gap);

// Texture coordinates (colour arrays 7, 8, 9) back to each cell's position
// in the unit cube.
void ResetTextureCoordinates(CFluidCore& core, int thread);

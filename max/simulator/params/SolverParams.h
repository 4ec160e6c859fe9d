#pragma once

#include <cstdint>

#include "foundation/cache/IFluidCore.h"
#include "max/simulator/Simulator.h"

// What a run hands the solver from "Sim PB": its settings record, flag
// bytes, grid transform, walls and channel mask, and the frames of an
// earlier run that a resimulation reads. All run on the host's thread
// while the solver threads wait.

// Which settings SetSolverParams hands over: at a run's start also what
// stays fixed for the run (cell size, frame duration, preallocation); at a
// step only what may change from step to step.
enum class SolverParamsMoment { kRunStart, kStep };

void SetSolverParams(CSimulator::NodeExtender& extender, SolverParamsMoment moment);

// The running run's solver: the one the step driver holds, else the
// worker's; null while none runs.
IFluidCore* RunningSolver(CSimulator::NodeExtender& extender);

// The solver data-array mask of a run (bit n = solver array n).
uint32_t GetSolverChannelMask(CSimulator& simulator);

// Hands a resimulation input frame to the solver. A mask of -1 means every
// channel; a grid mask of 0 the default mask; a particle mask of 0 sends
// no particles.
bool SendResimInput(CSimulator::NodeExtender& extender, IFluidCore::VisualData& frame, int gridMask,
                    int particleMask);

// The per-frame transfer of a resimulation's input.
bool ApplyResimInputFrame(CSimulator::NodeExtender& extender, IFluidCore::VisualData& frame, int mask);

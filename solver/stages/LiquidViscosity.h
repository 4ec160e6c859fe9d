#pragma once

#include "solver/FluidCore.h"

// The liquid's viscosity: in-place (Gauss-Seidel) sweeps over the whole grid
// that exchange momentum between every liquid cell and its 18 face and edge
// neighbours. Solid cells take part only with wetting on, as walls that keep
// their velocity and drag the liquid beside them.

// Sweeps a step of dt seconds at liquid viscosity v takes: none at 0.001 and
// below, more the more viscous and the longer the step.
int ViscositySweepCount(float viscosity, float dt);

// What the kernel reads of the solver, fixed for one step.
struct ViscosityKernel {
    explicit ViscosityKernel(CFluidCore& core);

    // The 18 pair exchanges around cell, in their fixed order, each seeing
    // the results of those before it; changes the velocities of the cell and
    // of up to 12 cells around it.
    void operator()(int cell) const;

    CFluidCore& core;
    CFluidCore::CELL* cells;
    float strength;
    float nonNewtonian;
    float dt;
    bool wetting;

private:
    void Pair(CFluidCore::CELL& a, CFluidCore::CELL& b, const float n[3], float b0) const;
};

// All the step's sweeps, forward and backward in turn, on every simulation
// thread at once (thread -1: alone). The result is that of one thread
// sweeping the grid. Returns the stop flag.
bool ViscositySweeps(CFluidCore& core, int thread);

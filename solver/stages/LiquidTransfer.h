#pragma once

#include "foundation/IntPoint.h"
#include "foundation/Vector.h"
#include "solver/FluidCore.h"

// The per-cell kernel of the liquid stage's transport: where one cell's
// liquid goes in one iteration, with its momentum. It stays, is pushed
// towards the surface (strong surface mode), joins its wettest neighbour
// when it is a thin cell alone, spills from an overfull cell
// into emptier neighbours, or is splatted forward along the smoothed surface
// normal; a solid cell takes a wetness from the liquid beside it.
//
// The kernel reads only what the pass leaves alone (the fraction T and the
// liquid momentum v of every cell, the cell's own work vector, the cell
// bits) and adds into accumulators: the work value (frameT) of the cell and
// of cells up to one step away on each axis, and their momentum entries. So a
// pass through the slab pass with reach 1 gives the same bits on any number
// of threads.
struct LiquidTransfer {
    explicit LiquidTransfer(CFluidCore& core, float* momentum);

    // Moves the liquid of cell (at position p).
    void Transfer(int cell, const IntPoint& p) const;
    // Splats weight m of source's liquid along the displacement d (cells;
    // normally below 1 per axis). d is taken by value: the splat works on
    // its absolute components.
    void Splat(int source, GlimraUtils::Vector d, float m) const;

    CFluidCore& core;
    CFluidCore::CELL* cells;
    // Three floats per cell: the new total momentum, holding the air's
    // momentum before the pass.
    float* momentum;
    float density;
    float sharpness;
    float dt;
    float dryingFactor;
    bool strongSurface;
    bool forwardTransfer;
    bool wetting;
    bool flatLiquids;

private:
    // To deposit w from S into T: T's work value += L(S) x w and its
    // momentum += v(S) x w.
    void Deposit(int from, int to, float w) const;
    bool IsolatedThinLiquid(int cell) const;
    int WettestOpenNeighbour(int cell) const;
    void SolidWetness(int cell) const;
    void StrongSurface(int cell, float c) const;
    void NormalMode(int cell, const IntPoint& p, float c) const;
    float SmearOfTheStep(const CFluidCore::CELL& s, float c) const;
    void Spill(int cell, float c) const;
    void SplitSideways(int source, const GlimraUtils::Vector& d, float w) const;
};

// Every one of the six open bits: no solid beside the cell.
inline bool AllSidesOpen(const CFluidCore::CELL& c)
{
    return (c.neighbours & CFluidCore::CELL::kOpenBits) == CFluidCore::CELL::kOpenBits;
}

// The liquid fraction's central difference across the cell, not halved:
// (L(+x) - L(-x), L(+y) - L(-y), L(+z) - L(-z)), neighbours by
// CFluidCore::Neighbour.
GlimraUtils::Vector LiquidGradient(const CFluidCore& core, int cell);

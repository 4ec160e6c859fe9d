#pragma once

// The per-cell kernels of the conservation stage: the divergence operators,
// the set-up before the iterations and the relaxation kernels. Each corrects
// the velocities (or buffered pressures) of a cell and its six neighbours so
// that the cell's divergence moves towards the expansion its volume field
// asks for. They write into neighbours, so they run only inside the
// pipelined wavefront sweep or the slab pass.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "solver/FluidCore.h"
#include "solver/stages/StageHelpers.h"

// What the kernels need of one run of the stage, fixed before the
// iterations so that no kernel reads a setting per cell.
struct ConservationGrid {
    using CELL = CFluidCore::CELL;

    // weighted: the cells' T are mass weights that scale every increment.
    ConservationGrid(CFluidCore& solver, bool weighted)
        : core(solver),
          cells(solver.cells),
          type(solver.params.reflectionType),
          subMode(solver.params.reflectionSubMode),
          weighted(weighted),
          keepsPressure(KeepsLiquidPressure(solver)),
          dt(solver.dt),
          perSecond(solver.dt > 0.0f ? 1.0f / solver.dt : 0.0f),
          keptPushLimit(kKeptPushGravities * StepGravity(solver))
    {
        const IntPoint& n = solver.gridSize;
        const int32_t axisStep[3] = {1, n.x, n.x * n.y};
        for (int axis = 0; axis < 3; ++axis) {
            step[axis] = -axisStep[axis];
            step[axis + 3] = axisStep[axis];
        }
    }

    // The stride path: a cell away from every border whose neighbourhood
    // never changed reaches all six neighbours by their strides and counts
    // them all as open. A border cell always takes the neighbour rule, since
    // its strides would leave the row or the grid.
    static bool Fast(const CELL& c)
    {
        return (c.solid & CELL::kNeighbourhoodUnchanged) != 0 && (c.neighbours & CELL::kBorderBits) == 0;
    }

    // Bits 0..5: the sides the kernels treat as open.
    static unsigned OpenSides(const CELL& c) { return Fast(c) ? 0x3fu : unsigned(c.neighbours & CELL::kOpenBits) >> 6; }

    int Neighbour(int cell, int side, bool fast) const { return fast ? cell + step[side] : core.Neighbour(cell, side); }

    // A component of the first-set velocity by axis.
    static float& Velocity(CELL& c, int axis) { return axis == 0 ? c.vx : axis == 1 ? c.vy : c.vz; }

    // amount, scaled by the receiving cell's mass weight when masses differ.
    static float Weighed(float amount, const CELL& receiver, bool weighted)
    {
        return weighted ? amount * receiver.T : amount;
    }

    // Whether the kernels visit the cell: the face scheme leaves out solid
    // cells, both leave out cells without an open side.
    bool Relaxes(const CELL& c) const { return OpenSides(c) != 0 && (type == 0 || !c.IsSolid()); }

    CFluidCore& core;
    CELL* cells;
    // Cell index offsets to the neighbours on sides -x, -y, -z, +x, +y, +z.
    int32_t step[6];
    int type;
    int subMode;
    bool weighted;
    // The pressure's kernels add what they distribute to it.
    bool keepsPressure;
    float dt;
    // The pressure is kept per second, so that a step of another size
    // starts from the same force.
    float perSecond;
    // The most the kept pressure changes a face's speed, in cells/s. Where a
    // liquid rests the pressure balances gravity, so no face needs more than
    // the step's gravity. Where liquid came or went since the pressure was
    // built (a deep cell's pressure now beside air, which weighs a thousandth
    // as much) the push would be a thousand times that; there, and where the
    // flow is far from rest, the sweeps find the rest.
    float keptPushLimit;

    static constexpr float kKeptPushGravities = 2.0f;

    // The speed gravity gives over the step, in cells/s.
    static float StepGravity(const CFluidCore& solver)
    {
        const float* g = solver.params.gravity;
        const float perCell = solver.params.cellSize > 0.0f ? solver.dt / solver.params.cellSize : 0.0f;
        return std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) * perCell;
    }
};

namespace conservation {

using CELL = CFluidCore::CELL;

// The buffered schemes (reflection types 2 and 6) relax a pressure and
// update the velocity once at the end.
inline bool Buffered(int type)
{
    return (type & 3) == 2;
}

// Whether a solid cell hands its velocity through its face on side.
inline bool FeedsThrough(const CELL& source, int side)
{
    return source.IsSolid() && (source.neighbours & CELL::OpenBit(side)) != 0;
}

// Solid cells hand their velocity to the open neighbours before the
// iterations: from type 1 on through their high faces, from type 2 on
// through the low ones too. Done by the receiving cell so that no thread
// writes another's cells; where two solid cells feed one component, the one
// later in cell order wins, as in one pass over the grid.
inline void TakeSolidVelocities(const ConservationGrid& g, int cell)
{
    CELL& c = g.cells[cell];
    if (g.type == 0 || c.IsSolid())
        return;
    for (int axis = 0; axis < 3; ++axis) {
        const int low = g.core.Neighbour(cell, axis);
        const int high = g.core.Neighbour(cell, axis + 3);
        const bool fromLow = low != cell && FeedsThrough(g.cells[low], axis + 3);
        const bool fromHigh = g.type >= 2 && high != cell && FeedsThrough(g.cells[high], axis);
        int source = cell;
        if (fromLow && fromHigh)
            source = std::max(low, high);
        else if (fromLow)
            source = low;
        else if (fromHigh)
            source = high;
        if (source != cell)
            ConservationGrid::Velocity(c, axis) = ConservationGrid::Velocity(g.cells[source], axis);
    }
}

// Whether the cell takes part in the set-up: every fluid cell; a solid one
// for the symmetric scheme only when a side is open, never for the smooth
// scheme, always for the others.
inline bool TakesPart(const ConservationGrid& g, const CELL& c)
{
    if (!c.IsSolid())
        return true;
    if (g.type == 0)
        return ConservationGrid::OpenSides(c) != 0;
    return g.type >= 2;
}

// The relaxation factor: the over-relaxation weight over the sum of the open
// sides' weights.
inline float RelaxationFactor(const ConservationGrid& g, int cell)
{
    const CELL& c = g.cells[cell];
    const bool fast = ConservationGrid::Fast(c);
    const unsigned open = ConservationGrid::OpenSides(c);
    if (open == 0)
        return 0.16666667f;
    float sum = 0.0f;
    for (int side = 0; side < 6; ++side) {
        if ((open & (1u << side)) == 0)
            continue;
        if (!g.weighted)
            sum += 1.0f;
        else if (g.type == 1 && side < 3)
            sum += c.T;  // a face scheme cell owns its low faces
        else
            sum += g.cells[g.Neighbour(cell, side, fast)].T;
    }
    const float omega = (g.type & 2) != 0 ? 0.95f : g.subMode == 1 ? 2.0f : 1.75f;
    return sum <= 1e-5f ? 100000.0f : omega / sum;
}

// The six neighbours of a stride-path cell, all distinct, on sides -x, -y,
// -z, +x, +y, +z. Spelled out per side so that the hot loops carry no side
// index.
struct Around {
    Around(const ConservationGrid& g, int cell)
        : lowX(g.cells[cell + g.step[0]]),
          lowY(g.cells[cell + g.step[1]]),
          lowZ(g.cells[cell + g.step[2]]),
          highX(g.cells[cell + g.step[3]]),
          highY(g.cells[cell + g.step[4]]),
          highZ(g.cells[cell + g.step[5]])
    {
    }

    // Paired by axis, so that a uniform field gives exactly zero.
    float CentralDivergence() const { return (lowX.vx - highX.vx) + (lowY.vy - highY.vy) + (lowZ.vz - highZ.vz); }
    float FaceDivergence(const CELL& c) const { return (c.vx - highX.vx) + (c.vy - highY.vy) + (c.vz - highZ.vz); }

    void DistributeCentral(float a, bool weighted)
    {
        if (!weighted) {
            lowX.vx -= a;
            lowY.vy -= a;
            lowZ.vz -= a;
            highX.vx += a;
            highY.vy += a;
            highZ.vz += a;
            return;
        }
        lowX.vx -= a * lowX.T;
        lowY.vy -= a * lowY.T;
        lowZ.vz -= a * lowZ.T;
        highX.vx += a * highX.T;
        highY.vy += a * highY.T;
        highZ.vz += a * highZ.T;
    }

    void DistributeFaces(CELL& c, float a, bool weighted)
    {
        const float own = weighted ? a * c.T : a;
        highX.vx += weighted ? a * highX.T : a;
        c.vx -= own;
        highY.vy += weighted ? a * highY.T : a;
        c.vy -= own;
        highZ.vz += weighted ? a * highZ.T : a;
        c.vz -= own;
    }

    CELL& lowX;
    CELL& lowY;
    CELL& lowZ;
    CELL& highX;
    CELL& highY;
    CELL& highZ;
};

// Central distribution of a: the facing component of each open neighbour
// moves outward by a; a closed border side (the cell itself) gets nothing.
inline void DistributeCentral(const ConservationGrid& g, int cell, float a, bool weighted)
{
    const CELL& c = g.cells[cell];
    if (ConservationGrid::Fast(c)) {
        Around(g, cell).DistributeCentral(a, weighted);
        return;
    }
    for (int side = 0; side < 6; ++side) {
        if ((c.neighbours & CELL::OpenBit(side)) == 0)
            continue;
        const int neighbour = g.core.Neighbour(cell, side);
        if (neighbour == cell)
            continue;
        CELL& n = g.cells[neighbour];
        ConservationGrid::Velocity(n, side % 3) += ConservationGrid::Weighed(side < 3 ? -a : a, n, weighted);
    }
}

// Face distribution of a: the cell's own low faces fall by a and the high
// faces (the low faces of the + neighbours) rise by a.
inline void DistributeFaces(const ConservationGrid& g, int cell, float a, bool weighted)
{
    CELL& c = g.cells[cell];
    if (ConservationGrid::Fast(c)) {
        Around(g, cell).DistributeFaces(c, a, weighted);
        return;
    }
    for (int axis = 0; axis < 3; ++axis) {
        if ((c.neighbours & CELL::OpenBit(axis + 3)) != 0) {
            const int high = g.core.Neighbour(cell, axis + 3);
            if (high != cell)
                ConservationGrid::Velocity(g.cells[high], axis) +=
                    ConservationGrid::Weighed(a, g.cells[high], weighted);
        }
        if ((c.neighbours & CELL::OpenBit(axis)) != 0)
            ConservationGrid::Velocity(c, axis) -= ConservationGrid::Weighed(a, c, weighted);
    }
}

// The common walk of the buffered passes: the cell first takes its pending
// pressure increment, then take(side, neighbour, share) runs for every open,
// distinct neighbour of lower pressure, with share the pressure drop times
// the cell's flow factor (and the neighbour's mass when weighted).
template <class Take>
inline void ForEachLowerPressureNeighbour(const ConservationGrid& g, int cell, bool weighted, Take&& take)
{
    CELL& c = g.cells[cell];
    if (c.IsSolid())
        return;
    c.frameVz += c.frameVx;
    const bool fast = ConservationGrid::Fast(c);
    const unsigned open = ConservationGrid::OpenSides(c);
    for (int side = 0; side < 6; ++side) {
        if ((open & (1u << side)) == 0)
            continue;
        const int neighbour = g.Neighbour(cell, side, fast);
        if (neighbour == cell)
            continue;
        CELL& n = g.cells[neighbour];
        // Only the higher cell of a pair moves pressure.
        const float drop = c.frameVy - n.frameVy;
        if (drop > 0.0f)
            take(side, n, weighted ? drop * c.frameT * n.T : drop * c.frameT);
    }
}

// One buffered pressure exchange: the cell hands a share of each positive
// pressure difference to the lower neighbour's next pressure.
inline void FlowPressure(const ConservationGrid& g, int cell, bool weighted)
{
    CELL& c = g.cells[cell];
    ForEachLowerPressureNeighbour(g, cell, weighted, [&c](int, CELL& n, float share) {
        n.frameVz += share;
        c.frameVz -= share;
    });
}

// The final buffered pass: the cell's velocity turns towards every lower
// pressure neighbour.
inline void PushTowardsLowerPressure(const ConservationGrid& g, int cell, bool weighted)
{
    CELL& c = g.cells[cell];
    ForEachLowerPressureNeighbour(g, cell, weighted, [&c](int side, CELL&, float push) {
        ConservationGrid::Velocity(c, side % 3) += side < 3 ? -push : push;
    });
}

// What the kept pressure of the step before does to the cell's own
// velocity components, in this step's time: the distributions of its
// kernels with every cell's pressure as the amount, gathered by the
// receiving cell, so that a pass writes only the cell it visits.
inline void ApplyKeptPressure(const ConservationGrid& g, int cell)
{
    CELL& c = g.cells[cell];
    const bool faces = g.type == 1;
    if (faces && c.IsSolid())
        return;
    const bool fast = ConservationGrid::Fast(c);
    // The pressure of the cell on side of the receiver, when its kernel
    // writes the receiver through its side back.
    const auto from = [&](int side) {
        const int n = g.Neighbour(cell, side, fast);
        const CELL& source = g.cells[n];
        const int back = side < 3 ? side + 3 : side - 3;
        if (n == cell || !g.Relaxes(source) || (ConservationGrid::OpenSides(source) & (1u << back)) == 0)
            return 0.0f;
        return source.pressure;
    };
    const float scale = (g.weighted ? c.T : 1.0f) * g.dt;
    for (int axis = 0; axis < 3; ++axis) {
        float push = from(axis);
        if (!faces)
            push -= from(axis + 3);
        else if (g.Relaxes(c) && (ConservationGrid::OpenSides(c) & (1u << axis)) != 0)
            push -= c.pressure;
        ConservationGrid::Velocity(c, axis) += std::clamp(push * scale, -g.keptPushLimit, g.keptPushLimit);
    }
}

}  // namespace conservation

inline float CFluidCore::CELL::Divergence(const ConservationGrid& g, int cell)
{
    if (ConservationGrid::Fast(g.cells[cell]))
        return conservation::Around(g, cell).CentralDivergence();
    const CFluidCore& core = g.core;
    const CELL& lowX = g.cells[core.Neighbour(cell, 0)];
    const CELL& lowY = g.cells[core.Neighbour(cell, 1)];
    const CELL& lowZ = g.cells[core.Neighbour(cell, 2)];
    const CELL& highX = g.cells[core.Neighbour(cell, 3)];
    const CELL& highY = g.cells[core.Neighbour(cell, 4)];
    const CELL& highZ = g.cells[core.Neighbour(cell, 5)];
    return (lowX.vx - highX.vx) + (lowY.vy - highY.vy) + (lowZ.vz - highZ.vz);
}

inline float CFluidCore::CELL::StaggeredDivergence(const ConservationGrid& g, int cell)
{
    const CELL& c = g.cells[cell];
    if (ConservationGrid::Fast(c))
        return conservation::Around(g, cell).FaceDivergence(c);
    const CELL& highX = g.cells[g.core.Neighbour(cell, 3)];
    const CELL& highY = g.cells[g.core.Neighbour(cell, 4)];
    const CELL& highZ = g.cells[g.core.Neighbour(cell, 5)];
    return (c.vx - highX.vx) + (c.vy - highY.vy) + (c.vz - highZ.vz);
}

inline void CFluidCore::CELL::PrepareConservation(const ConservationGrid& g, int cell)
{
    CELL& c = g.cells[cell];
    if (!conservation::TakesPart(g, c))
        return;
    if (g.subMode == 2 && !g.keepsPressure) {
        c.pressure += c.volume;
        c.volume += 0.5f * c.pressure;
    }
    if (conservation::Buffered(g.type)) {
        const float rhs = Divergence(g, cell) + c.volume;
        c.frameVx = c.frameVy = c.frameVz = rhs;
    }
    c.frameT = conservation::RelaxationFactor(g, cell);
}

// Symmetric realises about half the expansion that Smooth does for the same
// volume field. Kept, as scenes are tuned to it.
inline void CFluidCore::CELL::RelaxSymmetric(const ConservationGrid& g, int cell)
{
    CELL& c = g.cells[cell];
    float a;
    if (ConservationGrid::Fast(c)) {
        conservation::Around n(g, cell);
        a = (n.CentralDivergence() + c.volume) * c.frameT;
        n.DistributeCentral(a, g.weighted);
    } else {
        if (ConservationGrid::OpenSides(c) == 0)
            return;
        a = (Divergence(g, cell) + c.volume) * c.frameT;
        conservation::DistributeCentral(g, cell, a, g.weighted);
    }
    if (g.keepsPressure)
        c.pressure += a * g.perSecond;
}

inline void CFluidCore::CELL::RelaxSmooth(const ConservationGrid& g, int cell)
{
    CELL& c = g.cells[cell];
    if (c.IsSolid())
        return;
    float a;
    if (ConservationGrid::Fast(c)) {
        conservation::Around n(g, cell);
        a = (n.FaceDivergence(c) + c.volume) * c.frameT;
        n.DistributeFaces(c, a, g.weighted);
    } else {
        if (ConservationGrid::OpenSides(c) == 0)
            return;
        a = (StaggeredDivergence(g, cell) + c.volume) * c.frameT;
        conservation::DistributeFaces(g, cell, a, g.weighted);
    }
    if (g.keepsPressure)
        c.pressure += a * g.perSecond;
}

inline void CFluidCore::CELL::RelaxSymmetricAveraged(const ConservationGrid& g, int cell)
{
    CELL& c = g.cells[cell];
    if (ConservationGrid::OpenSides(c) == 0)
        return;
    const float averaged = (Divergence(g, cell) + c.pressure) * 0.5f;
    c.pressure = averaged;
    conservation::DistributeCentral(g, cell, (c.volume + averaged) * c.frameT, g.weighted);
}

inline void CFluidCore::CELL::RelaxSmoothAveraged(const ConservationGrid& g, int cell)
{
    CELL& c = g.cells[cell];
    if (c.IsSolid() || ConservationGrid::OpenSides(c) == 0)
        return;
    const float averaged = (c.pressure + StaggeredDivergence(g, cell)) * 0.5f;
    c.pressure = averaged;
    conservation::DistributeFaces(g, cell, (c.volume + averaged) * c.frameT, g.weighted);
}

inline void CFluidCore::CELL::BufferedPressureFlow(const ConservationGrid& g, int cell)
{
    conservation::FlowPressure(g, cell, false);
}

inline void CFluidCore::CELL::BufferedPressureFlowWeighted(const ConservationGrid& g, int cell)
{
    conservation::FlowPressure(g, cell, true);
}

inline void CFluidCore::CELL::PressureToVelocity(const ConservationGrid& g, int cell)
{
    conservation::PushTowardsLowerPressure(g, cell, false);
}

inline void CFluidCore::CELL::PressureToVelocityWeighted(const ConservationGrid& g, int cell)
{
    conservation::PushTowardsLowerPressure(g, cell, true);
}

inline void CFluidCore::CELL::DistributeDivergence(const ConservationGrid& g, int cell)
{
    const CELL& c = g.cells[cell];
    if (ConservationGrid::OpenSides(c) != 0)
        conservation::DistributeCentral(g, cell, c.frameVx * c.frameT, false);
}

inline void CFluidCore::CELL::DistributeDivergenceWeighted(const ConservationGrid& g, int cell)
{
    const CELL& c = g.cells[cell];
    if (ConservationGrid::OpenSides(c) != 0)
        conservation::DistributeCentral(g, cell, c.frameVx * c.frameT, true);
}

inline float CFluidCore::CELL::Residual(const ConservationGrid& g, int cell)
{
    const CELL& c = g.cells[cell];
    if (!g.Relaxes(c))
        return 0.0f;
    return (g.type == 1 ? StaggeredDivergence(g, cell) : Divergence(g, cell)) + c.volume;
}

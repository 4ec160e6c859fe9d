#include "solver/stages/LiquidViscosity.h"

#include <algorithm>

#include "foundation/cache/SolverFlags.h"
#include "solver/stages/WavefrontSweep.h"

using CELL = CFluidCore::CELL;

namespace {

constexpr float kDiagonal = 0.7071067f;
// Liquid (or wetness) below this is never the centre of the kernel.
constexpr float kMinLiquid = 0.01f;

constexpr float kAxis[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

// The edge pairs: the cell with its diagonal neighbour two sides away
// (sides first, then second), and the two face neighbours across that edge.
struct EdgePair {
    int first, second;
    float n[3];
};
constexpr EdgePair kCentreEdges[6] = {
    {0, 1, {kDiagonal, kDiagonal, 0.0f}}, {1, 2, {0.0f, kDiagonal, kDiagonal}}, {2, 0, {kDiagonal, 0.0f, kDiagonal}},
    {3, 4, {kDiagonal, kDiagonal, 0.0f}}, {4, 5, {0.0f, kDiagonal, kDiagonal}}, {5, 3, {kDiagonal, 0.0f, kDiagonal}},
};
// A = N(first), B = N(second).
constexpr EdgePair kAcrossEdges[6] = {
    {1, 0, {kDiagonal, -kDiagonal, 0.0f}}, {2, 1, {0.0f, kDiagonal, -kDiagonal}}, {0, 2, {-kDiagonal, 0.0f, kDiagonal}},
    {4, 3, {kDiagonal, -kDiagonal, 0.0f}}, {5, 4, {0.0f, kDiagonal, -kDiagonal}}, {3, 5, {-kDiagonal, 0.0f, kDiagonal}},
};

}  // namespace

int ViscositySweepCount(float viscosity, float dt)
{
    if (!(viscosity > 0.001f))
        return 0;
    return int(180.0f * dt * (2.0f / (1.01f - viscosity) + 4.0f));
}

ViscosityKernel::ViscosityKernel(CFluidCore& c)
    : core(c), cells(c.cells), strength(std::min(c.params.liquidViscosity, 1.0f)),
      nonNewtonian(c.params.nonNewtonian), dt(c.dt), wetting(c.featureFlags.Test(FeatureFlag::kWetting))
{
}

// Exchanges the velocity components along n of a and b: b0 of their
// difference, both ways between liquid cells (momentum is kept); against a
// wetted solid the liquid cell alone takes twice that, the solid keeps its
// own velocity.
void ViscosityKernel::Pair(CELL& a, CELL& b, const float n[3], float b0) const
{
    const bool aSolid = a.IsSolid(), bSolid = b.IsSolid();
    if (aSolid && bSolid)
        return;
    if ((aSolid || bSolid) && !wetting)
        return;
    const double relative = (double(a.vx) - double(b.vx)) * n[0] + (double(a.vy) - double(b.vy)) * n[1] +
                            (double(a.vz) - double(b.vz)) * n[2];
    const float d = float(relative * double(b0));
    if (!aSolid && !bSolid) {
        a.vx -= d * n[0];
        a.vy -= d * n[1];
        a.vz -= d * n[2];
        b.vx += d * n[0];
        b.vy += d * n[1];
        b.vz += d * n[2];
    } else if (!aSolid) {
        a.vx -= 2.0f * d * n[0];
        a.vy -= 2.0f * d * n[1];
        a.vz -= 2.0f * d * n[2];
    } else {
        b.vx += 2.0f * d * n[0];
        b.vy += 2.0f * d * n[1];
        b.vz += 2.0f * d * n[2];
    }
}

void ViscosityKernel::operator()(int cell) const
{
    CELL& c = cells[cell];
    if (c.IsSolid() && (!wetting || (c.neighbours & CELL::kOpenBits) == 0))
        return;
    if (!(c.T >= kMinLiquid))
        return;
    float b = strength;
    if (nonNewtonian > 1e-12f) {
        // Slow liquid is less viscous than fast liquid.
        const float p = dt * dt * (c.vx * c.vx + c.vy * c.vy + c.vz * c.vz);
        b *= p / (nonNewtonian + p);
    }
    int face[6];
    for (int side = 0; side < 6; ++side)
        face[side] = core.Neighbour(cell, side);
    for (int side = 0; side < 6; ++side)
        Pair(c, cells[face[side]], kAxis[side % 3], b);
    for (const EdgePair& e : kCentreEdges) {
        const int diagonal = core.Neighbour(face[e.first], e.second);
        if (diagonal != cell)
            Pair(c, cells[diagonal], e.n, b);
    }
    for (const EdgePair& e : kAcrossEdges)
        Pair(cells[face[e.first]], cells[face[e.second]], e.n, b);
}

bool ViscositySweeps(CFluidCore& core, int thread)
{
    const int sweeps = ViscositySweepCount(core.params.liquidViscosity, core.dt);
    if (sweeps == 0 || core.cells == nullptr || core.CellCount() == 0)
        return core.Stopped();
    // Consecutive sweeps, and the first sweeps of consecutive steps,
    // alternate.
    return WavefrontSweeps(
        core, thread, sweeps, [&](int i) { return ((core.state.cycle + i) & 1) != 0; }, ViscosityKernel(core));
}

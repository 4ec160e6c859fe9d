#include "solver/stages/LiquidTransfer.h"

#include <algorithm>
#include <cmath>

#include "foundation/cache/SolverFlags.h"
#include "solver/AdvectionType.h"
#include "solver/LiquidDensity.h"

using GlimraUtils::Vector;
using CELL = CFluidCore::CELL;

namespace {

// Below this a cell counts as a thin film or mist unless a neighbour holds
// more: such a cell joins its wettest neighbour, so mist gathers instead of
// spreading.
constexpr float kIsolatedLiquid = 0.05f;
constexpr float kTwoPi = 6.2831855f;

float Clamp01(float v)
{
    return std::min(std::max(v, 0.0f), 1.0f);
}

}  // namespace

Vector LiquidGradient(const CFluidCore& core, int cell)
{
    const CELL* cells = core.cells;
    return Vector(cells[core.Neighbour(cell, 3)].T - cells[core.Neighbour(cell, 0)].T,
                  cells[core.Neighbour(cell, 4)].T - cells[core.Neighbour(cell, 1)].T,
                  cells[core.Neighbour(cell, 5)].T - cells[core.Neighbour(cell, 2)].T);
}

LiquidTransfer::LiquidTransfer(CFluidCore& c, float* m)
    : core(c), cells(c.cells), momentum(m), density(LiquidDensity(c.params)), sharpness(c.params.liquidSharpness),
      dt(c.dt), dryingFactor(std::exp(-c.dt / (c.params.drying + 0.001f))), strongSurface(c.params.strongSurface != 0),
      forwardTransfer(c.params.advectionType == AdvectionType::kForwardTransfer),
      wetting(c.featureFlags.Test(FeatureFlag::kWetting)), flatLiquids(c.modeFlags.Test(ModeFlag::kFlatLiquids))
{
}

void LiquidTransfer::Deposit(int from, int to, float w) const
{
    const CELL& s = cells[from];
    cells[to].frameT += s.T * w;
    float* m = momentum + 3 * int64_t(to);
    m[0] += s.vx * w;
    m[1] += s.vy * w;
    m[2] += s.vz * w;
}

void LiquidTransfer::Transfer(int cell, const IntPoint& p) const
{
    const CELL& s = cells[cell];
    if (s.IsSolid()) {
        SolidWetness(cell);
        return;
    }
    const float c = s.T;
    if (!(c >= 1e-12f))
        return;
    if (c < kIsolatedLiquid && IsolatedThinLiquid(cell)) {
        Deposit(cell, WettestOpenNeighbour(cell), 1.0f);
        return;
    }
    // Liquid against a solid stays put, so the surface there does not creep.
    if (!AllSidesOpen(s) && c < 1.0f) {
        Deposit(cell, cell, 1.0f);
        return;
    }
    if (strongSurface)
        StrongSurface(cell, c);
    else if (c <= 1.0f)
        NormalMode(cell, p, c);
    else
        Spill(cell, c);
}

bool LiquidTransfer::IsolatedThinLiquid(int cell) const
{
    for (int side = 0; side < 6; ++side)
        if (cells[core.Neighbour(cell, side)].T >= kIsolatedLiquid)
            return false;
    return true;
}

// The open neighbour holding the most liquid (the first of equals), when it
// holds more than the cell; else the cell itself. Two thin cells side by side
// then merge into the wetter one instead of trading places.
int LiquidTransfer::WettestOpenNeighbour(int cell) const
{
    int wettest = cell;
    float most = cells[cell].T;
    for (int side = 0; side < 6; ++side) {
        if ((cells[cell].neighbours & CELL::OpenBit(side)) == 0)
            continue;
        const int n = core.Neighbour(cell, side);
        if (cells[n].T > most) {
            most = cells[n].T;
            wettest = n;
        }
    }
    return wettest;
}

void LiquidTransfer::SolidWetness(int cell) const
{
    CELL& s = cells[cell];
    const float c = s.T;
    float x = c;
    const bool frozen = (s.solid & CELL::kFrozen) != 0;
    if (!frozen && (s.neighbours & CELL::kOpenBits) != 0 && wetting) {
        x = 0.0f;
        for (int side = 0; side < 6; ++side)
            if ((s.neighbours & CELL::OpenBit(side)) != 0)
                x = std::max(x, cells[core.Neighbour(cell, side)].T);
        // The wetness dries away, but never below the liquid beside it.
        if (x <= c)
            x = std::max(x, std::min(c, std::max(0.0f, c * dryingFactor)));
    }
    s.frameT = std::min(x, 1.0f);
}

// Pushes the excess over the cell's target fill to the neighbours whose
// target, shifted along the surface normal, leaves them room.
void LiquidTransfer::StrongSurface(int cell, float c) const
{
    const CELL& s = cells[cell];
    int neighbour[6];
    float around = c;
    for (int side = 0; side < 6; ++side) {
        neighbour[side] = core.Neighbour(cell, side);
        around += cells[neighbour[side]].T;
    }
    const Vector g = LiquidGradient(core, cell);
    if (g.LengthSquared() < 1e-12f) {
        Deposit(cell, cell, 1.0f);
        return;
    }
    const Vector n = g / g.Length();
    float k = sharpness;
    if (flatLiquids) {
        const float ownSpeed = density * c / dt;
        const float q = Vector(s.vx, s.vy, s.vz).LengthSquared() / (ownSpeed * ownSpeed);
        k *= q / (1.0f + q);
    }
    const float shift = (around / 7.0f - 0.5f) * -1.4f;
    float target = 0.5f - shift;
    if (c < 1.0f)
        target *= c * c * k + 1.0f - k;
    float excess = c - Clamp01(target);
    if (excess <= 0.0f) {
        Deposit(cell, cell, 1.0f);
        return;
    }
    float room[6];
    bool taker[6] = {};
    float total = 0.0f;
    for (int side = 0; side < 6; ++side) {
        const CELL& t = cells[neighbour[side]];
        if (t.IsSolid())
            continue;
        const float along = n[side % 3];
        float h = Clamp01(side < 3 ? 0.5f - shift - along : 0.5f - shift + along) - t.T;
        if (h < 0.0f) {
            if (c < t.T)
                continue;
            h = (c - t.T) * 0.5f;
        }
        taker[side] = true;
        room[side] = h;
        total += h;
    }
    const bool anyTaker = std::find(taker, taker + 6, true) != taker + 6;
    if (!anyTaker || total < 1e-6f) {
        Deposit(cell, cell, 1.0f);
        return;
    }
    excess = std::min(excess, total);
    Deposit(cell, cell, (c - excess) / c);
    for (int side = 0; side < 6; ++side)
        if (taker[side])
            Deposit(cell, neighbour[side], room[side] * excess / total / c);
}

// Moves the liquid along the smoothed surface normal, the more the emptier
// the cell and the farther the liquid moved over the step.
void LiquidTransfer::NormalMode(int cell, const IntPoint& p, float c) const
{
    const CELL& s = cells[cell];
    const Vector normal(s.frameVx, s.frameVy, s.frameVz);
    Vector d = normal / (normal.Length() + 0.00001f) * ((1.0f - std::sqrt(c)) * sharpness);
    d *= SmearOfTheStep(s, c);
    if (flatLiquids) {
        // Slow liquid is left to settle flat.
        const Vector own = Vector(s.vx, s.vy, s.vz) / (c * density) - core.containerMotion.PointTransform(p.ToVector());
        const float q = dt * dt * own.LengthSquared();
        d *= q / (0.1f + q);
    }
    Splat(cell, d, 1.0f);
}

// The share of a cell the step moved the cell's liquid, at most 1: the
// forward transfer smears a surface by as much, and sharpening takes back
// that smear, no more. Liquid at rest is not smeared; sharpened all the
// same, a still pool's surface cells fed the cell-scale roughness of the
// overfull cells beside them, which grew once the steps were long.
float LiquidTransfer::SmearOfTheStep(const CELL& s, float c) const
{
    const float moved = dt * Vector(s.vx, s.vy, s.vz).Length();
    const float liquid = c * density;
    return moved < liquid ? moved / liquid : 1.0f;
}

// An overfull cell hands half of what it can spare to the emptier
// neighbours, in proportion to how much emptier each is.
void LiquidTransfer::Spill(int cell, float c) const
{
    int neighbour[6];
    bool taker[6] = {};
    float total = 0.0f;
    for (int side = 0; side < 6; ++side) {
        neighbour[side] = core.Neighbour(cell, side);
        const CELL& t = cells[neighbour[side]];
        if (t.IsSolid() || !(t.T < c))
            continue;
        taker[side] = true;
        total += c - t.T;
    }
    const bool anyTaker = std::find(taker, taker + 6, true) != taker + 6;
    if (!anyTaker || total <= 1e-6f) {
        Deposit(cell, cell, 1.0f);
        return;
    }
    const float spared = std::min(total, c - 1.0f) * 0.5f;
    Deposit(cell, cell, (c - spared) / c);
    for (int side = 0; side < 6; ++side)
        if (taker[side])
            Deposit(cell, neighbour[side], (c - cells[neighbour[side]].T) * spared / total / c);
}

void LiquidTransfer::Splat(int source, Vector d, float m) const
{
    if (d.LengthSquared() < 1e-8f) {
        Deposit(source, source, m);
        return;
    }
    const int side[3] = {d.x > 0.0f ? 3 : 0, d.y > 0.0f ? 4 : 1, d.z > 0.0f ? 5 : 2};
    d = Vector(std::fabs(d.x), std::fabs(d.y), std::fabs(d.z));
    for (int corner = 0; corner < 8; ++corner) {
        int to = source;
        float w = m;
        for (int axis = 0; axis < 3; ++axis) {
            const bool step = (corner & (1 << axis)) != 0;
            if (step)
                to = core.Neighbour(to, side[axis]);
            w *= step ? d[axis] : 1.0f - d[axis];
        }
        if (w < 1e-12f)
            continue;
        const CELL& t = cells[to];
        if (t.IsSolid() || !AllSidesOpen(t) || (t.T > 1.0f && (!forwardTransfer || m <= 0.5f)))
            Deposit(source, source, w);
        else if (t.T <= 1.0f)
            Deposit(source, to, w);
        else
            SplitSideways(source, d, w);
    }
}

// A corner that is already overfull: its share goes in three pushes 120
// degrees apart around d, each a third, so none of them splits again.
void LiquidTransfer::SplitSideways(int source, const Vector& d, float w) const
{
    Vector p = d.y > d.x ? Vector(0.0f, d.z, -d.y) : Vector(-d.z, 0.0f, d.x);
    p /= p.Length();
    const Vector q = Cross(d, p);
    const float length = d.Length();
    for (int j = 0; j < 3; ++j) {
        const float theta = float(j) * kTwoPi / 3.0f;
        Splat(source, p * (length * std::cos(theta)) + q * std::sin(theta), w / 3.0f);
    }
}

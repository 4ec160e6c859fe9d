// Vorticity confinement: numerical diffusion damps the small swirls of smoke
// and fire, so every vortex core gets a push around it, along the gradient of
// the vorticity's magnitude crossed with the vorticity.
#include "solver/stages/VorticityConfinement.h"

#include <algorithm>
#include <cmath>

#include "solver/FluidCore.h"
#include "solver/stages/BoxBlur.h"
#include "solver/stages/StageHelpers.h"

namespace {

using CELL = CFluidCore::CELL;

constexpr int kBlurRadius = 1;
constexpr double kNegligible = 1e-6;

// The open bits of the sides of the axes that have one cell: such an axis
// counts as open.
uint16_t FlatAxisSides(const IntPoint& size)
{
    return uint16_t((size.x == 1 ? 9 : 0) + (size.y == 1 ? 18 : 0) + (size.z == 1 ? 36 : 0));
}

// The neighbour on side, without the border rule for inner cells.
class NeighbourLookup {
public:
    explicit NeighbourLookup(const CFluidCore& core) : core(core)
    {
        const IntPoint& s = core.gridSize;
        const int32_t strides[3] = {1, s.x, s.x * s.y};
        for (int axis = 0; axis < 3; ++axis) {
            offset[axis] = -strides[axis];
            offset[axis + 3] = strides[axis];
        }
    }

    const CELL& operator()(int c, int side) const
    {
        const bool inner = (core.cells[c].neighbours & CELL::kBorderBits) == 0;
        return core.cells[inner ? c + offset[side] : core.Neighbour(c, side)];
    }

private:
    const CFluidCore& core;
    int32_t offset[6];
};

// Central differences of the first-set velocity, without the factor 1/2.
void Curl(const NeighbourLookup& n, int c, float w[3])
{
    w[0] = n(c, 4).vz - n(c, 1).vz - n(c, 5).vy + n(c, 2).vy;
    w[1] = n(c, 5).vx - n(c, 2).vx - n(c, 3).vz + n(c, 0).vz;
    w[2] = n(c, 3).vy - n(c, 0).vy - n(c, 4).vx + n(c, 1).vx;
}

float Length(float x, float y, float z)
{
    return std::sqrt(x * x + y * y + z * z);
}

// The vorticity into the second set, its magnitude into the second T; with
// vorticity from velocity the vector shrinks where the smoothed flow moves
// little over the step.
void CurlPass(CFluidCore& core, int thread, bool fromVelocity)
{
    const NeighbourLookup n(core);
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    for (int c = range.first; c < range.first + range.count; ++c) {
        if (core.Stopped())
            return;
        CELL& cell = core.cells[c];
        if (cell.IsSolid() && (cell.neighbours & CELL::kOpenBits) == 0)
            continue;
        float w[3];
        Curl(n, c, w);
        float k = 1.0f;
        if (fromVelocity) {
            const float x = Length(cell.frameVx, cell.frameVy, cell.frameVz) * core.dt;
            k = x * x / (1.0f + x * x);
        }
        cell.frameT = Length(w[0], w[1], w[2]);
        cell.frameVx = w[0] * k;
        cell.frameVy = w[1] * k;
        cell.frameVz = w[2] * k;
    }
}

// The unit gradient of the vorticity's magnitude; zero where it is flat.
void MagnitudeGradient(const NeighbourLookup& n, int c, float g[3])
{
    for (int axis = 0; axis < 3; ++axis)
        g[axis] = n(c, axis + 3).frameT - n(c, axis).frameT;
    const float length = Length(g[0], g[1], g[2]);
    const float largest = std::max({std::fabs(g[0]), std::fabs(g[1]), std::fabs(g[2])});
    if (1e18f * length > largest)
        for (int axis = 0; axis < 3; ++axis)
            g[axis] /= length;
}

void Push(CELL& cell, const float g[3], float epsilon)
{
    const double wx = cell.frameVx, wy = cell.frameVy, wz = cell.frameVz;
    cell.vx += epsilon * float(double(g[1]) * wz - double(g[2]) * wy);
    cell.vy += epsilon * float(double(g[2]) * wx - double(g[0]) * wz);
    cell.vz += epsilon * float(double(g[0]) * wy - double(g[1]) * wx);
}

// The velocity of a one-cell axis stays zero.
void ClearFlatAxis(CELL& cell, const IntPoint& size)
{
    if (size.z == 1)
        cell.vz = 0.0f;
    else if (size.y == 1)
        cell.vy = 0.0f;
    else
        cell.vx = 0.0f;
}

// Only cells whose six neighbours are all open, and in liquid mode only air,
// are pushed.
void ConfinementPass(CFluidCore& core, int thread)
{
    const NeighbourLookup n(core);
    const uint16_t flat = FlatAxisSides(core.gridSize);
    // The user's strength (about 0.1 for a lively fire) times a fixed gain
    // of 30 gives the push per second; the stage's curl carries no 1/2, so
    // the gain acts on twice the true curl.
    const float epsilon = 30.0f * core.dt * core.params.vorticity;
    const bool liquid = core.params.liquidMode != 0;
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    for (int c = range.first; c < range.first + range.count; ++c) {
        if (core.Stopped())
            return;
        CELL& cell = core.cells[c];
        const uint16_t open = uint16_t((cell.neighbours & CELL::kOpenBits) >> 6);
        if (cell.IsSolid() || (open | flat) != 0x3f || (liquid && cell.T > 0.01f))
            continue;
        if (double(cell.frameT) > kNegligible) {
            float g[3];
            MagnitudeGradient(n, c, g);
            Push(cell, g, epsilon);
        }
        if (flat != 0)
            ClearFlatAxis(cell, core.gridSize);
    }
}

// The smoothed first-set velocity into the second set; a barrier after each
// axis. Returns the stop flag.
bool SmoothVelocity(CFluidCore& core, int thread)
{
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    for (int c = range.first; c < range.first + range.count; ++c) {
        if (core.Stopped())
            return true;
        CELL& cell = core.cells[c];
        cell.frameVx = cell.vx;
        cell.frameVy = cell.vy;
        cell.frameVz = cell.vz;
    }
    if (StageBarrier(core, thread))
        return true;
    for (int axis = 0; axis < 3; ++axis) {
        BlurVectorAxis(core, thread, kBlurRadius, axis);
        if (StageBarrier(core, thread))
            return true;
    }
    return false;
}

}  // namespace

void VorticityConfinement(CFluidCore& core, int thread)
{
    // A setting that is not a number confines nothing rather than poisoning
    // every velocity.
    if (!(double(core.params.vorticity) >= kNegligible) || core.cells == nullptr || core.CellCount() == 0)
        return;
    const bool fromVelocity = core.params.vorticityFromVelocity != 0;
    if (fromVelocity && SmoothVelocity(core, thread))
        return;
    CurlPass(core, thread, fromVelocity);
    if (StageBarrier(core, thread))
        return;
    ConfinementPass(core, thread);
}

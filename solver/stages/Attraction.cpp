/*
 * Builds a scalar field in the cells' frameT from the voxels of attracting bodies, blurs it, and
 * adds velocity to fluid cells along its differences. Attract runs on every simulation thread: the
 * early exits test only shared state, so the threads leave together or all reach the same
 * barriers. Thread 0 seeds, then all threads blur; frameVx keeps the near field while frameT may
 * be blurred again into the far one. ApplyPull reads both and writes only its own cells' velocity.
 */
#include "solver/stages/Attraction.h"

#include <algorithm>
#include <cmath>

#include "foundation/cache/GridChannel.h"
#include "solver/bodies/RigidBody.h"
#include "solver/stages/BoxBlur.h"

namespace {

using CELL = CFluidCore::CELL;
using RigidBody = CFluidCore::RigidBody;

bool AnyAttraction(CFluidCore& core)
{
    for (int i = 0; i < core.rigidBodies.Count(); ++i)
        if (std::fabs(core.rigidBodies[i]->attraction) > 0.000001f)
            return true;
    return false;
}

// Thread 0: each attracting body's covered cells become sources of the
// field, in proportion to its attraction.
void SeedField(CFluidCore& core)
{
    const IntPoint& n = core.gridSize;
    for (int b = 0; b < core.rigidBodies.Count(); ++b) {
        const RigidBody& reg = *core.rigidBodies[b];
        const float a = reg.attraction;
        if (!(a > 0.001f) || reg.voxels == nullptr)
            continue;
        const IntPoint low = reg.BoxMin();
        const IntPoint size = reg.BoxSize();
        const int count = reg.VoxelCount();
        for (int i = 0; i < count; ++i) {
            const uint8_t v = reg.voxels[i];
            // A voxel counts when all its axis bits are set or it is marked as surface.
            if ((v & RigidBody::kAxisBits) != RigidBody::kAxisBits && (v & RigidBody::kSurface) == 0)
                continue;
            const IntPoint at = low + CellFromIndex(i, size);
            if (at.x < 0 || at.y < 0 || at.z < 0 || at.x >= n.x || at.y >= n.y || at.z >= n.z)
                continue;
            // Overlapping bodies add up, which needs no atomics because one thread seeds: an
            // attraction of 0.5 adds 500.
            core.cells[at.LinearIndex(n)].frameT += a * 1000.0f;
        }
    }
}

// The three passes of one blur along x, y and z with barriers between;
// false when the run stops.
bool BlurField(CFluidCore& core, int thread, int radius)
{
    for (int axis = 0; axis < 3; ++axis) {
        BlurAxis(core, thread, radius, axis);
        // The next axis reads rows that cross cells other threads have just written.
        if (core.BarrierAndTestStop())
            return false;
    }
    return true;
}

void ApplyPull(CFluidCore& core, int thread, bool far)
{
    const SolverParams& p = core.params;
    const bool liquid = p.liquidMode != 0;
    const float* smoke = core.channels[CFluidCore::kStateSet][GridChannel::kSmoke];
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    for (int cell = range.first; cell < range.first + range.count; ++cell) {
        CELL& c = core.cells[cell];
        if (c.IsSolid())
            continue;
        const float h = liquid ? c.T : smoke[cell];
        // Written as a negated test so that a NaN amount is skipped too.
        if (!(std::fabs(h) >= 0.001f))
            continue;
        // The amount saturates at 1: h = 2.5 pulls like h = 1, while h = 0.25 gets a quarter of
        // it.
        float u = std::min(h, 1.0f) * core.dt;
        float near[3], gradient[3];
        for (int axis = 0; axis < 3; ++axis) {
            const CELL& minus = core.cells[core.Neighbour(cell, axis)];
            const CELL& plus = core.cells[core.Neighbour(cell, axis + 3)];
            near[axis] = plus.frameVx - minus.frameVx;
            gradient[axis] = plus.frameT - minus.frameT;
        }
        c.vx += p.nearStrength * u * near[0];
        c.vy += p.nearStrength * u * near[1];
        c.vz += p.nearStrength * u * near[2];
        if (!far)
            continue;
        const float g2 = gradient[0] * gradient[0] + gradient[1] * gradient[1] + gradient[2] * gradient[2];
        // A flat field has no direction, and normalising it below would divide by zero.
        if (!(g2 > 1e-20f))
            continue;
        // Fluid moving away from the bodies is held harder.
        if (gradient[0] * c.vx + gradient[1] * c.vy + gradient[2] * c.vz < 0.0f)
            u *= p.hold + 1.0f;
        // Dividing by the gradient's length leaves only its direction: farStrength 0.5 and u 0.02
        // change the speed by 1 at any distance.
        const float k = p.farStrength * 100.0f * u / std::sqrt(g2);
        c.vx += gradient[0] * k;
        c.vy += gradient[1] * k;
        c.vz += gradient[2] * k;
    }
}

}  // namespace

void Attract(CFluidCore& core, int thread)
{
    const SolverParams& p = core.params;
    if (core.cells == nullptr)
        return;
    if (p.liquidMode == 0 && core.channels[CFluidCore::kStateSet][GridChannel::kSmoke] == nullptr)
        return;
    if (std::fabs(p.nearStrength) < 0.001f && std::fabs(p.farStrength) < 0.001f)
        return;
    if (!AnyAttraction(core))
        return;
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    for (int cell = range.first; cell < range.first + range.count; ++cell)
        core.cells[cell].frameT = 0.0f;
    // Thread 0 seeds cells of every range, so a thread still clearing would wipe out sources.
    if (core.BarrierAndTestStop())
        return;
    if (thread == 0)
        SeedField(core);
    if (core.BarrierAndTestStop())
        return;
    // Integer division: a nearZone of 10 gives radius 3.
    if (!BlurField(core, thread, std::max(1, p.nearZone / 4 + 1)))
        return;
    for (int cell = range.first; cell < range.first + range.count; ++cell)
        core.cells[cell].frameVx = core.cells[cell].frameT;
    // ApplyPull reads frameVx of neighbours that may belong to another thread's range.
    if (core.BarrierAndTestStop())
        return;
    const bool far = std::fabs(p.farStrength) > 0.000001f;
    if (far) {
        const IntPoint& n = core.gridSize;
        // This blurs the already blurred near field; a 128-cell longest side gives radius 32, and
        // BlurAxis skips axes shorter than 64 cells.
        if (!BlurField(core, thread, std::max({n.x, n.y, n.z}) / 4))
            return;
    }
    ApplyPull(core, thread, far);
}

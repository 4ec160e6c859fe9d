#include "solver/stages/LiquidStep.h"

#include <cmath>
#include <cstring>

#include "foundation/AlignedAlloc.h"
#include "foundation/Log.h"
#include "foundation/Vector.h"
#include "solver/AdvectionType.h"
#include "solver/LiquidDensity.h"
#include "solver/SurfaceTensionScale.h"
#include "solver/stages/BoxBlur.h"
#include "solver/stages/CellLoop.h"
#include "solver/stages/LiquidTransfer.h"
#include "solver/stages/LiquidViscosity.h"
#include "solver/stages/SlabPass.h"
#include "solver/stages/StageHelpers.h"

using GlimraUtils::Vector;
using CELL = CFluidCore::CELL;

namespace {

// Below this squared gradient (per cell) of the blurred fraction a cell
// holds no surface.
constexpr float kMinSurfaceGradient = 1e-12f;

bool Barrier(CFluidCore& core, int thread)
{
    return StageBarrier(core, thread);
}

// Thread 0 (or a lone caller) makes the work array of three floats a cell
// (the momentum, or the surface normals); a stopped step may have left one,
// which is replaced since the grid may have changed since.
bool AllocateWork(CFluidCore& core, int thread)
{
    if (thread <= 0) {
        AlignedFree(core.liquidWork);
        const size_t bytes = size_t(core.CellCount()) * 3 * sizeof(float);
        core.liquidWork = static_cast<float*>(AlignedAlloc(bytes));
        if (core.liquidWork == nullptr) {
            LogPrintf("Allocation error! Terminating... the liquid stage needs %lld MB for its momentum array\n",
                      (long long)((bytes + (1 << 20) - 1) >> 20));
            core.RequestStop();
        }
    }
    return Barrier(core, thread);
}

// Thread 0 frees the work array once every thread is done with it. A stopped
// step leaves it to the next step or the end of the run: another thread may
// still be adding into it.
bool FreeWork(CFluidCore& core, int thread)
{
    if (Barrier(core, thread))
        return true;
    if (thread <= 0) {
        AlignedFree(core.liquidWork);
        core.liquidWork = nullptr;
    }
    return false;
}

// Sets the air's share of each cell's momentum aside in M and leaves the
// liquid's momentum in v.
void SplitMomentum(CFluidCore& core, int thread, float density)
{
    const bool keepNormals = core.params.strongSurface != 0;
    float* m = core.liquidWork;
    ForEachCell(core, thread, [&](int cell, const CellCursor&) {
        CELL& c = core.cells[cell];
        if (!keepNormals)
            c.frameVx = c.frameVy = c.frameVz = 0.0f;
        c.frameT = 0.0f;
        if (c.IsSolid())
            return;
        const float air = 1.0f - c.T, liquid = c.T * density;
        float* mc = m + 3 * int64_t(cell);
        mc[0] = c.vx * air;
        mc[1] = c.vy * air;
        mc[2] = c.vz * air;
        c.vx *= liquid;
        c.vy *= liquid;
        c.vz *= liquid;
    });
}

// The surface normals the transfer splats along: the gradient of the
// fraction, smoothed when the setting asks.
bool SurfaceNormals(CFluidCore& core, int thread)
{
    ForEachCell(core, thread, [&](int cell, const CellCursor&) {
        CELL& c = core.cells[cell];
        if (c.IsSolid())
            return;
        const Vector g = LiquidGradient(core, cell);
        c.frameVx = g.x;
        c.frameVy = g.y;
        c.frameVz = g.z;
    });
    if (Barrier(core, thread))
        return true;
    const int radius = core.params.liquidSmoothingRadius;
    if (radius == 0)
        return false;
    return SmoothGradient(core, thread, radius) || Barrier(core, thread);
}

// The new fractions, and the velocity of the mix of liquid and air from the
// carried momentum.
void TakeTransfer(CFluidCore& core, int thread, float density, bool firstIteration)
{
    const bool forwardTransfer = core.params.advectionType == AdvectionType::kForwardTransfer;
    const float dt = core.dt;
    const float* m = core.liquidWork;
    ForEachCell(core, thread, [&](int cell, const CellCursor&) {
        CELL& c = core.cells[cell];
        const float l = c.T = c.frameT;
        // What an overfull cell holds too much becomes an expansion for the
        // conservation stage to push apart.
        if (forwardTransfer && l > 1.0f)
            c.volume += std::fmin(l - 1.0f, 1.0f) / dt;
        if (firstIteration && l < 0.5f)
            c.pressure *= 2.0f * l;
        c.frameT = Vector(c.frameVx, c.frameVy, c.frameVz).Length();
        if (c.IsSolid())
            return;
        const float* mc = m + 3 * int64_t(cell);
        const float mixture = MixtureDensity(density, l);
        c.vx = mc[0] / mixture;
        c.vy = mc[1] / mixture;
        c.vz = mc[2] / mixture;
    });
}

bool TransportIteration(CFluidCore& core, int thread, int k)
{
    const float density = LiquidDensity(core.params);
    const bool firstIteration = k == 0 && core.params.reflectionSubMode == 2;
    if (Barrier(core, thread))
        return true;
    SplitMomentum(core, thread, density);
    if (Barrier(core, thread))
        return true;
    if (core.params.strongSurface == 0 && SurfaceNormals(core, thread))
        return true;
    const LiquidTransfer transfer(core, core.liquidWork);
    if (SlabPass(core, thread, 1, [&](int cell, const IntPoint& p) { transfer.Transfer(cell, p); }))
        return true;
    if (Barrier(core, thread))
        return true;
    TakeTransfer(core, thread, density, firstIteration);
    return core.Stopped();
}

// The blurred, clamped fraction's gradient at the cell, per cell.
Vector BlurredGradient(const CFluidCore& core, int cell)
{
    const CELL* c = core.cells;
    return Vector(c[core.Neighbour(cell, 3)].frameT - c[core.Neighbour(cell, 0)].frameT,
                  c[core.Neighbour(cell, 4)].frameT - c[core.Neighbour(cell, 1)].frameT,
                  c[core.Neighbour(cell, 5)].frameT - c[core.Neighbour(cell, 2)].frameT) *
           0.5f;
}

// The unit normal into the liquid, 0 where the blurred fraction is flat.
void StoreNormal(const CFluidCore& core, int cell, float* normals)
{
    const Vector g = BlurredGradient(core, cell);
    const float length2 = g.LengthSquared();
    float* n = normals + 3 * int64_t(cell);
    const float scale = length2 > kMinSurfaceGradient ? 1.0f / std::sqrt(length2) : 0.0f;
    n[0] = g.x * scale;
    n[1] = g.y * scale;
    n[2] = g.z * scale;
}

// The curvature, per cell, -div n: 2/R on a ball of R cells.
float Curvature(const CFluidCore& core, int cell, const float* normals)
{
    const auto n = [&](int side, int axis) { return normals[3 * int64_t(core.Neighbour(cell, side)) + axis]; };
    return -0.5f * (n(3, 0) - n(0, 0) + n(4, 1) - n(1, 1) + n(5, 2) - n(2, 2));
}

}  // namespace

void LiquidStep(CFluidCore& core, int thread)
{
    if (core.cells == nullptr || core.CellCount() == 0)
        return;
    if (liquidstage::Transport(core, thread))
        return;
    if (ViscositySweeps(core, thread) || Barrier(core, thread))
        return;
    liquidstage::SurfaceTension(core, thread);
}

bool SmoothGradient(CFluidCore& core, int thread, int radius)
{
    for (int axis = 0; axis < 3; ++axis) {
        BlurVectorAxis(core, thread, radius, axis);
        if (axis < 2 && Barrier(core, thread))
            return true;
    }
    return core.Stopped();
}

namespace liquidstage {

bool Transport(CFluidCore& core, int thread)
{
    const int iterations = core.params.liquidSteps;
    if (iterations <= 0)
        return core.Stopped();
    if (AllocateWork(core, thread))
        return true;
    for (int k = 0; k < iterations; ++k)
        if (TransportIteration(core, thread, k))
            return true;
    return FreeWork(core, thread);
}

bool SurfaceTension(CFluidCore& core, int thread)
{
    const float scale = SurfaceTensionScale(core.params);
    if (!(scale > 0.0f))
        return core.Stopped();
    ForEachCell(core, thread, [&](int cell, const CellCursor&) {
        CELL& c = core.cells[cell];
        c.frameT = std::fmin(c.T, 1.0f);
    });
    if (Barrier(core, thread))
        return true;
    BoxBlur(core, thread, 1);
    if (Barrier(core, thread) || AllocateWork(core, thread))
        return true;
    float* normals = core.liquidWork;
    ForEachCell(core, thread, [&](int cell, const CellCursor&) { StoreNormal(core, cell, normals); });
    if (Barrier(core, thread))
        return true;
    // The continuum surface force sigma kappa grad(L), as the acceleration
    // of the liquid: across the surface it adds up to the Laplace pressure
    // sigma kappa, so a flat surface feels nothing and a ball is squeezed
    // evenly, which the conservation stage then holds.
    const float push = scale * core.dt;
    ForEachCell(core, thread, [&](int cell, const CellCursor&) {
        CELL& c = core.cells[cell];
        if (c.IsSolid())
            return;
        const Vector g = BlurredGradient(core, cell);
        if (!(g.LengthSquared() > kMinSurfaceGradient))
            return;
        const float s = push * Curvature(core, cell, normals);
        c.vx += g.x * s;
        c.vy += g.y * s;
        c.vz += g.z * s;
    });
    return FreeWork(core, thread);
}

}  // namespace liquidstage

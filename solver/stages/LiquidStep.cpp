#include "solver/stages/LiquidStep.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// Below this squared gradient (per cell) of the fraction a cell holds no
// surface.
constexpr float kMinSurfaceGradient = 1e-12f;
// The cells each way along a height column: enough for a surface up to
// 60 degrees off the column's axis to cross it within the column.
constexpr int kHeightReach = 3;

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

float ClampedLiquid(const CFluidCore& core, int cell)
{
    return std::clamp(core.cells[cell].T, 0.0f, 1.0f);
}

// The clamped fraction's central difference at the cell, per cell.
Vector SurfaceGradient(const CFluidCore& core, int cell)
{
    const auto l = [&](int side) { return ClampedLiquid(core, core.Neighbour(cell, side)); };
    return Vector(l(3) - l(0), l(4) - l(1), l(5) - l(2)) * 0.5f;
}

// The cell count steps away along the axis (back when negative).
int Along(const CFluidCore& core, int cell, int axis, int count)
{
    const int side = count < 0 ? axis : axis + 3;
    for (int k = std::abs(count); k > 0; --k)
        cell = core.Neighbour(cell, side);
    return cell;
}

// The liquid in the column of kHeightReach cells each way along the axis
// from the cell: the height of the surface the column crosses.
float ColumnHeight(const CFluidCore& core, int cell, int axis)
{
    float height = ClampedLiquid(core, cell);
    int ahead = cell, behind = cell;
    for (int k = 1; k <= kHeightReach; ++k) {
        ahead = core.Neighbour(ahead, axis + 3);
        behind = core.Neighbour(behind, axis);
        height += ClampedLiquid(core, ahead) + ClampedLiquid(core, behind);
    }
    return height;
}

// The curvature, per cell (2/R on a ball of R cells), from the heights of
// the columns along the axis the surface faces most, on the 3 x 3 columns
// around the cell. Unlike the divergence of a blurred normal, it keeps the
// curvature of features a few cells across, a cube's edges among them.
float HeightCurvature(const CFluidCore& core, int cell, const Vector& g)
{
    const Vector a(std::fabs(g.x), std::fabs(g.y), std::fabs(g.z));
    const int axis = a.x >= a.y && a.x >= a.z ? 0 : a.y >= a.z ? 1 : 2;
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    float h[3][3];
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            h[i + 1][j + 1] = ColumnHeight(core, Along(core, Along(core, cell, u, i), v, j), axis);
    const float hu = 0.5f * (h[2][1] - h[0][1]), hv = 0.5f * (h[1][2] - h[1][0]);
    const float huu = h[2][1] - 2.0f * h[1][1] + h[0][1], hvv = h[1][2] - 2.0f * h[1][1] + h[1][0];
    const float huv = 0.25f * (h[2][2] - h[2][0] - h[0][2] + h[0][0]);
    const float slope = 1.0f + hu * hu + hv * hv;
    return -(huu * (1.0f + hv * hv) + hvv * (1.0f + hu * hu) - 2.0f * huv * hu * hv) / (slope * std::sqrt(slope));
}

// The continuum surface force sigma kappa grad(L) on each face the fraction
// changes across: across the surface the faces add up to the Laplace
// pressure sigma kappa, so a flat surface feels nothing and a ball is
// squeezed evenly, which the conservation stage then holds. Each face's
// impulse is shared by its two cells by their mass, so the liquid takes it
// whole rather than leaving half in the air beside it, and both cells gain
// the same speed. The curvature on a face is its cells' mean (in the work
// value), or the one that lies on the surface.
void PushAcrossFaces(CFluidCore& core, int cell, float density, float push)
{
    CELL* cells = core.cells;
    CELL& c = cells[cell];
    const float own = ClampedLiquid(core, cell), ownMass = MixtureDensity(density, own);
    float dv[3] = {};
    for (int side = 0; side < 6; ++side) {
        const int n = core.Neighbour(cell, side);
        if (n == cell || cells[n].IsSolid())
            continue;
        const float change = ClampedLiquid(core, n) - own;
        if (change == 0.0f)
            continue;
        const float a = c.frameT, b = cells[n].frameT;
        const float curvature = a == 0.0f ? b : b == 0.0f ? a : 0.5f * (a + b);
        const float share = density / (ownMass + MixtureDensity(density, ClampedLiquid(core, n)));
        dv[side % 3] += (side < 3 ? -change : change) * curvature * share;
    }
    c.vx += dv[0] * push;
    c.vy += dv[1] * push;
    c.vz += dv[2] * push;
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
        const Vector g = SurfaceGradient(core, cell);
        c.frameT = !c.IsSolid() && g.LengthSquared() > kMinSurfaceGradient ? HeightCurvature(core, cell, g) : 0.0f;
    });
    if (Barrier(core, thread))
        return true;
    const float density = LiquidDensity(core.params), push = scale * core.dt;
    ForEachCell(core, thread, [&](int cell, const CellCursor&) {
        if (!core.cells[cell].IsSolid())
            PushAcrossFaces(core, cell, density, push);
    });
    return Barrier(core, thread);
}

}  // namespace liquidstage

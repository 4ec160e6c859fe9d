/*
 * Per-cell passes of a simulation cycle: operator callbacks, buoyancy, filling up to a level,
 * smoke dissipation, cooling of the frame temperatures and resetting of texture coordinates. Each
 * pass computes its constants once, then walks the range of cells that ThreadCells gives its
 * thread, with a cursor that supplies the coordinates, and quits early when the run is stopped.
 * The fill passes and the wall push in the buoyancy pass share one test for lying below the fill
 * level, measured along the gravity axis, so they agree on which cells are submerged.
 */
#include "solver/CyclePasses.h"

#include <algorithm>
#include <cmath>

#include "foundation/cache/GridChannel.h"
#include "solver/CellCursor.h"

namespace {

// Calls visit(cell index, cursor) for every cell of the thread's range;
// stops early, before a cell, when the stop flag is set.
template <typename Visit>
void ForEachCell(CFluidCore& core, int thread, Visit visit)
{
    // Must come before the cursor is built, since its constructor divides by the grid sizes.
    if (core.cells == nullptr || core.CellCount() == 0)
        return;
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    CellCursor at(range.first, core.gridSize);
    // The index and the cursor advance together; a return inside visit only skips to the next
    // cell.
    for (int c = range.first; c < range.first + range.count; ++c, at.Advance()) {
        if (core.Stopped())
            return;
        visit(c, at);
    }
}

// The direction into the grid at a border cell, per axis: +1 on the low face,
// -1 on the high face (the high face wins on a one-cell axis).
GlimraUtils::Vector InwardNormal(const CellCursor& at)
{
    // Not normalised: an edge or corner cell gets a component for each face it touches. Cell (0,
    // 0, 5) of a 10 x 10 x 10 grid gives (1, 1, 0).
    float n[3] = {0.0f, 0.0f, 0.0f};
    const int size[3] = {at.size.x, at.size.y, at.size.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (at.Axis(axis) == 0)
            n[axis] = 1.0f;
        if (at.Axis(axis) == size[axis] - 1)
            n[axis] = -1.0f;
    }
    return GlimraUtils::Vector(n[0], n[1], n[2]);
}

// On a grid with a one-cell axis every cell counts as border.
bool OnBorder(const CellCursor& at)
{
    return at.x == 0 || at.y == 0 || at.z == 0 || at.x == at.size.x - 1 || at.y == at.size.y - 1 ||
           at.z == at.size.z - 1;
}

// The wall push of the buoyancy stage scales with the reflection type.
float FillPushScale(int reflectionType)
{
    return reflectionType == 0 ? 0.5f : reflectionType == 1 ? 0.65f : 1.0f;
}

// Thread 0 settles the axis at the start of a run; a pass run alone before
// that derives it.
int FillAxis(const SolverParams& p)
{
    return p.gravityAxis >= 0 ? p.gravityAxis : GravityAxis(p.gravity);
}

bool BelowFillLevel(const CFluidCore& core, const CellCursor& at, int axis)
{
    // A level of 2.5 covers the cells at 0, 1 and 2 along the axis; a level of 0 or less turns
    // filling off. The level counts up from coordinate 0, whichever way gravity points.
    const float level = core.params.fillLevel;
    return level > 0.0f && float(at.Axis(axis)) < level;
}

}  // namespace

// Picks the axis with the largest magnitude, regardless of sign. On ties z wins over x, and y has
// to be strictly larger than both, so zero gravity yields axis 2.
int GravityAxis(const float gravity[3])
{
    int axis = std::fabs(gravity[2]) >= std::fabs(gravity[0]) ? 2 : 0;
    if (std::fabs(gravity[1]) > std::fabs(gravity[axis]))
        axis = 1;
    return axis;
}

void CFluidCore::ApplyOperators(int thread, int phase)
{
    // Filtered once per call instead of once per cell. The list order is kept, so on each cell a
    // later operator sees what an earlier one changed.
    iArray<const Operator*> active(0, 4);
    for (int i = 0; i < operators.Count(); ++i) {
        OperatorCallback* callback = operators[i].callback;
        if (callback != nullptr && callback->GetPhase() == phase && callback->IsActive())
            active.Append(&operators[i]);
    }
    if (active.Count() == 0 || cells == nullptr || CellCount() == 0)
        return;
    const CellRange range = ThreadCells(thread);
    CellCursor at(range.first, gridSize);
    for (int c = range.first; c < range.first + range.count; ++c, at.Advance()) {
        if (!cells[c].IsSolid()) {
            const float position[3] = {float(at.x), float(at.y), float(at.z)};
            for (int k = 0; k < active.Count(); ++k)
                active[k]->callback->Apply(position, c, active[k]->gridToOperator, active[k]->operatorToGrid, this,
                                           thread);
        }
        // Tested after the cell, unlike in ForEachCell, so at least one cell is handled even when
        // the stop flag is already set.
        if (Stopped())
            return;
    }
}

void CFluidCore::ApplyBuoyancy(int thread)
{
    // Turns an acceleration into the velocity change of this step, measured in cells.
    const float perCell = dt / params.cellSize;
    const GlimraUtils::Vector g =
        GlimraUtils::Vector(params.gravity[0], params.gravity[1], params.gravity[2]) * perCell;
    // Taken from the scaled vector, so the push already contains the time step and cell size.
    const float push = g.Length() * FillPushScale(params.reflectionType);
    const int axis = FillAxis(params);
    ForEachCell(*this, thread, [&](int c, const CellCursor& at) {
        CELL& cell = cells[c];
        if (cell.IsSolid())
            return;
        if (BelowFillLevel(*this, at, axis) && OnBorder(at)) {
            // The push grows linearly with depth: with a level of 10, a cell at 4 is pushed six
            // times as hard as one at 9.
            const float depth = params.fillLevel - float(at.Axis(axis));
            const GlimraUtils::Vector n = InwardNormal(at);
            cell.vx += n.x * depth * push;
            cell.vy += n.y * depth * push;
            cell.vz += n.z * depth * push;
        }
        // Fluid lighter than the ambient (b < 0) rises against gravity.
        const float b = DensityDeviation(c);
        cell.vx -= g.x * b;
        cell.vy -= g.y * b;
        cell.vz -= g.z * b;
    });
}

void FillBelowLevel(CFluidCore& core, int thread)
{
    const SolverParams& p = core.params;
    const float level = p.fillLevel;
    const float gravity = GlimraUtils::Vector(p.gravity[0], p.gravity[1], p.gravity[2]).Length();
    // Without conservation the pressure has no use; it stays finite.
    const float denominator = 9.8f * level * p.cellSize * float(p.conservationQuality);
    const float pressurePerCell = denominator > 0.0f ? gravity * 675.0f * core.dt / denominator : 0.0f;
    // With this advection type MarkSubmergedBorders marks the submerged border cells solid, so
    // they are not filled here. Both places must keep the same conditions.
    const bool bordersTurnSolid = p.advectionType == 2;
    const int axis = FillAxis(p);
    ForEachCell(core, thread, [&](int c, const CellCursor& at) {
        if (!BelowFillLevel(core, at, axis))
            return;
        CFluidCore::CELL& cell = core.cells[c];
        if (bordersTurnSolid && (cell.neighbours & CFluidCore::CELL::kBorderBits) != 0)
            return;
        const float depth = level - float(at.Axis(axis));
        // A level of 2.5 gives depths 2.5, 1.5 and 0.5, hence T of 1, 1 and 0.5: the top cell is
        // partly filled. The pressure uses the full depth, without the cap.
        cell.T = std::min(1.0f, depth);
        cell.pressure = depth * pressurePerCell;
    });
}

void MarkSubmergedBorders(CFluidCore& core)
{
    if (core.params.advectionType != 2)
        return;
    const int axis = FillAxis(core.params);
    // Takes no thread number and passes -1, the value for a lone caller, so it is not meant to be
    // shared out among threads.
    ForEachCell(core, -1, [&](int c, const CellCursor& at) {
        if (BelowFillLevel(core, at, axis) && (core.cells[c].neighbours & CFluidCore::CELL::kBorderBits) != 0)
            core.AddSolidMark(c);
    });
}

void DissipateSmoke(CFluidCore& core, int thread)
{
    float* smoke = core.channels[CFluidCore::kStateSet][GridChannel::kSmoke];
    // The power makes the loss independent of the step length: two steps of dt remove as much as
    // one of 2 * dt. A dissipation of 0.1 with dt 0.2 gives the exponent 1 and keeps 90 percent.
    // Dissipation above 1 would make the base negative.
    const float factor = std::pow(1.0f - core.params.smokeDissipation, 5.0f * core.dt);
    ForEachCell(core, thread, [&](int c, const CellCursor&) {
        if (!core.cells[c].IsSolid())
            smoke[c] *= factor;
    });
}

// Changes only frameT, the frame's copy, so the temperature T that the simulation works with stays
// as it is.
void CoolFrameCopy(CFluidCore& core, int thread, float gap)
{
    const float z = gap * 1.701e-10f * core.params.cooling / core.params.cellSize;
    // Written as a negation so that NaN is turned away along with negative values.
    if (!(z >= 0.0f))
        return;
    ForEachCell(core, thread, [&](int c, const CellCursor&) {
        CFluidCore::CELL& cell = core.cells[c];
        // At frameT 1, which is 300 K, the divisor a below would reach 0; cells at or below
        // ambient, and NaN, are left alone.
        if (cell.IsSolid() || !(cell.frameT > 1.0f))
            return;
        const float kelvin = 300.0f * cell.frameT;
        const float cubed = kelvin * kelvin * kelvin;
        const float fourth = cubed * kelvin;
        // 3.7037037e-8 = 1 / 300^3: the ambient's share.
        const float a = 3.7037037e-8f - 1.0f / cubed;
        // Falls from 1 at z = 0 towards 0 as z grows.
        const float e = std::exp(-((fourth - 1.0f) / fourth) * z / a);
        // Radiative loss goes with the fourth power of T, which makes 1 / T^3 the natural quantity
        // to step. It moves from its present value towards 1 / 300^3, so z = 0 changes nothing and
        // a huge z ends at frameT 1, not below ambient.
        cell.frameT = std::pow(1.0f / cubed + (1.0f - e) * a, -0.33333334f) / 300.0f;
    });
}

void ResetTextureCoordinates(CFluidCore& core, int thread)
{
    float** set = core.channels[CFluidCore::kStateSet];
    float* u = set[GridChannel::kRed];
    float* v = set[GridChannel::kGreen];
    float* w = set[GridChannel::kBlue];
    // The three colour channels hold the coordinates together, so a missing one cancels the whole
    // reset.
    if (u == nullptr || v == nullptr || w == nullptr)
        return;
    const IntPoint size = core.gridSize;
    ForEachCell(core, thread, [&](int c, const CellCursor& at) {
        // Divides by the cell count, so a grid 4 cells wide gets 0, 0.25, 0.5 and 0.75 and never
        // reaches 1.
        u[c] = float(at.x) / float(size.x);
        v[c] = float(at.y) / float(size.y);
        w[c] = float(at.z) / float(size.z);
    });
}

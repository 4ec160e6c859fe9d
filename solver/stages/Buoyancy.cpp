#include "solver/stages/Buoyancy.h"

#include "solver/CellCursor.h"
#include "solver/stages/CellLoop.h"
#include "solver/stages/InitialFill.h"

namespace {

// The direction into the grid at a border cell, per axis: +1 on the low face,
// -1 on the high face (the high face wins on a one-cell axis).
GlimraUtils::Vector InwardNormal(const CellCursor& at)
{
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

}  // namespace

void ApplyBuoyancy(CFluidCore& core, int thread)
{
    const float perCell = core.dt / core.params.cellSize;
    const GlimraUtils::Vector g =
        GlimraUtils::Vector(core.params.gravity[0], core.params.gravity[1], core.params.gravity[2]) * perCell;
    const float push = g.Length() * FillPushScale(core.params.reflectionType);
    const int axis = FillAxis(core.params);
    ForEachCell(core, thread, [&](int c, const CellCursor& at) {
        CFluidCore::CELL& cell = core.cells[c];
        if (cell.IsSolid())
            return;
        if (BelowFillLevel(core, at, axis) && OnBorder(at)) {
            const float depth = core.params.fillLevel - float(at.Axis(axis));
            const GlimraUtils::Vector n = InwardNormal(at);
            cell.vx += n.x * depth * push;
            cell.vy += n.y * depth * push;
            cell.vz += n.z * depth * push;
        }
        // Fluid lighter than the ambient (b < 0) rises against gravity.
        const float b = core.DensityDeviation(c);
        cell.vx -= g.x * b;
        cell.vy -= g.y * b;
        cell.vz -= g.z * b;
    });
}

/*
 * Seeds a run's starting liquid in two passes sharing one axis and level test: the first writes
 * fraction and pressure, the second turns the border cells it skipped under forward transfer into
 * solids.
 */
#include "solver/stages/InitialFill.h"

#include <algorithm>
#include <cmath>

#include "solver/stages/CellLoop.h"
#include "solver/AdvectionType.h"

int GravityAxis(const float gravity[3])
{
    int axis = std::fabs(gravity[2]) >= std::fabs(gravity[0]) ? 2 : 0;
    // With zero gravity both comparisons leave the axis at 2.
    if (std::fabs(gravity[1]) > std::fabs(gravity[axis]))
        axis = 1;
    return axis;
}

void FillBelowLevel(CFluidCore& core, int thread)
{
    const SolverParams& p = core.params;
    const float level = p.fillLevel;
    const float gravity = GlimraUtils::Vector(p.gravity[0], p.gravity[1], p.gravity[2]).Length();
    // Without conservation the pressure has no use; it stays finite.
    const float denominator = 9.8f * level * p.cellSize * float(p.conservationQuality);
    const float pressurePerCell = denominator > 0.0f ? gravity * 675.0f * core.dt / denominator : 0.0f;
    const bool bordersTurnSolid = p.advectionType == AdvectionType::kForwardTransfer;
    const int axis = FillAxis(p);
    ForEachCell(core, thread, [&](int c, const CellCursor& at) {
        if (!BelowFillLevel(core, at, axis))
            return;
        CFluidCore::CELL& cell = core.cells[c];
        if (bordersTurnSolid && (cell.neighbours & CFluidCore::CELL::kBorderBits) != 0)
            return;
        // The level test keeps depth positive: at level 2.5, cells 0 and 1 fill completely and
        // cell 2 gets T 0.5.
        const float depth = level - float(at.Axis(axis));
        cell.T = std::min(1.0f, depth);
        cell.pressure = depth * pressurePerCell;
    });
}

void MarkSubmergedBorders(CFluidCore& core)
{
    if (core.params.advectionType != AdvectionType::kForwardTransfer)
        return;
    const int axis = FillAxis(core.params);
    ForEachCell(core, -1, [&](int c, const CellCursor& at) {
        // This must match the cells FillBelowLevel skips, or some border cells would end up
        // neither filled nor solid.
        if (BelowFillLevel(core, at, axis) && (core.cells[c].neighbours & CFluidCore::CELL::kBorderBits) != 0)
            core.AddSolidMark(c);
    });
}

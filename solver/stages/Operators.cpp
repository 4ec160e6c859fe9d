/*
 * Runs the active operator callbacks of one phase over a thread's open cells, and lets operators
 * be removed between such passes. A pass holds operatorUse shared from collecting the callbacks to
 * its last cell, while removing and clearing take it exclusively, so the list cannot change under
 * a running pass.
 */
#include "solver/stages/Operators.h"

#include <mutex>
#include <shared_mutex>

#include "solver/CellCursor.h"

void CFluidCore::RemoveOperator(OperatorCallback* callback)
{
    const std::unique_lock lock(operatorUse);
    IFluidCore::RemoveOperator(callback);
}

void CFluidCore::ClearOperators()
{
    const std::unique_lock lock(operatorUse);
    operators.SetCount(0);
}

void ApplyOperators(CFluidCore& core, int thread, int phase)
{
    // No barrier inside: a removal waits at most for the cells of one phase.
    const std::shared_lock lock(core.operatorUse);
    // These point into the storage of core.operators, so they hold only while the shared lock is
    // kept.
    iArray<const IFluidCore::Operator*> active(0, 4);
    for (int i = 0; i < core.operators.Count(); ++i) {
        IFluidCore::OperatorCallback* callback = core.operators[i].callback;
        if (callback != nullptr && callback->GetPhase() == phase && callback->IsActive())
            active.Append(&core.operators[i]);
    }
    if (active.Count() == 0 || core.cells == nullptr || core.CellCount() == 0)
        return;
    const CFluidCore::CellRange range = core.ThreadCells(thread);
    CellCursor at(range.first, core.gridSize);
    for (int c = range.first; c < range.first + range.count; ++c, at.Advance()) {
        if (!core.cells[c].IsSolid()) {
            const float position[3] = {float(at.x), float(at.y), float(at.z)};
            for (int k = 0; k < active.Count(); ++k)
                active[k]->callback->Apply(position, c, active[k]->gridToOperator, active[k]->operatorToGrid, &core,
                                           thread);
        }
        // Tested after solid cells too, so a stop is noticed within one cell.
        if (core.Stopped())
            return;
    }
}

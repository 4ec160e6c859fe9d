/*
 * Multiplies the smoke of open cells by one decay factor, computed once per call.
 */
#include "solver/stages/SmokeDissipation.h"

#include <cmath>

#include "foundation/cache/GridChannel.h"
#include "solver/stages/CellLoop.h"

void DissipateSmoke(CFluidCore& core, int thread)
{
    float* smoke = core.channels[CFluidCore::kStateSet][GridChannel::kSmoke];
    // Exponents add over steps: dissipation 0.2 gives 0.894 for dt 0.1, and 0.8 after two.
    const float factor = std::pow(1.0f - core.params.smokeDissipation, 5.0f * core.dt);
    ForEachCell(core, thread, [&](int c, const CellCursor&) {
        if (!core.cells[c].IsSolid())
            smoke[c] *= factor;
    });
}

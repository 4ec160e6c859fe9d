#include "solver/stages/FrameCopyCooling.h"

#include <cmath>

#include "foundation/cache/SolverUnits.h"
#include "solver/stages/CellLoop.h"
#include "solver/stages/RadiativeCooling.h"
#include "solver/AdvectionType.h"

void CoolFrameCopy(CFluidCore& core, int thread, float gap)
{
    // In liquid mode T is the liquid fraction, not a temperature: cooling an
    // overfull cell would take liquid out of the stored frame.
    if (core.params.liquidMode != 0)
        return;
    // 1.701e-10 = 3 sigma / 1000, sigma being the Stefan-Boltzmann constant
    // (5.670e-8 W m^-2 K^-4).
    const float z = gap * 1.701e-10f * core.params.cooling / core.params.cellSize;
    if (!(z >= 0.0f))
        return;
    // Forward transfer leaves the frame copy as sums weighted by the volume
    // each cell received (the export divides them out): the law applies to
    // the temperature itself, so it is cooled normalised and weighted again.
    const bool weighted =
        core.params.advectionType == AdvectionType::kForwardTransfer && !core.stepFlags.Test(StepFlag::kFrameIsState);
    ForEachCell(core, thread, [&](int c, const CellCursor&) {
        CFluidCore::CELL& cell = core.cells[c];
        if (cell.IsSolid() || (weighted && !(cell.volume > 0.0f)))
            return;
        const float weight = weighted ? cell.volume : 1.0f;
        const float t = cell.frameT / weight;
        if (!(t > 1.0f))
            return;
        const float kelvin = kAmbientKelvin * t;
        const float cubed = kelvin * kelvin * kelvin;
        cell.frameT = RadiativelyCooled(t, cubed, cubed * kelvin, z) * weight;
    });
}

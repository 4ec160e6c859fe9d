#include "solver/stages/FrameCopyCooling.h"

#include <cmath>

#include "foundation/cache/SolverUnits.h"
#include "solver/stages/CellLoop.h"
#include "solver/stages/RadiativeCooling.h"

void CoolFrameCopy(CFluidCore& core, int thread, float gap)
{
    // 1.701e-10 = 3 sigma / 1000, sigma being the Stefan-Boltzmann constant
    // (5.670e-8 W m^-2 K^-4).
    const float z = gap * 1.701e-10f * core.params.cooling / core.params.cellSize;
    if (!(z >= 0.0f))
        return;
    ForEachCell(core, thread, [&](int c, const CellCursor&) {
        CFluidCore::CELL& cell = core.cells[c];
        if (cell.IsSolid() || !(cell.frameT > 1.0f))
            return;
        const float kelvin = kAmbientKelvin * cell.frameT;
        const float cubed = kelvin * kelvin * kelvin;
        cell.frameT = RadiativelyCooled(cell.frameT, cubed, cubed * kelvin, z);
    });
}

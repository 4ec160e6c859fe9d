#include "solver/stages/FrameCopyCooling.h"

#include <cmath>

#include "solver/stages/CellLoop.h"
#include "foundation/cache/SolverUnits.h"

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
        const float fourth = cubed * kelvin;
        // 3.7037037e-8 = 1 / kAmbientKelvin^3: the ambient's share.
        const float a = 3.7037037e-8f - 1.0f / cubed;
        const float e = std::exp(-((fourth - 1.0f) / fourth) * z / a);
        cell.frameT = std::pow(1.0f / cubed + (1.0f - e) * a, -0.33333334f) / kAmbientKelvin;
    });
}

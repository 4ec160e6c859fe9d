/*
 * Writes a single float into the solver's temperature channel for one cell.
 */
#include "tools/LiquidFill.h"

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/IFluidCore.h"

void FillLiquidCell(IFluidCore& solver, int cell)
{
    const float full = 1.0f;
    solver.SetCellValue(cell, GridChannel::kTemperature, &full);
}

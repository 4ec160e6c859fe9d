/*
 * Writes each visited cell's grid position, as a fraction of the grid size, into the three colour
 * channels, or nothing if one of them is missing.
 */
#include "solver/stages/TextureCoordinates.h"

#include "foundation/cache/GridChannel.h"
#include "solver/stages/CellLoop.h"

void ResetTextureCoordinates(CFluidCore& core, int thread)
{
    float** set = core.channels[CFluidCore::kStateSet];
    float* u = set[GridChannel::kRed];
    float* v = set[GridChannel::kGreen];
    float* w = set[GridChannel::kBlue];
    if (u == nullptr || v == nullptr || w == nullptr)
        return;
    const IntPoint size = core.gridSize;
    ForEachCell(core, thread, [&](int c, const CellCursor& at) {
        // Stays below 1: four cells along x get 0, 0.25, 0.5 and 0.75.
        u[c] = float(at.x) / float(size.x);
        v[c] = float(at.y) / float(size.y);
        w[c] = float(at.z) / float(size.z);
    });
}

#include <cstddef>
#include <new>

#include "foundation/FastExp.h"
#include "foundation/Log.h"
#include "shading/AxisRules.h"
#include "shading/VolumeShader.h"

// A cell is clear when a step that reads it gets an opacity of exactly 0 at
// any length: its smoke, mapped and through the table as OpacityStep takes
// it, has no extinction, and FastExp of a zero exponent is 1. Such a step
// is skipped, so a shadow ray crossing clear air need not sample it. A
// transparency from a map, or modulated by one, is known only at render
// time: then no cell counts as clear.
void VolumeShader::FindClearCells()
{
    clearCells.clear();
    clearCellsOf = nullptr;
    const float* transparency = channels.slot[kTransparencySlot];
    if (!Has(volumeReady) || !transparency || Has(transparencyFromMap) || Has(transparencyModulated) ||
        !(skipTransparency >= 0.0f) || FastExp(0.0f) != 1.0f || FastExp(-0.0f) != 1.0f)
        return;
    const int64_t n = CellCount();
    try {
        clearCells.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        LogPrintf("VolumeShader::FindClearCells not enough memory, every cell is sampled\n");
        return;
    }
    for (int64_t i = 0; i < n; ++i) {
        SampleRecord rec;
        rec.value[kTransparencySlot] = transparency[i];
        ApplyChannelMapping(rec, SampleFlags::Slot(kTransparencySlot));
        const float v = rec.value[kTransparencySlot];
        const float k = opacityTable ? opacityTable[TableIndex(v)] : v * smokeDensity;
        clearCells[size_t(i)] = k == 0.0f ? 1 : 0;
    }
    clearCellsOf = transparency;
}

bool VolumeShader::ClearCellsApply(int mode) const
{
    return clearCellsOf && clearCellsOf == channels.slot[kTransparencySlot] && Has(volumeReady) &&
           !Has(displacementOn) && !Has(motionBlurOn) && ResolveSamplerMode(mode) == kBoxSampler;
}

bool VolumeShader::ClearAt(const GlimraUtils::Vector& p) const
{
    const ptrdiff_t cell =
        NearestCell(p.x, gridSize.x) +
        ptrdiff_t(gridSize.x) * (NearestCell(p.y, gridSize.y) + ptrdiff_t(gridSize.y) * NearestCell(p.z, gridSize.z));
    return clearCells[size_t(cell)] != 0;
}

// Channel export: one grid channel of the whole grid into a caller's array,
// how a finished frame leaves the solver.
#include <cmath>
#include <cstring>

#include "solver/FluidCore.h"
#include "foundation/cache/SolverUnits.h"
#include "solver/AdvectionType.h"

namespace {

// The four floats of one cell set.
struct CellSet {
    float vx, vy, vz, T;
};

CellSet ReadSet(const CFluidCore::CELL& cell, bool state)
{
    if (state)
        return {cell.vx, cell.vy, cell.vz, cell.T};
    return {cell.frameVx, cell.frameVy, cell.frameVz, cell.frameT};
}

// Which sets the export reads, and whether it undoes the forward-transfer
// weighting of the frame copy.
struct ExportSource {
    bool state;
    int arraySet;
    bool divide;
};

ExportSource SourceOf(const CFluidCore& core)
{
    const bool state =
        core.stepFlags.Test(StepFlag::kFrameIsState) || core.outputFlags.Test(OutputFlag::kParticlesOnlyNoGridStages);
    return {state, state ? CFluidCore::kStateSet : CFluidCore::kFrameSet,
            !state && core.params.advectionType == AdvectionType::kForwardTransfer};
}

template <typename Value>
void ExportCells(const CFluidCore& core, float* out, bool divide, Value value)
{
    const int n = int(core.CellCount());
    for (int i = 0; i < n; ++i) {
        const CFluidCore::CELL& cell = core.cells[i];
        out[i] = divide ? value(cell, i) / cell.volume : value(cell, i);
    }
}

void ExportTemperature(const CFluidCore& core, float* out, const ExportSource& source)
{
    if (core.params.liquidMode != 0) {
        // Only cells whose splatted liquid is a fraction are weighted.
        const int n = int(core.CellCount());
        for (int i = 0; i < n; ++i) {
            const CFluidCore::CELL& cell = core.cells[i];
            const float liquid = ReadSet(cell, source.state).T;
            const bool weighted = source.divide && (cell.neighbours & CFluidCore::CELL::kLiquidCell) != 0;
            out[i] = weighted ? liquid / cell.volume : liquid;
        }
        return;
    }
    ExportCells(core, out, source.divide,
                [&](const CFluidCore::CELL& cell, int) { return ReadSet(cell, source.state).T * kAmbientKelvin; });
}

bool ExportArray(const CFluidCore& core, float* out, const ExportSource& source, int channel)
{
    const float* array = core.channels[source.arraySet][channel];
    if (array == nullptr)
        return false;
    ExportCells(core, out, source.divide, [&](const CFluidCore::CELL&, int i) { return array[i]; });
    return true;
}

void ExportVelocity(const CFluidCore& core, float* out, const ExportSource& source, int component)
{
    ExportCells(core, out, source.divide, [&](const CFluidCore::CELL& cell, int) {
        const CellSet set = ReadSet(cell, source.state);
        return component == 0 ? set.vx : component == 1 ? set.vy : set.vz;
    });
}

void ExportSpeed(const CFluidCore& core, float* out, const ExportSource& source)
{
    ExportCells(core, out, source.divide, [&](const CFluidCore::CELL& cell, int) {
        const CellSet set = ReadSet(cell, source.state);
        return std::sqrt(set.vx * set.vx + set.vy * set.vy + set.vz * set.vz);
    });
}

// Bit for bit: a restored run needs the pressure exactly.
void ExportPressure(const CFluidCore& core, float* out)
{
    const int n = int(core.CellCount());
    for (int i = 0; i < n; ++i)
        std::memcpy(&out[i], &core.cells[i].pressure, sizeof(float));
}

bool ExportWavelet(const CFluidCore& core, float* out)
{
    if (core.wavelet[0] == nullptr)
        return false;
    std::memcpy(out, core.wavelet[0], size_t(core.CellCount()) * sizeof(float));
    return true;
}

}  // namespace

bool CFluidCore::GetChannel(float* out, int channel)
{
    if (out == nullptr || cells == nullptr)
        return false;
    exportTarget = out;
    exportChannel = channel;
    const ExportSource source = SourceOf(*this);
    switch (channel) {
    case 1:
        ExportTemperature(*this, out, source);
        return true;
    case 2:
    case 7:
    case 8:
    case 9:
    case 10:
        return ExportArray(*this, out, source, channel);
    case 3:
        ExportSpeed(*this, out, source);
        return true;
    case 4:
    case 5:
    case 6:
        ExportVelocity(*this, out, source, channel - 4);
        return true;
    case 13:
        ExportPressure(*this, out);
        return true;
    case 14:
        return ExportWavelet(*this, out);
    default:
        return false;
    }
}

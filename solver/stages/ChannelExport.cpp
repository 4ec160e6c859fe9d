// Channel export: one grid channel of the whole grid, or of a part of its
// cells, into a caller's array, how a finished frame leaves the solver; the
// channels of the cell record also several at once.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "solver/FluidCore.h"
#include "foundation/cache/GridChannel.h"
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

// The member a velocity component (0..2) or T (3) is read from: one
// choice per export, not one per cell.
using CellField = float CFluidCore::CELL::*;

CellField FieldOf(int component, bool state)
{
    using CELL = CFluidCore::CELL;
    static constexpr CellField stateFields[4] = {&CELL::vx, &CELL::vy, &CELL::vz, &CELL::T};
    static constexpr CellField frameFields[4] = {&CELL::frameVx, &CELL::frameVy, &CELL::frameVz, &CELL::frameT};
    return state ? stateFields[component] : frameFields[component];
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

using CellRange = CFluidCore::CellRange;

// The loop is chosen once, so that each is a plain copy.
template <typename Value>
void ExportCells(const CFluidCore& core, float* out, CellRange range, bool divide, Value value)
{
    const int end = range.first + range.count;
    if (divide) {
        for (int i = range.first; i < end; ++i)
            out[i] = value(core.cells[i], i) / core.cells[i].volume;
        return;
    }
    for (int i = range.first; i < end; ++i)
        out[i] = value(core.cells[i], i);
}

void ExportTemperature(const CFluidCore& core, float* out, CellRange range, const ExportSource& source)
{
    if (core.params.liquidMode != 0) {
        // Only cells whose splatted liquid is a fraction are weighted.
        for (int i = range.first; i < range.first + range.count; ++i) {
            const CFluidCore::CELL& cell = core.cells[i];
            const float liquid = ReadSet(cell, source.state).T;
            const bool weighted = source.divide && (cell.neighbours & CFluidCore::CELL::kLiquidCell) != 0;
            out[i] = weighted ? liquid / cell.volume : liquid;
        }
        return;
    }
    const CellField field = FieldOf(3, source.state);
    ExportCells(core, out, range, source.divide,
                [field](const CFluidCore::CELL& cell, int) { return cell.*field * kAmbientKelvin; });
}

bool ExportArray(const CFluidCore& core, float* out, CellRange range, const ExportSource& source, int channel)
{
    const float* array = core.channels[source.arraySet][channel];
    if (array == nullptr)
        return false;
    ExportCells(core, out, range, source.divide, [&](const CFluidCore::CELL&, int i) { return array[i]; });
    return true;
}

void ExportVelocity(const CFluidCore& core, float* out, CellRange range, const ExportSource& source, int component)
{
    const CellField field = FieldOf(component, source.state);
    ExportCells(core, out, range, source.divide, [field](const CFluidCore::CELL& cell, int) { return cell.*field; });
}

void ExportSpeed(const CFluidCore& core, float* out, CellRange range, const ExportSource& source)
{
    ExportCells(core, out, range, source.divide, [&](const CFluidCore::CELL& cell, int) {
        const CellSet set = ReadSet(cell, source.state);
        return std::sqrt(set.vx * set.vx + set.vy * set.vy + set.vz * set.vz);
    });
}

// Bit for bit: a restored run needs the pressure exactly.
void ExportPressure(const CFluidCore& core, float* out, CellRange range)
{
    for (int i = range.first; i < range.first + range.count; ++i)
        std::memcpy(&out[i], &core.cells[i].pressure, sizeof(float));
}

bool ExportWavelet(const CFluidCore& core, float* out, CellRange range)
{
    if (core.wavelet[0] == nullptr)
        return false;
    std::memcpy(out + range.first, core.wavelet[0] + range.first, size_t(range.count) * sizeof(float));
    return true;
}

using GridChannel::Bit;

// Temperature, speed, velocity and pressure live in the cell record.
constexpr uint32_t kRecordChannels = Bit(GridChannel::kTemperature) | Bit(GridChannel::kSpeed) |
                                     GridChannel::kVelocityBits | Bit(GridChannel::kPressure);

bool InRecord(int channel)
{
    return channel >= 0 && channel < GridChannel::kFrameChannels && (kRecordChannels & Bit(channel)) != 0;
}

void ExportRecordChannel(const CFluidCore& core, float* out, CellRange range, const ExportSource& source,
                         int channel)
{
    switch (channel) {
    case GridChannel::kTemperature:
        ExportTemperature(core, out, range, source);
        break;
    case GridChannel::kSpeed:
        ExportSpeed(core, out, range, source);
        break;
    case GridChannel::kPressure:
        ExportPressure(core, out, range);
        break;
    default:
        ExportVelocity(core, out, range, source, channel - GridChannel::kVelocityX);
        break;
    }
}

// Cells whose records stay in the first-level cache while every channel
// takes its values from them.
constexpr int kRecordBlock = 256;

// Channels of the record, channels[k] into outs[k], block by block: the
// records are read from memory once for all of them.
void ExportRecord(const CFluidCore& core, float* const* outs, const int* channels, int count, CellRange range,
                  const ExportSource& source)
{
    const int end = range.first + range.count;
    for (int block = range.first; block < end; block += kRecordBlock) {
        const CellRange part{block, std::min(end, block + kRecordBlock) - block};
        for (int k = 0; k < count; ++k)
            ExportRecordChannel(core, outs[k], part, source, channels[k]);
    }
}

}  // namespace

bool CFluidCore::GetChannel(float* out, int channel)
{
    if (out == nullptr || cells == nullptr)
        return false;
    exportTarget = out;
    exportChannel = channel;
    return GetChannelCells(out, channel, 0, CellCount());
}

bool CFluidCore::GetChannelCells(float* out, int channel, int64_t first, int64_t count)
{
    if (out == nullptr || cells == nullptr || first < 0 || count < 0 || count > CellCount() - first)
        return false;
    const ExportSource source = SourceOf(*this);
    const CellRange range{int32_t(first), int32_t(count)};
    switch (channel) {
    case 2:
    case 7:
    case 8:
    case 9:
    case 10:
        return ExportArray(*this, out, range, source, channel);
    case 14:
        return ExportWavelet(*this, out, range);
    default:
        if (!InRecord(channel))
            return false;
        ExportRecordChannel(*this, out, range, source, channel);
        return true;
    }
}

bool CFluidCore::GetRecordChannelCells(float* const* outs, const int* channels, int count, int64_t first,
                                       int64_t cellCount)
{
    if (cells == nullptr || count < 0 || first < 0 || cellCount < 0 || cellCount > CellCount() - first)
        return false;
    for (int k = 0; k < count; ++k)
        if (outs[k] == nullptr || !InRecord(channels[k]))
            return false;
    ExportRecord(*this, outs, channels, count, CellRange{int32_t(first), int32_t(cellCount)}, SourceOf(*this));
    return true;
}

uint32_t CFluidCore::RecordChannelMask() const
{
    return kRecordChannels;
}

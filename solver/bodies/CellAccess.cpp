// Single-cell access from outside the stages: channel values by GridChannel
// id, forces, and the counted solid marks through which obstacles claim
// cells.
#include <cmath>
#include <cstring>

#include "foundation/Log.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverUnits.h"
#include "solver/FluidCore.h"
#include "solver/LiquidDensity.h"
#include "solver/stages/StageHelpers.h"

namespace {

// Callers read and write one cell by channel id, push it with a force, or claim it as solid.
// Temperature and velocity live in the CELL record and other channels in the kStateSet arrays,
// which may be null, so the value methods choose the storage by id. Solid claims are a count kept
// in the cell's solid field: SetCellSolid checks the position, then AddSolidMark or
// RemoveSolidMark moves the count. Only the steps from zero to one and from one to zero change the
// faces around the cell.
constexpr float kKelvinPerUnit = kAmbientKelvin;
constexpr int kColourChannel = GridChannel::kRed;
constexpr int kVelocityVector = GridChannel::kVelocityVector;
constexpr int kColourTriple = GridChannel::kColorTriple;

using CELL = CFluidCore::CELL;

bool ValidCell(const CFluidCore& core, int cell)
{
    return core.cells != nullptr && cell >= 0 && cell < core.CellCount();
}

// Colour is handled as three arrays or not at all, and green and blue are found at the two ids
// after kRed.
bool HasColourArrays(const CFluidCore& core)
{
    const auto& set = core.channels[CFluidCore::kStateSet];
    return set[kColourChannel] != nullptr && set[kColourChannel + 1] != nullptr && set[kColourChannel + 2] != nullptr;
}

// An id outside the slots and a channel without an array both give null, so callers need one test
// before they index.
float* StateArray(const CFluidCore& core, int channel)
{
    return channel >= 0 && channel < CFluidCore::kChannelSlots ? core.channels[CFluidCore::kStateSet][channel]
                                                               : nullptr;
}

uint16_t MarkCount(const CELL& cell)
{
    return cell.solid & CELL::kSolidMarks;
}

// The count is or-ed in without masking, so it must not exceed kSolidMarks; a larger one would set
// flags that share the field.
void SetMarkCount(CELL& cell, uint16_t count)
{
    cell.solid = uint16_t((cell.solid & ~CELL::kSolidMarks) | count);
}

// The faces between the cell and its six neighbours open or close: a
// neighbour's face toward the cell, or on a closed side the cell's own face.
// Faces along an axis one cell wide stay closed when opening.
void SetFacesOpen(CFluidCore& core, int cell, bool open)
{
    for (int side = 0; side < 6; ++side) {
        const int n = core.Neighbour(cell, side);
        // Sides three apart share an axis: sides 1 and 4 both give gridSize[1].
        const bool flat = core.gridSize[side % 3] == 1;
        if (!open || !flat) {
            CELL& faceOwner = core.cells[n];
            const uint16_t bit = n == cell ? CELL::OpenBit(side) : CELL::OpenBit(OppositeSide(side));
            faceOwner.neighbours = open ? uint16_t(faceOwner.neighbours | bit) : uint16_t(faceOwner.neighbours & ~bit);
        }
        core.cells[n].solid &= uint16_t(~CELL::kNeighbourhoodUnchanged);
    }
}

}  // namespace

// On a bad cell, or for the colour triple without its arrays, out keeps its old contents, while a
// scalar channel without an array reads as 0. The two triple ids need room for three floats.
void CFluidCore::GetCellValue(int cell, int channel, float* out)
{
    if (out == nullptr || !ValidCell(*this, cell)) {
        LogPrintf("GetCellValue: no cell %d\n", cell);
        return;
    }
    const CELL& c = cells[cell];
    switch (channel) {
    // Gas temperature is stored as a multiple of ambient, so a stored 1.5 reads as one and a half
    // times kAmbientKelvin; liquid temperature passes through unscaled.
    case 1:
        *out = params.liquidMode != 0 ? c.T : c.T * kKelvinPerUnit;
        return;
    case 3:
        *out = std::sqrt(c.vx * c.vx + c.vy * c.vy + c.vz * c.vz);
        return;
    case 4:
        *out = c.vx;
        return;
    case 5:
        *out = c.vy;
        return;
    case 6:
        *out = c.vz;
        return;
    case kVelocityVector:
        out[0] = c.vx;
        out[1] = c.vy;
        out[2] = c.vz;
        return;
    case kColourTriple:
        if (HasColourArrays(*this)) {
            for (int k = 0; k < 3; ++k)
                out[k] = channels[kStateSet][kColourChannel + k][cell];
        }
        return;
    default: {
        // Volume (12) and pressure (13) read their channel arrays here, not
        // the cell fields that SetCellValue writes.
        const float* array = StateArray(*this, channel);
        *out = array != nullptr ? array[cell] : 0.0f;
        return;
    }
    }
}

void CFluidCore::SetCellValue(int cell, int channel, const float* value)
{
    if (value == nullptr || !ValidCell(*this, cell)) {
        LogPrintf("SetCellValue: no cell %d\n", cell);
        return;
    }
    CELL& c = cells[cell];
    switch (channel) {
    case 1:
        c.T = params.liquidMode != 0 ? *value : *value / kKelvinPerUnit;
        return;
    case 4:
        c.vx = *value;
        return;
    case 5:
        c.vy = *value;
        return;
    case 6:
        c.vz = *value;
        return;
    case 12:
        std::memcpy(&c.volume, value, sizeof(float));
        return;
    case 13:
        std::memcpy(&c.pressure, value, sizeof(float));
        return;
    case kVelocityVector:
        c.vx = value[0];
        c.vy = value[1];
        c.vz = value[2];
        // Writing the whole vector also raises kActive; channels 4, 5 and 6 set the same fields
        // without it.
        runFlags.Set(RunFlag::kActive);
        return;
    case kColourTriple:
        if (HasColourArrays(*this)) {
            for (int k = 0; k < 3; ++k)
                channels[kStateSet][kColourChannel + k][cell] = value[k];
        }
        return;
    default:
        if (float* array = StateArray(*this, channel))
            array[cell] = *value;
        return;
    }
}

// Positive means lighter than the reference. For gas at T = 1.5 with smoke 0.2 and smokeBuoyancy
// -0.5, the result is 0.5 - 0.1 = 0.4. The cell index is not checked here, so the caller must have
// done so.
float CFluidCore::DensityDeviation(int cell) const
{
    const CELL& c = cells[cell];
    float b = params.liquidMode != 0 ? 1.0f / MixtureDensity(LiquidDensity(params), c.T) - 1.0f : c.T - 1.0f;
    if (const float* smoke = StateArray(*this, 2))
        b += smoke[cell] * params.smokeBuoyancy;
    if (const float* fuel = StateArray(*this, 10))
        b += fuel[cell] * params.fuelBuoyancy;
    return b;
}

void CFluidCore::ApplyForce(int cell, const float force[3], int mode)
{
    if (force == nullptr || !ValidCell(*this, cell)) {
        LogPrintf("ApplyForce: no cell %d\n", cell);
        return;
    }
    CELL& c = cells[cell];
    // Solid cells and unknown modes are skipped without a log line, unlike a bad cell index.
    if (c.IsSolid() || mode < 0 || mode > 2)
        return;
    float scale = 1.0f;
    // Mode 1 makes the force act as buoyancy: at a deviation of 0.25 the scale is -0.25, so a
    // downward force lifts the warm cell. Mode 2 keeps the full force and adds the weighted
    // deviation to it, and mode 0 leaves the scale at 1.
    if (mode == 1)
        scale = -DensityDeviation(cell);
    else if (mode == 2)
        scale = 1.0f + DensityDeviation(cell) * params.forcesMassMultiplier;
    c.vx += force[0] * dt * scale;
    c.vy += force[1] * dt * scale;
    c.vz += force[2] * dt * scale;
}

bool CFluidCore::AddSolidMark(int cell)
{
    CELL& c = cells[cell];
    const uint16_t count = MarkCount(c);
    // One more would spill into the neighbourhood bit.
    if (count == CELL::kSolidMarks) {
        LogPrintf("solid marks: cell %d already holds %d; one more refused\n", cell, int(count));
        return false;
    }
    // Only the first mark closes the faces; later marks on the same cell find them closed already.
    if (count == 0)
        SetFacesOpen(*this, cell, false);
    SetMarkCount(c, uint16_t(count + 1));
    return true;
}

void CFluidCore::RemoveSolidMark(int cell)
{
    CELL& c = cells[cell];
    const uint16_t count = MarkCount(c);
    // Without this return the subtraction would go below zero and, cast to 16 bits, set every bit
    // of the field.
    if (count == 0)
        return;
    SetMarkCount(c, uint16_t(count - 1));
    if (count > 1)
        return;
    // The last mark is gone, so the cell rejoins the fluid with no volume or pressure. kFrozen
    // lasts until this point, even if the owner that asked for it left earlier.
    c.solid &= uint16_t(~CELL::kFrozen);
    c.volume = 0.0f;
    c.pressure = 0.0f;
    SetFacesOpen(*this, cell, true);
}

// Returns 1 when the request was carried out and 0 when the position is outside the grid or the
// mark was refused. Removing from an unmarked cell changes nothing and still returns 1.
int CFluidCore::SetCellSolid(const IntPoint& position, bool add, bool freeze)
{
    const IntPoint& n = gridSize;
    if (cells == nullptr || position.x < 0 || position.y < 0 || position.z < 0 || position.x >= n.x ||
        position.y >= n.y || position.z >= n.z)
        return 0;
    const int cell = position.LinearIndex(n);
    if (!add) {
        RemoveSolidMark(cell);
        return 1;
    }
    // A refused mark is not held, so the caller must not take one back.
    if (!AddSolidMark(cell))
        return 0;
    if (freeze)
        cells[cell].solid |= CELL::kFrozen;
    return 1;
}

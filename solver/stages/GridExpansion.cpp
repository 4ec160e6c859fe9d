// Grid expansion: the grid grows or shrinks by whole layers on each side
// while the simulation goes on. Kept cells stay at the same place in space,
// new cells start fresh, and everything that refers to grid coordinates
// follows.
#include <algorithm>
#include <cstdint>

#include "foundation/AlignedAlloc.h"
#include "foundation/Log.h"
#include "foundation/cache/GridChannel.h"
#include "solver/FluidCore.h"
#include "solver/stages/StageHelpers.h"
#include "solver/WallType.h"

namespace {

using CELL = CFluidCore::CELL;

constexpr int kTextureChannel = GridChannel::kRed;
constexpr int kAdvectionWorkFloats = 3;

// One resize: the counts per side (-x, -y, -z, +x, +y, +z) and the sizes
// before and after.
struct Expansion {
    const int* counts;
    IntPoint oldSize;
    IntPoint newSize;
    // Channels 7, 8, 9 carry texture coordinates, which must keep pointing
    // at the same place of the old [0, 1] range.
    bool remapTexture;

    IntPoint Shift() const { return IntPoint(counts[0], counts[1], counts[2]); }
    int64_t NewCellCount() const { return int64_t(newSize.x) * newSize.y * newSize.z; }
    bool NewGridEmpty() const { return newSize.x < 1 || newSize.y < 1 || newSize.z < 1; }
};

Expansion Describe(const CFluidCore& core, const int counts[6])
{
    Expansion e{counts, core.gridSize, core.gridSize, false};
    e.newSize = IntPoint(e.oldSize.x + counts[0] + counts[3], e.oldSize.y + counts[1] + counts[4],
                         e.oldSize.z + counts[2] + counts[5]);
    e.remapTexture = core.outputFlags.Test(OutputFlag::kWaveletData | OutputFlag::kResetTextureCoordinates);
    return e;
}

bool Inside(const IntPoint& p, const IntPoint& size)
{
    return p.x >= 0 && p.y >= 0 && p.z >= 0 && p.x < size.x && p.y < size.y && p.z < size.z;
}

// The arrays that move with the cells: the records, set A of the channels
// and the advection work floats.
struct CellStorage {
    CELL* cells = nullptr;
    float* advectionWork = nullptr;
    float* channels[CFluidCore::kChannelSlots] = {};
};

CellStorage StorageOf(const CFluidCore& core)
{
    CellStorage s;
    s.cells = core.cells;
    s.advectionWork = core.advectionWork;
    for (int c = 0; c < CFluidCore::kChannelSlots; ++c)
        s.channels[c] = core.channels[CFluidCore::kStateSet][c];
    return s;
}

// Opens the faces toward the fresh cells beyond the old border on every side
// that grew; the new border bits come from the border marking afterwards.
void FixBorderMarks(CELL& cell, const int counts[6])
{
    for (int side = 0; side < 6; ++side) {
        if ((cell.neighbours & CELL::BorderBit(side)) != 0 && counts[side] > 0)
            cell.neighbours |= CELL::OpenBit(side);
    }
    cell.neighbours &= uint16_t(~CELL::kBorderBits);
}

void RemapTextureCoordinates(CFluidCore& core, int cell, const Expansion& e)
{
    for (int axis = 0; axis < 3; ++axis) {
        float* array = core.channels[CFluidCore::kStateSet][kTextureChannel + axis];
        if (array == nullptr)
            continue;
        const float oldCount = float(e.oldSize[axis]);
        const float newCount = float(e.newSize[axis]);
        array[cell] = array[cell] * oldCount / newCount + float(e.counts[axis]) / newCount;
    }
}

// Moves one kept cell from oldIndex of from to newIndex of the solver's
// storage (the two may be the same arrays).
void CarryCell(CFluidCore& core, const CellStorage& from, int oldIndex, int newIndex, const Expansion& e)
{
    CELL& cell = core.cells[newIndex];
    cell = from.cells[oldIndex];
    FixBorderMarks(cell, e.counts);
    for (int c = 0; c < CFluidCore::kChannelSlots; ++c) {
        float* to = core.channels[CFluidCore::kStateSet][c];
        if (from.channels[c] != nullptr && to != nullptr)
            to[newIndex] = from.channels[c][oldIndex];
    }
    if (e.remapTexture)
        RemapTextureCoordinates(core, newIndex, e);
    if (from.advectionWork != nullptr && core.advectionWork != nullptr) {
        const float* work = from.advectionWork + int64_t(oldIndex) * kAdvectionWorkFloats;
        std::copy(work, work + kAdvectionWorkFloats, core.advectionWork + int64_t(newIndex) * kAdvectionWorkFloats);
    }
}

void SplitThreadRanges(CFluidCore& core, int64_t cellCount)
{
    if (core.synchronizer != nullptr && core.synchronizer->threads != nullptr)
        SplitRangeAmongThreads(int(cellCount), core.synchronizer->threads, core.synchronizer->threadCount);
}

void SetStrides(CFluidCore& core)
{
    const int32_t record = int32_t(sizeof(CELL));
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t stride = record * AxisStride(core.gridSize, axis);
        core.neighbourStride[axis] = -stride;
        core.neighbourStride[axis + 3] = stride;
    }
}

// Takes the moving storage out of the solver, so that the grid allocation
// builds new arrays, and drops the frame set and the wavelet arrays, which it
// rebuilds empty.
CellStorage DetachStorage(CFluidCore& core)
{
    CellStorage old = StorageOf(core);
    core.cells = nullptr;
    core.advectionWork = nullptr;
    for (int c = 0; c < CFluidCore::kChannelSlots; ++c) {
        core.channels[CFluidCore::kStateSet][c] = nullptr;
        AlignedFree(core.channels[CFluidCore::kFrameSet][c]);
        core.channels[CFluidCore::kFrameSet][c] = nullptr;
    }
    for (float*& array : core.wavelet) {
        AlignedFree(array);
        array = nullptr;
    }
    return old;
}

void FreeStorage(CellStorage& storage)
{
    AlignedFree(storage.cells);
    AlignedFree(storage.advectionWork);
    for (float* array : storage.channels)
        AlignedFree(array);
}

// The resize without preallocation: a new grid, and every old cell that
// stays inside it copied across. False when the allocation stopped the run.
bool ExpandByCopy(CFluidCore& core, const Expansion& e)
{
    CellStorage old = DetachStorage(core);
    core.SetGridSize(e.newSize.x, e.newSize.y, e.newSize.z, core.channelMask);
    if (core.Stopped()) {
        FreeStorage(old);
        return false;
    }
    SplitThreadRanges(core, e.NewCellCount());
    const IntPoint shift = e.Shift();
    int oldIndex = 0;
    for (int z = 0; z < e.oldSize.z; ++z) {
        for (int y = 0; y < e.oldSize.y; ++y) {
            for (int x = 0; x < e.oldSize.x; ++x, ++oldIndex) {
                const IntPoint moved = IntPoint(x, y, z) + shift;
                if (Inside(moved, e.newSize))
                    CarryCell(core, old, oldIndex, moved.LinearIndex(e.newSize), e);
            }
        }
    }
    FreeStorage(old);
    return true;
}

// Gives the cells at a changed side the open bits their new surroundings
// call for: after a removal the new outermost layer faces the border, after
// a growth the solid cells of the old outermost layer close the faces of the
// fresh cells beside them.
void ReopenChangedSide(CFluidCore& core, int side, int count)
{
    const int axis = side % 3;
    const IntPoint& size = core.gridSize;
    const int n = size[axis];
    const int layer = count < 0 ? (side < 3 ? 0 : n - 1) : (side < 3 ? count : n - count - 1);
    if (layer < 0 || layer >= n)
        return;
    const int axisB = (axis + 1) % 3, axisC = (axis + 2) % 3;
    IntPoint p(0, 0, 0);
    p[axis] = layer;
    for (int b = 0; b < size[axisB]; ++b) {
        p[axisB] = b;
        for (int c = 0; c < size[axisC]; ++c) {
            p[axisC] = c;
            const int cell = p.LinearIndex(size);
            CELL& here = core.cells[cell];
            if (count < 0 && !here.IsSolid()) {
                for (int d = 0; d < 6; ++d) {
                    if (core.Neighbour(cell, d) != cell)
                        continue;
                    here.neighbours |= CELL::OpenBit(d);
                    here.solid &= uint16_t(~CELL::kNeighbourhoodUnchanged);
                }
            } else if (count > 0 && here.IsSolid()) {
                for (int d = 0; d < 6; ++d) {
                    const int other = core.Neighbour(cell, d);
                    if (other == cell)
                        continue;
                    core.cells[other].neighbours &= uint16_t(~CELL::OpenBit(OppositeSide(d)));
                    core.cells[other].solid &= uint16_t(~CELL::kNeighbourhoodUnchanged);
                }
            }
        }
    }
}

void ShiftParticles(CFluidCore& core, const IntPoint& shift)
{
    for (int s = 0; s < core.GetParticleSystemCount(); ++s) {
        IFluidCore::IParticleSystem* system = core.GetParticleSystem(s);
        if (system == nullptr)
            continue;
        for (int i = 0; i < system->GetCount(); ++i) {
            IFluidCore::BaseParticle* particle = system->GetParticle(i);
            particle->position[0] += float(shift.x);
            particle->position[1] += float(shift.y);
            particle->position[2] += float(shift.z);
        }
    }
}

}  // namespace

void CFluidCore::ExpandGrid(const int counts[6])
{
    if (counts == nullptr)
        return;
    LogPrintf("expanding grid %d %d %d %d %d %d.\n", counts[0], counts[1], counts[2], counts[3], counts[4],
              counts[5]);
    const Expansion e = Describe(*this, counts);
    const uint32_t walls = params.wallMask;
    for (int side = 0; side < 6; ++side)
        SetWall(side, WallType::kOpen);
    // Sized for the old grid, and not worth holding through the copy.
    ReleaseAdvectionScratch();

    bool ok = false;
    if (e.NewGridEmpty())
        LogPrintf("expanding grid refused: new size %d %d %d\n", e.newSize.x, e.newSize.y, e.newSize.z);
    else if (modeFlags.Test(ModeFlag::kPreallocation))
        ok = ExpandInPlace(counts);
    else
        ok = ExpandByCopy(*this, e);
    if (Stopped())
        return;

    for (int side = 0; side < 6; ++side)
        SetWall(side, WallType::kMarkBorder);
    for (int side = 0; side < 6; ++side) {
        if ((walls & (1u << side)) != 0)
            SetWall(side, WallType::kClose);
        if (ok)
            lastExpansion[side] = counts[side];
    }
    if (!ok)
        return;

    runFlags.Set(RunFlag::kExpanded);
    ShiftRigidBodies(counts, e.oldSize);
    ShiftParticles(*this, e.Shift());
    for (int side = 0; side < 6; ++side) {
        if (counts[side] != 0)
            ReopenChangedSide(*this, side, counts[side]);
    }
}

// Kept cells with a smaller new index move in rising order, the others in
// falling order, so no cell is overwritten before it has moved.
bool CFluidCore::ExpandInPlace(const int counts[6])
{
    const Expansion e = Describe(*this, counts);
    const int64_t n = e.NewCellCount();
    if (e.NewGridEmpty() || n > capacity || cells == nullptr)
        return false;
    const CellStorage same = StorageOf(*this);
    const IntPoint shift = e.Shift();
    const int count = int(n);
    for (int i = 0; i < count; ++i) {
        const IntPoint at = CellFromIndex(i, e.newSize);
        const IntPoint from = at - shift;
        if (Inside(from, e.oldSize) && from.LinearIndex(e.oldSize) >= i)
            CarryCell(*this, same, from.LinearIndex(e.oldSize), i, e);
    }
    for (int i = count - 1; i >= 0; --i) {
        const IntPoint at = CellFromIndex(i, e.newSize);
        const IntPoint from = at - shift;
        if (!Inside(from, e.oldSize))
            InitCell(cells[i], at.x, at.y, at.z, i, e.newSize);
        else if (from.LinearIndex(e.oldSize) < i)
            CarryCell(*this, same, from.LinearIndex(e.oldSize), i, e);
    }
    SplitThreadRanges(*this, n);
    gridSize = e.newSize;
    SetStrides(*this);
    return true;
}

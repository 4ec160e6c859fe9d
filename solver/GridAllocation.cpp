// The solver's memory: the cell array (optionally with room for adaptive
// growth), the channel arrays of the two sets, the wavelet and advection work
// arrays, and the report of what all of it holds.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <string>

#include "foundation/AlignedAlloc.h"
#include "foundation/Log.h"
#include "foundation/MemoryStatus.h"
#include "foundation/cache/GridChannel.h"
#include "solver/FluidCore.h"
#include "solver/AdvectionType.h"
#include "solver/WallType.h"

namespace {

constexpr int kWaveletChannel = GridChannel::kWavelet;
// Channels every cell carries in its record: temperature, speed, velocity.
constexpr uint32_t kCellChannelBits =
    GridChannel::Bit(GridChannel::kTemperature) | GridChannel::Bit(GridChannel::kSpeed) | GridChannel::kVelocityBits;
// Preallocation steps down by this many cells when memory cannot be had.
constexpr int64_t kPreallocationStep = 1048576;
// Preallocation leaves a fifth of the available memory to the system: the
// whole array is touched at once, and an overcommitted machine would end a
// process to find the pages.
constexpr uint64_t kPreallocationShare = 80;

int ChannelCount(uint32_t mask) { return std::popcount(mask & 0xFFFFu); }

// The colour arrays hold texture coordinates that the cell initialisation
// writes.
bool ColourFromPosition(const CFluidCore& core)
{
    return core.outputFlags.Test(OutputFlag::kWaveletData | OutputFlag::kResetTextureCoordinates);
}

// Bytes one cell of capacity costs for a channel mask, as SetGridSize sizes
// the preallocation.
int64_t BytesPerCell(const CFluidCore& core, uint32_t mask)
{
    const int p = ChannelCount(mask);
    int64_t bytes = int64_t(sizeof(CFluidCore::CELL)) + 8 * p;
    if ((mask & GridChannel::Bit(kWaveletChannel)) != 0)
        bytes += 12;
    if (core.params.advectionType == AdvectionType::kMultiPass)
        return bytes + 16 + 4 * p;
    if (core.params.advectionType == AdvectionType::kSlowMoving)
        bytes += 12;
    if (core.params.liquidMode != 0 && !core.outputFlags.Test(OutputFlag::kParticlesOnlyNoGridStages))
        bytes += 12;
    return bytes;
}

float* AllocateFloats(int64_t count) { return static_cast<float*>(AlignedAlloc(size_t(count) * sizeof(float))); }

void Release(float*& array)
{
    AlignedFree(array);
    array = nullptr;
}

// Frees every array sized by the capacity. Arrays another operation wants to
// keep (the grid expansion's old cells) must be detached from the solver
// before.
void ReleaseGridMemory(CFluidCore& core)
{
    AlignedFree(core.cells);
    core.cells = nullptr;
    for (auto& set : core.channels) {
        for (float*& array : set)
            Release(array);
    }
    for (float*& array : core.wavelet)
        Release(array);
    Release(core.advectionWork);
    Release(core.liquidWork);
    core.ReleaseAdvectionScratch();
    core.capacity = 0;
}

// Ends the run after a failed allocation with no grid memory held, so the
// host application keeps what it has; the log says how much the grid needs.
void FailAllocation(CFluidCore& core, int64_t neededBytes)
{
    core.LogMemoryShortage("the grid of " + std::to_string(core.gridSize.x) + " x " + std::to_string(core.gridSize.y) +
                               " x " + std::to_string(core.gridSize.z) + " cells",
                           uint64_t(neededBytes));
    ReleaseGridMemory(core);
    core.gridSize.Set(0, 0, 0);
    core.RequestStop();
}

// Spare cells beyond the grid, ready for the grid to grow into.
void InitSpareCell(CFluidCore::CELL& cell)
{
    std::memset(&cell, 0, sizeof cell);
    cell.T = 1.0f;
    cell.neighbours = CFluidCore::CELL::kOpenBits;
    cell.solid = CFluidCore::CELL::kNeighbourhoodUnchanged;
}

// Cells for n, or under preallocation for as many as the limit setting and
// the memory allow, never more than INT_MAX.
int64_t WantedCapacity(CFluidCore& core, int64_t n, int64_t bytesPerCell)
{
    if (core.synchronizer == nullptr || !core.modeFlags.Test(ModeFlag::kPreallocation))
        return n;
    const SolverParams& p = core.params;
    const uint64_t available = core.AvailableMemory();
    const uint64_t budget = available / 100 * kPreallocationShare;
    int64_t wanted = 0;
    if (p.limitMode == 2) {
        wanted = int64_t(std::max(p.limit, 0)) * 1000000;
    } else {
        uint64_t memory = available;
        if (p.limitMode == 1)
            memory = available / 100 * uint64_t(std::clamp(p.limit, 0, 100));
        wanted = int64_t(std::min<uint64_t>(memory / uint64_t(bytesPerCell), INT_MAX));
    }
    const int64_t affordable = int64_t(std::min<uint64_t>(budget / uint64_t(bytesPerCell), INT_MAX));
    return std::max(n, std::min({wanted, affordable, int64_t(INT_MAX)}));
}

// Tries the capacity, stepping down towards n while memory cannot be had.
bool AllocateCellArray(CFluidCore& core, int64_t n, int64_t capacity)
{
    for (;;) {
        auto* cells = static_cast<CFluidCore::CELL*>(AlignedAlloc(size_t(capacity) * sizeof(CFluidCore::CELL)));
        if (cells != nullptr) {
            for (int64_t c = n; c < capacity; ++c)
                InitSpareCell(cells[c]);
            core.cells = cells;
            core.capacity = int32_t(capacity);
            return true;
        }
        if (capacity == n)
            return false;
        capacity = std::max(n, capacity - kPreallocationStep);
    }
}

void SetNeighbourStrides(CFluidCore& core)
{
    const int32_t r = int32_t(sizeof(CFluidCore::CELL));
    const int32_t row = r * core.gridSize.x;
    const int32_t slice = row * core.gridSize.y;
    const int32_t strides[6] = {-r, -row, -slice, r, row, slice};
    std::copy(std::begin(strides), std::end(strides), core.neighbourStride);
}

// The walls of the mask become solid layers on the fresh grid's faces.
void RebuildWalls(CFluidCore& core, uint32_t walls)
{
    core.params.wallMask = 0;
    for (int side = 0; side < 6; ++side) {
        if ((walls & (1u << side)) != 0)
            core.SetWall(side, WallType::kClose);
    }
}

// Set A and set B array of one channel; false when memory ran out.
bool AllocateChannelPair(CFluidCore& core, int channel)
{
    float*& state = core.channels[CFluidCore::kStateSet][channel];
    float*& frame = core.channels[CFluidCore::kFrameSet][channel];
    if (state == nullptr) {
        state = AllocateFloats(core.capacity);
        if (state == nullptr)
            return false;
        // Cleared even where the cell set-up writes texture coordinates: a
        // colour switched on during a run meets no set-up.
        std::fill_n(state, core.CellCount(), 0.0f);
    }
    if (frame == nullptr)
        frame = AllocateFloats(core.capacity);
    return frame != nullptr;
}

bool AllocateChannelArrays(CFluidCore& core)
{
    for (int c = 0; c < CFluidCore::kChannelSlots; ++c) {
        if (c == kWaveletChannel)
            continue;
        if ((core.channelMask & GridChannel::Bit(c)) == 0) {
            Release(core.channels[CFluidCore::kStateSet][c]);
            Release(core.channels[CFluidCore::kFrameSet][c]);
        } else if (!AllocateChannelPair(core, c)) {
            return false;
        }
    }
    return true;
}

bool AllocateWaveletArrays(CFluidCore& core)
{
    for (float*& array : core.wavelet) {
        if (!core.outputFlags.Test(OutputFlag::kWaveletData))
            Release(array);
        else if (array == nullptr && (array = AllocateFloats(core.capacity)) == nullptr)
            return false;
    }
    return true;
}

bool AllocateAdvectionWork(CFluidCore& core)
{
    if (core.params.advectionType != AdvectionType::kSlowMoving) {
        Release(core.advectionWork);
        return true;
    }
    if (core.advectionWork == nullptr) {
        core.advectionWork = AllocateFloats(int64_t(core.capacity) * 3);
        if (core.advectionWork == nullptr)
            return false;
        std::fill_n(core.advectionWork, core.CellCount() * 3, 0.0f);
    }
    return true;
}

// The multi-pass scratch goes with its scheme and its channels; the
// advection makes what is missing.
void MatchAdvectionScratch(CFluidCore& core)
{
    if (core.params.advectionType != AdvectionType::kMultiPass) {
        core.ReleaseAdvectionScratch();
        return;
    }
    for (int c = 0; c < CFluidCore::kChannelSlots; ++c) {
        if (core.channels[CFluidCore::kStateSet][c] == nullptr)
            Release(core.advectionChannelScratch[c]);
    }
}

// The foam and splash systems exist exactly while their flags are on.
void MatchParticleSystems(CFluidCore& core)
{
    if (core.params.liquidMode == 0)
        core.modeFlags.Clear(ModeFlag::kFoamWanted | ModeFlag::kSplashesWanted);
    const bool foam = core.modeFlags.Test(ModeFlag::kFoamWanted);
    const bool splashes = core.modeFlags.Test(ModeFlag::kSplashesWanted);
    if (foam)
        core.FindParticleSystem("Foam", true);
    if (splashes)
        core.FindParticleSystem("Splashes", true);
    iArray<IFluidCore::IParticleSystem*>& systems = core.particleSystems;
    for (int i = systems.Count() - 1; i >= 0; --i) {
        const int type = systems[i]->GetType();
        if ((type == IFluidCore::IParticleSystem::kFoam && !foam) ||
            (type == IFluidCore::IParticleSystem::kSplashes && !splashes)) {
            delete systems[i];
            systems[i] = systems[systems.Count() - 1];
            systems.SetCount(systems.Count() - 1);
        }
    }
}

}  // namespace

int CellMemorySize(uint32_t mask)
{
    return int(sizeof(CFluidCore::CELL)) + 8 * std::popcount(mask);
}

uint64_t CFluidCore::SystemMemoryStatus(void*, uint64_t* total, uint64_t* available)
{
    const uint64_t availableBytes = GetAvailableMemoryMB() << 20;
    if (total != nullptr)
        *total = GetTotalPhysicalMemoryMB() << 20;
    if (available != nullptr)
        *available = availableBytes;
    return availableBytes;
}

uint64_t CFluidCore::AvailableMemory()
{
    return (memoryStatus != nullptr ? memoryStatus : &SystemMemoryStatus)(nullptr, nullptr, nullptr);
}

void CFluidCore::LogMemoryShortage(const std::string& what, uint64_t neededBytes)
{
    LogPrintf("Allocation error! Terminating... not enough memory: %s needs %llu MB, %llu MB are available\n",
              what.c_str(), (unsigned long long)((neededBytes + (1 << 20) - 1) >> 20),
              (unsigned long long)(AvailableMemory() >> 20));
}

void CFluidCore::SetGridSize(int nx, int ny, int nz, uint32_t mask)
{
    const int64_t n = int64_t(nx) * ny * nz;
    if (nx < 1 || ny < 1 || nz < 1 || n > INT_MAX) {
        RequestStop();
        LogPrintf("Cell count went above INT_MAX! Probably this is an adaptive grid super-expansion.\n");
        return;
    }
    // The arrays of the old grid have the old capacity: none may survive.
    ReleaseGridMemory(*this);
    const uint32_t walls = params.wallMask;
    gridSize.Set(nx, ny, nz);
    const int64_t bytesPerCell = BytesPerCell(*this, mask);
    if (!AllocateCellArray(*this, n, WantedCapacity(*this, n, bytesPerCell))) {
        FailAllocation(*this, n * bytesPerCell);
        return;
    }
    SetNeighbourStrides(*this);
    SetChannelMask(mask);
    if (cells == nullptr)
        return;
    for (int z = 0, c = 0; z < nz; ++z) {
        for (int y = 0; y < ny; ++y) {
            for (int x = 0; x < nx; ++x, ++c)
                InitCell(cells[c], x, y, z, c, gridSize);
        }
    }
    for (int side = 0; side < 6; ++side)
        SetWall(side, WallType::kMarkBorder);
    RebuildWalls(*this, walls);
    LogPrintf("Grid set to %d %d %d, cells %d, memory usage %dMB\n", nx, ny, nz, capacity,
              int(int64_t(capacity) * bytesPerCell / 1000000));
}

void CFluidCore::InitCell(CELL& cell, int x, int y, int z, int index, const IntPoint& size)
{
    InitSpareCell(cell);
    if (params.liquidMode != 0)
        cell.T = 0.0f;
    // A zero-mean dither of the expansion rate (period 16 cells, at most
    // 7.5e-18 per second, far below any real expansion): a fresh grid is
    // never exactly uniform.
    cell.volume = (float(index % 16) - 7.5f) * 1e-18f;
    if (featureFlags.Test(FeatureFlag::kContainerMotion)) {
        const GlimraUtils::Vector wind =
            containerMotion.PointTransform(GlimraUtils::Vector(float(x), float(y), float(z))) * params.inertiaMultiplier;
        cell.vx = wind.x;
        cell.vy = wind.y;
        cell.vz = wind.z;
    }
    for (float* array : channels[kStateSet]) {
        if (array != nullptr)
            array[index] = 0.0f;
    }
    if (advectionWork != nullptr)
        std::fill_n(advectionWork + int64_t(index) * 3, 3, 0.0f);
    float** colour = channels[kStateSet];
    if (ColourFromPosition(*this) && colour[GridChannel::kRed] && colour[GridChannel::kGreen] &&
        colour[GridChannel::kBlue]) {
        colour[GridChannel::kRed][index] = float(x) / float(size.x);
        colour[GridChannel::kGreen][index] = float(y) / float(size.y);
        colour[GridChannel::kBlue][index] = float(z) / float(size.z);
    }
}

void CFluidCore::SetChannelMask(uint32_t mask)
{
    channelMask = mask;
    AllocateChannels();
}

uint32_t CFluidCore::GetChannelMask()
{
    return channelMask | kCellChannelBits;
}

void CFluidCore::AllocateChannels()
{
    if (cells == nullptr || capacity <= 0)
        return;
    if (outputFlags.Test(OutputFlag::kWaveletData) && (channelMask & GridChannel::kColorBits) != GridChannel::kColorBits)
        outputFlags.Clear(OutputFlag::kWaveletData);
    if (!AllocateChannelArrays(*this) || !AllocateWaveletArrays(*this) || !AllocateAdvectionWork(*this)) {
        FailAllocation(*this, int64_t(capacity) * BytesPerCell(*this, channelMask));
        return;
    }
    MatchAdvectionScratch(*this);
    MatchParticleSystems(*this);
}

int64_t CFluidCore::GetMemoryUsage()
{
    const int64_t cap = capacity;
    int64_t bytes = cells != nullptr ? cap * int64_t(sizeof(CELL)) : 0;
    int stateArrays = 0;
    for (int set = 0; set < 2; ++set) {
        for (const float* array : channels[set]) {
            if (array == nullptr)
                continue;
            bytes += cap * 4;
            stateArrays += set == kStateSet ? 1 : 0;
        }
    }
    for (const float* array : wavelet)
        bytes += array != nullptr ? cap * 4 : 0;
    if (advectionWork != nullptr)
        bytes += cap * 12;
    for (int i = 0; i < particleSystems.Count(); ++i)
        bytes += particleSystems[i]->MemoryUsage();
    bytes += RigidBodyBytes();
    // The multi-pass scratch counts as held once made; until then, and for
    // channels it still lacks, what the next advection makes counts like the
    // liquid work array, as a passing peak: the larger of the two.
    const int64_t scratchHeld = AdvectionScratchBytes();
    const int64_t scratchNeeded =
        params.advectionType == AdvectionType::kMultiPass ? MultiPassScratchBytes(CellCount(), stateArrays) : 0;
    const int64_t scratchToMake = std::max<int64_t>(0, scratchNeeded - scratchHeld);
    const int64_t liquidWorkBytes =
        params.liquidMode != 0 && !outputFlags.Test(OutputFlag::kParticlesOnlyNoGridStages) ? cap * 12 : 0;
    return bytes + scratchHeld + std::max(scratchToMake, liquidWorkBytes);
}

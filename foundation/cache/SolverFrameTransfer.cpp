// A frame's traffic with a solver: the snapshot taken at the end of every
// output frame, the restore that resumes a run from a stored frame, and the
// hand-over of stored channels as input to a resimulation. Everything here
// runs on the user-interface thread while the solver's threads wait.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/Log.h"
#include "foundation/MTJobs.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SGCompressor.h"
#include "foundation/cache/VisualData.h"

namespace {

using GridChannel::Bit;

// Channels stored only when asked for: temperature, speed, velocity,
// pressure.
constexpr uint32_t kSelectedOnly = 0x207A;
// Restore always tries temperature, velocity and pressure.
constexpr uint32_t kRestoredAlways = 0x2072;
// Under wavelet turbulence the import does not store colour and wavelet as
// channels; it reads their arrays as the texture coordinates and the energy
// band of the turbulence.
constexpr uint32_t kWaveletInputs = 0x4380;
constexpr int kMaxFillZones = 3;
constexpr int kSolverArraySlots = 16;
// The widest particle channel, in 32-bit words.
constexpr int kMaxParticleWords = 16;

// Frames are compressed in at most three zones, whatever the machine.
class FillCompressor : public SGCompressor<3> {
public:
    int NumThreads() override { return std::clamp(MTJobs::NumThreads(), 1, kMaxFillZones); }
};

// Copies one particle channel of one system into the pool, in the order of
// the index list, in parallel.
class ParticleCopyJobs : public MTJobs {
public:
    void Run(Job& job) override
    {
        for (int i = job.first; i < job.first + job.count; ++i)
            system->GetChannel(order[i], channel, target + int64_t(i) * width);
    }
    using MTJobs::Run;

    IFluidCore::IParticleSystem* system = nullptr;
    const int* order = nullptr;
    int channel = 0;
    int width = 0;
    float* target = nullptr;
};

// One fill at a time uses the process-wide compressor and copy pool.
std::mutex& FillMutex()
{
    static std::mutex mutex;
    return mutex;
}

FillCompressor& Compressor()
{
    static FillCompressor compressor;
    return compressor;
}

// The fill's channel arrays, kept from fill to fill (like the compressor's
// integers) until the run ends. Taken under the fill mutex.
struct FillArrayStore {
    std::unique_ptr<float[]> arrays;
    size_t capacity = 0;
};

FillArrayStore& FillStore()
{
    static FillArrayStore store;
    return store;
}

// At least floats of them; null when memory ran out.
float* FillArrays(size_t floats)
{
    FillArrayStore& store = FillStore();
    if (floats > store.capacity) {
        store.arrays.reset();
        store.capacity = 0;
        store.arrays.reset(new (std::nothrow) float[floats]);
        if (store.arrays)
            store.capacity = floats;
    }
    return store.arrays.get();
}

ParticleCopyJobs& CopyJobs()
{
    static ParticleCopyJobs jobs;
    return jobs;
}

// Orders an index list by the particle ids it points to.
class IDsort : public iArray<int> {
public:
    explicit IDsort(const int64_t* ids) : ids(ids) {}
    bool Compare(const int* a, const int* b) const override { return ids[*a] > ids[*b]; }

private:
    const int64_t* ids;
};

// The channels a fill tries: every id outside kSelectedOnly, and those of
// kSelectedOnly that the mask (with a backup frame's additions) selects.
uint32_t TriedChannels(const IFluidCore& solver, int mask)
{
    uint32_t selected = uint32_t(mask);
    const bool backup = solver.runFlags.Test(RunFlag::kBackupFrame);
    if (backup)
        selected |= GridChannel::kVelocityBits;
    if ((selected & GridChannel::kVelocityBits) != 0) {
        selected &= ~Bit(GridChannel::kSpeed);  // readers rebuild speed from velocity
        if (solver.params.reflectionSubMode != 0 && backup)
            selected |= Bit(GridChannel::kPressure);
    }
    return ~kSelectedOnly | (selected & kSelectedOnly);
}

void ClampAbove(float* values, int64_t cells, float limit)
{
    for (int64_t i = 0; i < cells; ++i)
        if (values[i] > limit)
            values[i] = limit + limit;
}

// Appends id, n = m / 4 + 1, the m stream bytes and zero filler.
void AppendRecord(iArray<int32_t>& records, int id, const char* stream, int bytes)
{
    const int words = bytes / 4 + 1;
    const int at = records.Count();
    records.SetCount(at + 2 + words, nullptr);
    records[at] = id;
    records[at + 1] = words;
    std::fill(records.Data() + at + 2, records.Data() + at + 2 + words, 0);
    std::memcpy(records.Data() + at + 2, stream, size_t(bytes));
}

struct ChannelRequest {
    uint32_t tried;
    int quality;
    int clampChannel;
    float clampLimit;
};

// The tried channels that the solver keeps in its cell record, each with
// its own array: whichever of them is compressed first copies them all, so
// that a frame reads the records once.
struct RecordGroup {
    int ids[GridChannel::kFrameChannels];
    float* buffers[GridChannel::kFrameChannels];
    int count = 0;
    bool copied = false;  // every cell of every array holds its channel

    float* BufferOf(int id) const
    {
        for (int k = 0; k < count; ++k)
            if (ids[k] == id)
                return buffers[k];
        return nullptr;
    }
};

// The ids of the group; none when fewer than two would share a pass.
RecordGroup RecordGroupOf(IFluidCore& solver, uint32_t tried, float* probe)
{
    RecordGroup group;
    const uint32_t record = tried & solver.RecordChannelMask();
    for (int id = 0; id < GridChannel::kFrameChannels; ++id)
        if ((record & Bit(id)) != 0 && solver.GetChannelCells(probe, id, 0, 0))
            group.ids[group.count++] = id;
    if (group.count < 2)
        group.count = 0;
    return group;
}

// One channel of the solver, copied by the compressor's zones as they ask
// for it: each zone copies (and clamps) its own cells into the channel's
// array and scans them right there. A channel of the record group copies
// the whole group; once that is done, its cells are all there.
class SolverChannel : public SGCompressor<3>::ValueSource {
public:
    SolverChannel(IFluidCore& solver, int id, const ChannelRequest& request, float* buffer, RecordGroup* group)
        : solver(solver),
          id(id),
          group(group),
          clampBuffer(group != nullptr                  ? group->BufferOf(request.clampChannel)
                      : id == request.clampChannel ? buffer
                                                   : nullptr),
          clampLimit(request.clampLimit),
          buffer(buffer)
    {
    }

    const float* Cells(int64_t first, int64_t count) override
    {
        if (group == nullptr)
            solver.GetChannelCells(buffer, id, first, count);
        else if (!group->copied)
            solver.GetRecordChannelCells(group->buffers, group->ids, group->count, first, count);
        else
            return buffer;
        if (clampBuffer != nullptr)
            ClampAbove(clampBuffer + first, count, clampLimit);
        return buffer;
    }

private:
    IFluidCore& solver;
    int id;
    RecordGroup* group;
    float* clampBuffer;
    float clampLimit;
    float* buffer;
};

// The compressed records of every tried channel the solver has. False when
// the solver stopped meanwhile.
bool CompressChannels(IFluidCore& solver, const IntPoint& size, int cells, const ChannelRequest& request,
                      iArray<int32_t>& records)
{
    if (cells == 0)
        return !solver.Stopped();
    float probe = 0.0f;
    RecordGroup group = RecordGroupOf(solver, request.tried, &probe);
    const size_t arrays = size_t(1 + group.count);
    float* const buffer = FillArrays(arrays * size_t(cells));
    if (buffer == nullptr) {
        LogPrintf("VisualData::Fill: cannot allocate %lld cells\n", (long long)cells * (long long)arrays);
        return !solver.Stopped();
    }
    for (int k = 0; k < group.count; ++k)
        group.buffers[k] = buffer + size_t(1 + k) * size_t(cells);
    FillCompressor& compressor = Compressor();
    for (int id = 0; id < GridChannel::kFrameChannels; ++id) {
        if ((request.tried & Bit(id)) == 0)
            continue;
        float* grouped = group.BufferOf(id);
        const bool has = grouped != nullptr || solver.GetChannelCells(buffer, id, 0, 0);
        SolverChannel channel(solver, id, request, grouped != nullptr ? grouped : buffer,
                              grouped != nullptr ? &group : nullptr);
        const bool compressed = has && compressor.Compress(channel, size, request.quality, 0.0f, 1);
        group.copied = group.copied || (grouped != nullptr && compressed);
        if (solver.Stopped())
            return false;
        if (!has)
            continue;
        if (!compressed) {
            LogPrintf("VisualData::Fill: channel %d not stored, it does not compress\n", id);
            continue;
        }
        AppendRecord(records, id, compressor.Bytes(), compressor.ByteCount());
    }
    return true;
}

// The ids of every particle, or empty when the system does not deliver ids.
std::vector<int64_t> ParticleIds(IFluidCore::IParticleSystem& system, int count)
{
    std::vector<int64_t> ids;
    int64_t id = 0;
    if (!system.GetChannel(0, ParticleChannel::kId, &id))
        return ids;
    ids.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        system.GetChannel(i, ParticleChannel::kId, &ids[size_t(i)]);
    return ids;
}

// The particles in the order a group stores them: by increasing id when the
// system has ids (coding them as the group's id stream), else as they are.
IDsort GroupOrder(IFluidCore::IParticleSystem& system, IFluidCore::VisualData::PGroup& group,
                  const std::vector<int64_t>& ids)
{
    IDsort order(ids.data());
    order.SetCount(group.count);
    for (int i = 0; i < group.count; ++i)
        order[i] = i;
    if (ids.empty())
        return order;
    order.Sort();
    std::vector<int64_t> sorted(size_t(group.count));
    for (int i = 0; i < group.count; ++i)
        sorted[size_t(i)] = ids[size_t(order[i])];
    if (!group.EncodeIds(sorted.data(), group.count))
        LogPrintf("VisualData::Fill: ids of \"%s\" not stored\n", system.GetName());
    return order;
}

void CopyParticleChannels(IFluidCore::IParticleSystem& system, IFluidCore::VisualData::PGroup& group,
                          const IDsort& order, iArray<float>& pool)
{
    ParticleCopyJobs& jobs = CopyJobs();
    for (int c = 0; c < ParticleChannel::kGroupSlots; ++c) {
        const int width = ParticleChannel::Width(c);
        float probe[kMaxParticleWords];
        if (c == ParticleChannel::kId || width == 0 || !system.GetChannel(0, c, probe))
            continue;
        const int64_t end = int64_t(pool.Count()) + int64_t(group.count) * width;
        if (end > INT_MAX) {
            LogPrintf("VisualData::Fill: particle channel %d of \"%s\" does not fit the frame\n", c,
                      system.GetName());
            continue;
        }
        group.channelOffsets[c] = pool.Count();
        pool.SetCount(int(end));
        jobs.system = &system;
        jobs.order = order.Data();
        jobs.channel = c;
        jobs.width = width;
        jobs.target = pool.Data() + group.channelOffsets[c];
        jobs.Start(-1);
        jobs.Split(group.count);
        jobs.Run(0, nullptr);
    }
}

void FillGroup(IFluidCore::VisualData& frame, IFluidCore::IParticleSystem& system,
               IFluidCore::VisualData::PGroup& group)
{
    group.frame = &frame;
    group.name = system.GetName();
    group.count = std::max(system.GetCount(), 0);
    group.type = system.GetType();
    if (group.count == 0)
        return;
    const std::vector<int64_t> ids = ParticleIds(system, group.count);
    const IDsort order = GroupOrder(system, group, ids);
    CopyParticleChannels(system, group, order, frame.particlePool);
}

void FillParticleGroups(IFluidCore& solver, IFluidCore::VisualData& frame)
{
    const int systems = std::max(solver.GetParticleSystemCount(), 0);
    frame.particleGroups.Free();
    frame.particlePool.Free();
    frame.particleGroups.SetCount(systems);
    for (int g = 0; g < systems; ++g)
        if (IFluidCore::IParticleSystem* system = solver.GetParticleSystem(g))
            FillGroup(frame, *system, frame.particleGroups[g]);
    for (int g = 0; g < systems; ++g)
        frame.particleGroups[g].AttachPool(frame.particlePool.Data());
}

// Hands one group's values to the system of its name, for the channels of
// channelMask the group holds; with inventIds particles without stored ids
// get their index as id.
void SendGroup(IFluidCore& solver, IFluidCore::VisualData::PGroup& group, uint32_t channelMask, bool inventIds)
{
    IFluidCore::IParticleSystem* system = solver.FindParticleSystem(group.name, true);
    if (system == nullptr) {
        LogPrintf("VisualData: no particle system \"%s\"\n", (const char*)group.name);
        return;
    }
    system->Resize(group.count);
    const bool hasIds = group.HasChannel(ParticleChannel::kId);
    for (int k = 0; k < group.count; ++k) {
        for (int c = 0; c < ParticleChannel::kGroupSlots; ++c) {
            if ((channelMask & Bit(c)) == 0)
                continue;
            if (c == ParticleChannel::kId) {
                if (hasIds) {
                    system->SetChannel(k, c, group.DecodedId(k));
                } else if (inventIds) {
                    const int64_t id = k;
                    system->SetChannel(k, c, &id);
                }
            } else if (group.channelPointers[c] != nullptr) {
                system->SetChannel(k, c, group.channelPointers[c] + int64_t(k) * ParticleChannel::Width(c));
            }
        }
    }
}

bool SameSize(const IntPoint& a, const IntPoint& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

void WriteCells(IFluidCore& solver, int id, const float* values, int cells)
{
    for (int i = 0; i < cells; ++i)
        solver.SetCellValue(i, id, &values[i]);
}

}  // namespace

bool IFluidCore::VisualData::Fill(IFluidCore* solver, int quality, int mask, int clampChannel, float clampLimit)
{
    if (solver == nullptr)
        return false;
    const int cells = CellsOf(solver->gridSize);
    if (cells < 0) {
        LogPrintf("VisualData::Fill: grid %d %d %d has no cell count\n", solver->gridSize.x, solver->gridSize.y,
                  solver->gridSize.z);
        return false;
    }
    std::lock_guard<std::mutex> lock(FillMutex());
    try {
        // Built aside, so a stop leaves the frame as it was.
        iArray<int32_t> records{0, 4};
        const ChannelRequest request{TriedChannels(*solver, mask), quality, clampChannel, clampLimit};
        if (!CompressChannels(*solver, solver->gridSize, cells, request, records))
            return false;

        frameDuration = solver->params.frameDuration;
        parameterBlock = solver->state;
        simulationStep = solver->dt;
        const bool motion = solver->featureFlags.Test(FeatureFlag::kContainerMotion);
        containerMotion = motion ? solver->containerMotion : GlimraUtils::Transform(0);
        motionChange = motion ? solver->motionChange : GlimraUtils::Transform(0);
        inverseGridTransform = solver->inverseGridTransform;
        gridSize = solver->gridSize;
        // Arrays decompressed from the previous content would no longer match it.
        FreeChannels();
        blob.Swap(records);
        FillParticleGroups(*solver, *this);
    } catch (const std::bad_alloc&) {
        LogPrintf("VisualData::Fill: out of memory\n");
        return false;
    }
    return true;
}

void IFluidCore::VisualData::ReleaseFillArrays()
{
    std::lock_guard<std::mutex> lock(FillMutex());
    FillStore() = FillArrayStore();
}

bool IFluidCore::VisualData::RestoreSolver(IFluidCore* solver)
{
    if (solver == nullptr)
        return false;
    if (!SameSize(solver->gridSize, gridSize)) {
        LogPrintf("VisualData::RestoreSolver: frame grid %d %d %d, solver grid %d %d %d\n", gridSize.x, gridSize.y,
                  gridSize.z, solver->gridSize.x, solver->gridSize.y, solver->gridSize.z);
        return false;
    }
    const uint32_t restored = solver->GetChannelMask() | kRestoredAlways;
    const int cells = CellCount();
    for (int id = 0; id < GridChannel::kFrameChannels; ++id) {
        if ((restored & Bit(id)) == 0 || id == GridChannel::kSpeed)
            continue;
        const float* values = GetChannel(id);
        if (values == nullptr) {
            if (id == GridChannel::kVelocityX)
                return false;
            continue;
        }
        WriteCells(*solver, id, values, cells);
        delete[] channels[id].exchange(nullptr);
    }
    solver->state = parameterBlock;
    solver->dt = simulationStep;
    solver->containerMotion = containerMotion;
    solver->motionChange = motionChange;
    solver->inverseGridTransform = inverseGridTransform;
    solver->gridTransform = inverseGridTransform;
    // A singular stored transform would place the grid nowhere: the solver
    // keeps the identity both ways.
    if (!solver->gridTransform.MakeInverse()) {
        LogPrintf("VisualData::RestoreSolver: the stored grid transform has no inverse; the identity is kept\n");
        solver->gridTransform.MakeIdentity();
        solver->inverseGridTransform.MakeIdentity();
    }
    solver->featureFlags.Set(FeatureFlag::kTransformKnown);
    for (int g = 0; g < particleGroups.Count(); ++g)
        SendGroup(*solver, particleGroups[g], ~0u, true);
    return true;
}

void IFluidCore::VisualData::SendToSolver(IFluidCore* solver, int gridMask, int particleMask, bool requireVelocity)
{
    if (solver == nullptr)
        return;
    for (int id = 0; id < GridChannel::kFrameChannels; ++id)
        if ((uint32_t(gridMask) & Bit(id)) != 0)
            GetChannel(id);
    if (requireVelocity && channels[GridChannel::kVelocityX].load(std::memory_order_acquire) == nullptr)
        return;
    uint32_t sent = uint32_t(gridMask);
    if (solver->outputFlags.Test(OutputFlag::kWaveletTurbulence))
        sent &= ~kWaveletInputs;
    float* arrays[kSolverArraySlots] = {};
    for (int id = 0; id < kSolverArraySlots; ++id)
        arrays[id] = (uint32_t(gridMask) & Bit(id)) != 0 ? channels[id].load(std::memory_order_acquire) : nullptr;
    if (SameSize(solver->gridSize, gridSize)) {
        // A grid of the frame's own size takes the values cell by cell.
        for (int id = 0; id < kSolverArraySlots; ++id)
            if ((sent & Bit(id)) != 0 && arrays[id] != nullptr)
                WriteCells(*solver, id, arrays[id], CellCount());
    } else {
        const int sourceSize[3] = {gridSize.x, gridSize.y, gridSize.z};
        solver->FillChannels(int(sent), arrays, sourceSize);
    }
    if (particleMask == 0)
        return;
    for (int g = 0; g < particleGroups.Count(); ++g)
        SendGroup(*solver, particleGroups[g], uint32_t(particleMask), false);
}

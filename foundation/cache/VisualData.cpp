/*
 * Grid channels are stored as compressed records in a blob and decoded when first asked for, or in
 * one batch. Either path finds the record, decodes it into a new array, smooths it if the mask
 * selects the channel, and only then stores the pointer in an atomic slot. Filling a slot happens
 * under the channel lock, while finished channels are read without it. Sampling uses decoded
 * channels only, so a decoding call has to come first. The rest derives bounds in object space and
 * looks up particle groups and their data.
 */
#include "foundation/cache/VisualData.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/Log.h"
#include "foundation/cache/SharedDecompressor.h"

using GlimraUtils::Transform;

namespace {

// Room after every channel's cells, so that readers stepping one value past
// the end stay inside the allocation.
constexpr int64_t kChannelSlack = 4;
constexpr float kSmoothingFloor = 0.01f;
// Channels whose values are around ambient temperature (300 K) keep
// everything near ambient out of their edges.
constexpr float kTemperatureFloor = 300.1f;
// Compared with the mean of two corner cells: corners of 8 and 2 give 5 and count as temperature,
// two zero corners do not.
constexpr float kTemperatureLike = 5.0f;

bool ValidChannel(int id)
{
    return id >= 0 && id < GridChannel::kFrameChannels;
}

// Only the slack is zeroed; the cells themselves stay uninitialised until the caller fills them.
// The caller owns the array and releases it with delete[].
float* AllocateChannel(int64_t cells)
{
    float* values = new (std::nothrow) float[size_t(cells + kChannelSlack)];
    if (values == nullptr)
        LogPrintf("VisualData: cannot allocate %lld MB for a channel\n",
                  (long long)((cells + kChannelSlack) * 4 / 1048576));
    else
        std::fill(values + cells, values + cells + kChannelSlack, 0.0f);
    return values;
}

// Holds the lock for a scope, so the early returns in the decoding methods release it too. A copy
// would leave the lock a second time, hence the deleted copy operations.
class ChannelLockGuard {
public:
    explicit ChannelLockGuard(GlimraUtils::CriticalSection& lock) : lock(lock) { lock.Enter(); }
    ~ChannelLockGuard() { lock.Leave(); }
    ChannelLockGuard(const ChannelLockGuard&) = delete;
    ChannelLockGuard& operator=(const ChannelLockGuard&) = delete;

private:
    GlimraUtils::CriticalSection& lock;
};

// The cells and weights one axis contributes to a trilinear sample.
struct AxisSpan {
    int cell;
    float weight[2];
    int corners;  // 1: the upper corner is skipped
};

// In an axis of 8 cells, 2.25 gives cell 2 with weights 0.75 and 0.25, while 7.5 is clamped to
// cell 7 with weight 1 and a single corner.
AxisSpan SpanOf(float p, int size)
{
    float i = std::floor(p);
    if (i >= float(size - 1))
        return {size - 1, {1.0f, 0.0f}, 1};
    // Written as a negation because every comparison with not-a-number is false; such a value must
    // not reach the int conversion below.
    if (!(i >= 0.0f))  // below the grid, or not a number
        return {0, {1.0f, 0.0f}, 2};
    float f = p - i;
    return {int(i), {1.0f - f, f}, 2};
}

}  // namespace

// Points into the blob just past the record's two header words and owns nothing, so it is valid
// only while the blob is unchanged.
struct IFluidCore::VisualData::Record {
    const int32_t* words = nullptr;
    int32_t wordCount = 0;
};

IFluidCore::VisualData::VisualData()
{
    particleBounds.Init();
}

IFluidCore::VisualData::~VisualData()
{
    FreeChannels();
    FreeBlendOffsets();
}

// Returns null if the channel can be neither decoded nor built. A failure leaves the slot null, so
// the next request tries again.
const float* IFluidCore::VisualData::GetChannel(int id) const
{
    if (!ValidChannel(id))
        return nullptr;
    // This acquire pairs with the release store below, so whoever sees the pointer also sees the
    // finished values.
    if (const float* ready = channels[id].load(std::memory_order_acquire))
        return ready;
    ChannelLockGuard guard(channelLock);
    if (const float* ready = channels[id].load(std::memory_order_acquire))
        return ready;  // another thread decoded it while this one waited
    Record record;
    bool sawVelocity = false;
    float* values = nullptr;
    // A stored record takes precedence; speed is computed from the velocities only when the walk
    // finds no speed record.
    if (FindRecord(id, record, sawVelocity)) {
        values = DecodeRecord(record);
        if (values != nullptr)
            Smooth(id, values);
    } else if (id == GridChannel::kSpeed && sawVelocity)
        values = BuildSpeed();
    // published only once complete: lock-free readers never see a channel being smoothed
    channels[id].store(values, std::memory_order_release);
    return values;
}

// Collects every stored channel not yet decoded and hands them to the decompressor together. Speed
// without a record of its own is not built here.
void IFluidCore::VisualData::DecodeStoredChannels() const
{
    ChannelLockGuard guard(channelLock);
    const int64_t cells = CellCount();
    int ids[GridChannel::kFrameChannels];
    SGCompressor<3>::Stream streams[GridChannel::kFrameChannels];
    int count = 0;
    for (int id = 0; id < GridChannel::kFrameChannels; ++id) {
        Record record;
        bool sawVelocity = false;
        // Relaxed order is enough because slots are filled under the lock held here.
        if (channels[id].load(std::memory_order_relaxed) != nullptr || !FindRecord(id, record, sawVelocity))
            continue;
        float* values = AllocateChannel(cells);
        if (values == nullptr)
            continue;
        // Channels may be skipped, so the streams are packed and ids maps each one back to its
        // channel.
        ids[count] = id;
        streams[count++] = {record.words, size_t(record.wordCount) * 4, values, cells, false};
    }
    SharedDecompressor::DecompressAll(streams, count);
    for (int k = 0; k < count; ++k) {
        // The slot of a failed stream stays null, so GetChannel can still try that record later.
        if (!streams[k].ok) {
            delete[] streams[k].out;
            continue;
        }
        Smooth(ids[k], streams[k].out);
        channels[ids[k]].store(streams[k].out, std::memory_order_release);
    }
}

// Finding a record does not prove that it decodes. Speed that has to come from the velocities
// counts only once it has been built.
bool IFluidCore::VisualData::HasChannel(int id) const
{
    if (!ValidChannel(id))
        return false;
    if (channels[id].load(std::memory_order_acquire) != nullptr)
        return true;
    Record record;
    bool sawVelocity = false;
    return FindRecord(id, record, sawVelocity);
}

// A record whose header or words would run past the blob ends the walk like
// one whose word count is not positive.
bool IFluidCore::VisualData::FindRecord(int id, Record& record, bool& sawVelocity) const
{
    const int32_t* words = blob.Data();
    int64_t left = blob.Count();
    while (left >= 2) {
        int32_t recordId = words[0];
        int32_t n = words[1];
        // For the words {3, 2, a, b, 5, 1, c}, left starts at 7; the first record takes 4, and the
        // second fits exactly with n = 1 and left - 2 = 1.
        if (n <= 0 || n > left - 2)
            return false;
        if (recordId == id) {
            record.words = words + 2;
            record.wordCount = n;
            return true;
        }
        // Covers only the records passed so far, so it describes the whole walk only when no match
        // was found.
        sawVelocity = sawVelocity || recordId == GridChannel::kVelocityX;
        words += 2 + n;
        left -= 2 + int64_t(n);
    }
    return false;
}

float* IFluidCore::VisualData::DecodeRecord(const Record& record) const
{
    int64_t cells = CellCount();
    float* values = AllocateChannel(cells);
    if (values == nullptr)
        return nullptr;
    if (!SharedDecompressor::Decompress(record.words, size_t(record.wordCount) * 4, values, cells)) {
        LogPrintf("Invalid cache file!!!\n");
        delete[] values;
        return nullptr;
    }
    return values;
}

void IFluidCore::VisualData::Smooth(int id, float* values) const
{
    // The test for an empty grid also protects the reads of values[0] and values[topSlice] below.
    if ((uint32_t(smoothingMask) & GridChannel::Bit(id)) == 0 || CellCount() == 0)
        return;
    // Index of the first cell in the last z slice: 12 for a grid of 4 x 3 x 2.
    int64_t topSlice = int64_t(gridSize.x) * gridSize.y * (gridSize.z - 1);
    float floor = (values[0] + values[topSlice]) * 0.5f >= kTemperatureLike ? kTemperatureFloor : kSmoothingFloor;
    Transform cellToObject = gridTransform;
    // a singular transform stays as it is: it only places the noise
    (void)cellToObject.MakeInverse();
    SmoothChannel(values, gridSize, floor, smoothingSettings[id], cellToObject);
}

// Runs under the channel lock, which the velocity requests enter again.
float* IFluidCore::VisualData::BuildSpeed() const
{
    // The velocities arrive already smoothed where the mask selects them; the speed built from
    // them is not smoothed again.
    const float* vx = GetChannel(GridChannel::kVelocityX);
    const float* vy = GetChannel(GridChannel::kVelocityY);
    const float* vz = GetChannel(GridChannel::kVelocityZ);
    if (vx == nullptr || vy == nullptr || vz == nullptr)
        return nullptr;
    int64_t cells = CellCount();
    float* speed = AllocateChannel(cells);
    if (speed != nullptr)
        for (int64_t i = 0; i < cells; ++i)
            speed[i] = std::sqrt(vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]);
    return speed;
}

// The position is in cell units, whole numbers falling on cell values. Returns 0 and leaves out
// untouched if the first channel is not decoded, otherwise the number of corners visited, from 1
// to 8. Other channels that are missing or past the last id give 0.
int IFluidCore::VisualData::SampleTrilinear(const float position[3], int first, int count, float* out) const
{
    if (!ValidChannel(first) || channels[first].load(std::memory_order_acquire) == nullptr)
        return 0;
    std::fill(out, out + std::max(count, 0), 0.0f);
    const float* values[GridChannel::kFrameChannels] = {};
    for (int k = 0; k < count && first + k < GridChannel::kFrameChannels; ++k)
        values[k] = channels[first + k].load(std::memory_order_acquire);

    AxisSpan z = SpanOf(position[2], gridSize.z);
    AxisSpan y = SpanOf(position[1], gridSize.y);
    AxisSpan x = SpanOf(position[0], gridSize.x);
    for (int dz = 0; dz < z.corners; ++dz)
        for (int dy = 0; dy < y.corners; ++dy)
            for (int dx = 0; dx < x.corners; ++dx) {
                int cz = z.cell + dz, cy = y.cell + dy, cx = x.cell + dx;
                if (cz >= gridSize.z || cy >= gridSize.y || cx >= gridSize.x || cz < 0 || cy < 0 || cx < 0)
                    continue;  // the upper corner of an axis of one cell
                float weight = z.weight[dz] * y.weight[dy] * x.weight[dx];
                // x runs fastest, then y, then z: cell (1, 2, 3) of a 4 x 5 x 6 grid is (3 * 5 +
                // 2) * 4 + 1 = 69.
                int64_t cell = (int64_t(cz) * gridSize.y + cy) * gridSize.x + cx;
                for (int k = 0; k < count && first + k < GridChannel::kFrameChannels; ++k)
                    if (values[k] != nullptr)
                        out[k] += weight * values[k][cell];
            }
    return z.corners * y.corners * x.corners;
}

// Gives -1 for a negative size or a product above INT32_MAX, and 0 if an axis is empty.
int IFluidCore::VisualData::CellsOf(const IntPoint& size)
{
    if (size.x < 0 || size.y < 0 || size.z < 0)
        return -1;
    int64_t slice = int64_t(size.x) * size.y;  // exact for any two int32
    // Dividing avoids forming a product that could overflow: 2048 x 1024 allows at most 1023
    // slices, so 1024 are refused.
    if (slice != 0 && size.z > INT32_MAX / slice)
        return -1;
    return int(slice * size.z);
}

// Joins the boxes in cell units first and converts the result to object space. On false, box is
// left in cell units.
bool IFluidCore::VisualData::GetBoundingBox(BBox& box, bool includeParticles) const
{
    using GlimraUtils::Vector;
    box = BBox(Vector(0, 0, 0), Vector(float(gridSize.x), float(gridSize.y), float(gridSize.z)));
    const BBox& particles = particleBounds;
    bool particlesValid =
        particles.min.x <= particles.max.x && particles.min.y <= particles.max.y && particles.min.z <= particles.max.z;
    if (includeParticles && particlesValid)
        box.Include(particles);
    GlimraUtils::Transform cellsToObject = gridTransform;
    if (!cellsToObject.MakeInverse())
        return false;
    // Both corners alone would do for a pure scale and shift, but a grid
    // transform that mirrors an axis swaps them on that axis.
    Vector a = cellsToObject.PointTransform(box.min), b = cellsToObject.PointTransform(box.max);
    // Starting from one corner and including the other puts each axis in order: x values 10 and 0
    // become 0 to 10.
    box = BBox(a, a);
    box.IncludePoint(b);
    return true;
}

IFluidCore::VisualData::PGroup* IFluidCore::VisualData::GetParticleGroup(int index)
{
    return index >= 0 && index < particleGroups.Count() ? &particleGroups[index] : nullptr;
}

// With duplicate names the first group wins.
IFluidCore::VisualData::PGroup* IFluidCore::VisualData::FindParticleGroup(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (int i = 0; i < particleGroups.Count(); ++i)
        if (particleGroups[i].name == name)
            return &particleGroups[i];
    return nullptr;
}

// Takes no lock and invalidates every pointer GetChannel has returned, so no reader may still be
// using one.
void IFluidCore::VisualData::FreeChannels()
{
    for (std::atomic<float*>& channel : channels)
        delete[] channel.exchange(nullptr);
}

void IFluidCore::VisualData::FreeBlendOffsets()
{
    for (float*& offsets : blendOffsets) {
        delete[] offsets;
        offsets = nullptr;
    }
}

// Decoded channels and blend offsets stay; a channel not decoded by now can no longer be read from
// the blob.
void IFluidCore::VisualData::ClearContent()
{
    blob.Free();
    particlePool.Free();
    particleGroups.Free();
}

const void* IFluidCore::VisualData::GetParticleChannel(int group, int channel, int particle)
{
    PGroup* g = GetParticleGroup(group);
    if (g == nullptr || particle < 0 || particle >= g->count || channel < 0 || channel >= ParticleChannel::kGroupSlots)
        return nullptr;
    // Ids are handled before the pointer test because they come from the group's own decoding, not
    // from channelPointers.
    if (channel == ParticleChannel::kId)
        return g->DecodedId(particle);
    int width = ParticleChannel::Width(channel);
    if (g->channelPointers[channel] == nullptr || width == 0)
        return nullptr;
    // The 64-bit product matters for large groups: particle 200,000,000 at width 12 is already
    // beyond int32.
    return g->channelPointers[channel] + int64_t(particle) * width;
}

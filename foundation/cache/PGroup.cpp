/*
 * Serves particle values from a pool of floats and keeps the particle ids compressed until they
 * are asked for. AttachPool turns channel offsets into the pointers GetChannelValue reads; a
 * velocity without a channel of its own is sampled from the frame's grid. EncodeIds packs the ids,
 * and the first reader unpacks them through DecodeIds, where decodeState lets one thread work
 * while others wait. EncodeIds and AttachPool take no part in that waiting, so they must not run
 * beside readers.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/cache/StreamCoder.h"
#include "foundation/cache/VisualData.h"

using PGroup = IFluidCore::VisualData::PGroup;

PGroup::PGroup()
{
    // -1 marks an absent channel, because 0 is a valid offset into the pool.
    std::fill(std::begin(channelOffsets), std::end(channelOffsets), -1);
    std::fill(std::begin(channelPointers), std::end(channelPointers), nullptr);
}

PGroup::PGroup(const PGroup& other)
    : name(other.name),
      type(other.type),
      count(other.count),
      nextId(other.nextId),
      frame(other.frame),
      codedIds(other.codedIds)
{
    // The pointers are copied as they stand, so the copy reads the same pool as other until
    // AttachPool gives it another.
    std::copy(std::begin(other.channelOffsets), std::end(other.channelOffsets), channelOffsets);
    std::copy(std::begin(other.channelPointers), std::end(other.channelPointers), channelPointers);
    // With coded ids present the decoded ones are not copied: another thread may be filling
    // other.decodedIds at this moment, and they can be rebuilt from the coded ones.
    if (codedIds.Count() == 0) {
        decodedIds = other.decodedIds;
        decodeState.store(other.decodeState.load(std::memory_order_acquire), std::memory_order_relaxed);
    }
}

int PGroup::GetChannelValue(int particle, int channel, void* out)
{
    if (particle < 0 || particle >= count || channel < 0 || channel >= ParticleChannel::kGroupSlots)
        return 0;
    if (channel == ParticleChannel::kId) {
        const int64_t* id = codedIds.Count() > 0 ? DecodedId(particle) : nullptr;
        if (id == nullptr)
            return 0;
        std::memcpy(out, id, sizeof *id);
        return 1;
    }
    int width = ParticleChannel::Width(channel);
    // Width counts floats: particle 5 of a channel of width 3 starts at float 15 and yields 12
    // bytes. The index is widened so that the product cannot overflow an int.
    if (channelPointers[channel] != nullptr && width > 0) {
        std::memcpy(out, channelPointers[channel] + int64_t(particle) * width, size_t(width) * 4);
        return 1;
    }
    if (channel == ParticleChannel::kVelocity)
        return SampleGridVelocity(particle, out);
    return 0;
}

// Decompresses the frame's velocity on the first request of any particle.
int PGroup::SampleGridVelocity(int particle, void* out) const
{
    const float* position = channelPointers[ParticleChannel::kPosition];
    if (frame == nullptr || position == nullptr)
        return 0;
    // All three components must be available before the sampling reads them; otherwise out is left
    // untouched.
    for (int id = GridChannel::kVelocityX; id <= GridChannel::kVelocityZ; ++id)
        if (frame->GetChannel(id) == nullptr)
            return 0;
    float velocity[3];
    int corners = frame->SampleTrilinear(position + int64_t(particle) * 3, GridChannel::kVelocityX, 3, velocity);
    std::memcpy(out, velocity, sizeof velocity);
    return corners;
}

bool PGroup::HasChannel(int channel) const
{
    if (channel < 0 || channel >= ParticleChannel::kGroupSlots)
        return false;
    if (channel == ParticleChannel::kId)
        return HasUsableIds();
    // Asks the offsets, not the pointers, so the answer does not depend on AttachPool having run.
    if (channelOffsets[channel] != -1)
        return true;
    return channel == ParticleChannel::kVelocity && frame != nullptr && frame->HasChannel(GridChannel::kVelocityX);
}

// Coded ids count until a decode has failed on them.
bool PGroup::HasUsableIds() const
{
    if (codedIds.Count() == 0)
        return false;
    // idsFailed is a plain field written by the decoding thread, so it is read only after the
    // acquire load has shown that decoding is over.
    return decodeState.load(std::memory_order_acquire) != kIdsDecoded || !idsFailed;
}

int PGroup::FindIndex(int64_t id)
{
    if (codedIds.Count() == 0)
        return -1;
    DecodeIds();
    if (idsFailed)
        return -1;
    const int64_t* first = decodedIds.Data();
    const int64_t* last = first + decodedIds.Count();
    // The binary search needs ids in ascending order, which EncodeIds does not check. Among 3, 7,
    // 9, id 7 gives 1, while 8 stops at 9 and gives -1. Of equal ids the first is found.
    const int64_t* at = std::lower_bound(first, last, id);
    return at != last && *at == id ? int(at - first) : -1;
}

bool PGroup::EncodeIds(const int64_t* ids, int n)
{
    // Old ids go first, so a failed encoding leaves the group without ids rather than with
    // outdated ones.
    codedIds.Free();
    decodedIds.Free();
    idsFailed = false;
    decodeState.store(kIdsNotDecoded, std::memory_order_relaxed);
    if (n <= 0)
        return true;
    try {
        std::vector<int32_t> symbols(size_t(n) * 2);
        uint64_t previous = 0;
        for (int i = 0; i < n; ++i) {
            // Ids 5, 9, 12 become the deltas 5, 4, 3, stored as low and high words (5,0), (4,0),
            // (3,0). A step down from 9 to 5 wraps to the words (-4,-1) and still decodes.
            uint64_t delta = uint64_t(ids[i]) - previous;  // modulo 2^64, as the stream stores it
            previous = uint64_t(ids[i]);
            symbols[2 * size_t(i)] = int32_t(uint32_t(delta));
            symbols[2 * size_t(i) + 1] = int32_t(uint32_t(delta >> 32));
        }
        StreamCoder coder;
        if (!coder.Encode(symbols.data(), int64_t(symbols.size())))
            return false;
        codedIds.SetCount(coder.ByteCount(), nullptr, true);
        std::memcpy(codedIds.Data(), coder.Bytes(), size_t(coder.ByteCount()));
        return true;
    } catch (const std::bad_alloc&) {
        codedIds.Free();
        return false;
    }
}

void PGroup::DecodeIds()
{
    if (codedIds.Count() == 0)
        return;
    int32_t state = decodeState.load(std::memory_order_acquire);
    // The exchange succeeds for one thread, which decodes; those that lose it go on to the wait
    // below.
    if (state == kIdsNotDecoded &&
        decodeState.compare_exchange_strong(state, kIdsDecoding, std::memory_order_acq_rel)) {
        // Must be written before the release store, which makes both this flag and decodedIds
        // visible to threads that then load the state with acquire.
        idsFailed = !DecodeStream();
        // every path ends here, so no waiter waits for ever
        decodeState.store(kIdsDecoded, std::memory_order_release);
        decodeState.notify_all();
        return;
    }
    // Ends at once when the ids are already decoded. After a wake-up the state is loaded again,
    // since only kIdsDecoded lets a reader go on.
    while ((state = decodeState.load(std::memory_order_acquire)) != kIdsDecoded)
        decodeState.wait(state, std::memory_order_acquire);
}

bool PGroup::DecodeStream()
{
    int64_t symbols = int64_t(count) * 2;
    StreamCoder coder;
    // The count is tested against the size of the coded bytes before memory is reserved for it.
    bool ok = count >= 0 && IdStreamCanHold(count, codedIds.Count()) &&
              coder.BeginRead(codedIds.Data(), size_t(codedIds.Count()), symbols);
    try {
        decodedIds.SetCount(ok ? count : 0, nullptr, true);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    uint64_t id = 0;  // modulo 2^64: a damaged stream must not overflow a signed sum
    int32_t low = 0, high = 0;
    for (int i = 0; ok && i < count; ++i) {
        ok = coder.ReadSymbol(low) && coder.ReadSymbol(high);
        // Reverses EncodeIds by a running sum. The cast to uint32_t keeps a negative low word from
        // spreading its sign into the high half.
        id += uint64_t(uint32_t(low)) | uint64_t(uint32_t(high)) << 32;
        if (ok)
            decodedIds[i] = int64_t(id);
    }
    // All or nothing: ids read before a failure are dropped too.
    if (!ok)
        decodedIds.Free();
    return ok;
}

// The pointer leads into decodedIds and is valid until EncodeIds frees them.
const int64_t* PGroup::DecodedId(int particle)
{
    DecodeIds();
    if (decodeState.load(std::memory_order_acquire) != kIdsDecoded || idsFailed || particle < 0 ||
        particle >= decodedIds.Count())
        return nullptr;
    return decodedIds.Data() + particle;
}

// Offsets count floats from the start of pool. Call again whenever the pool moves or the offsets
// change, or the pointers go stale.
void PGroup::AttachPool(float* pool)
{
    for (int c = 0; c < ParticleChannel::kGroupSlots; ++c)
        channelPointers[c] = channelOffsets[c] != -1 ? pool + channelOffsets[c] : nullptr;
}

/*
 * Keeps ray records in arrays indexed by cache entry, each stamped with the key it was stored
 * under, and groups such arrays into a set with one per thread. A lookup needs both index and key
 * to match, so a changed key or a zeroed stamp retires a record without freeing storage. Store
 * extends an array through Grow; the set builds its caches in aligned memory and takes them apart
 * in Free.
 */
#include "render/bridge/HitCache.h"

#include <new>

#include "foundation/AlignedAlloc.h"
#include "foundation/Log.h"

namespace CGlimraBridge {

const RayRecord* HitCache::Find(int32_t index, uint64_t key) const
{
    if (key == 0 || index < 0 || index >= count || entries[index].stamp != key)
        return nullptr;
    return &entries[index].record;
}

bool HitCache::Store(int32_t index, uint64_t key, const RayRecord& record)
{
    if (index < 0)
        return false;
    if (index >= count) {
        if (index >= capacity && !Grow(index + 1))
            return false;
        // A store may jump past the end: with count 2 and index 5, entries 2 to 5 get stamp 0, so
        // Find misses the gap until something is stored there.
        for (int32_t i = count; i <= index; ++i)
            entries[i].stamp = 0;
        count = index + 1;
    }
    entries[index].stamp = key;
    entries[index].record.CopyFrom(record);
    return true;
}

bool HitCache::Grow(int32_t n)
{
    // Rounds up to a multiple of 30 strictly above n: 31 gives 60, and so does 30. The 64-bit sum
    // lets the limit be checked before narrowing.
    const int64_t stepped = int64_t(n) + kGrowStep - n % kGrowStep;
    if (stepped > INT32_MAX)
        return false;
    std::unique_ptr<Entry[]> fresh(new (std::nothrow) Entry[size_t(stepped)]);
    if (!fresh) {
        LogPrintf("CGlimraBridge: no memory for %d hit cache entries\n", int(stepped));
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        fresh[i].stamp = entries[i].stamp;
        fresh[i].record.CopyFrom(entries[i].record);
    }
    entries = std::move(fresh);
    capacity = int32_t(stepped);
    return true;
}

void HitCache::Invalidate()
{
    for (int32_t i = 0; i < count; ++i)
        entries[i].stamp = 0;
}

int32_t HitCacheSet::Allocate(int32_t threadCount)
{
    Free();
    if (threadCount <= 0)
        return 0;
    // The trailing parentheses zero the pointers, so a cache whose memory could not be had stays
    // null and is skipped later.
    caches = new (std::nothrow) HitCache*[size_t(threadCount)]();
    if (!caches)
        return 0;
    count = threadCount;
    int32_t made = 0;
    for (int32_t i = 0; i < count; ++i) {
        void* memory = AlignedAlloc(sizeof(HitCache));
        if (memory) {
            caches[i] = new (memory) HitCache();
            ++made;
        }
    }
    return made;
}

void HitCacheSet::Free()
{
    for (int32_t i = 0; i < count; ++i) {
        if (caches[i]) {
            // Placement new obliges the destructor to be called by hand, before its memory goes
            // back.
            caches[i]->~HitCache();
            AlignedFree(caches[i]);
        }
    }
    delete[] caches;
    caches = nullptr;
    count = 0;
}

void HitCacheSet::Invalidate()
{
    for (int32_t i = 0; i < count; ++i)
        if (caches[i])
            caches[i]->Invalidate();
}

HitCache* HitCacheSet::CacheOf(int32_t threadIndex) const
{
    if (threadIndex < 0 || threadIndex >= count)
        return nullptr;
    return caches[threadIndex];
}

}  // namespace CGlimraBridge

#pragma once

#include <cstdint>
#include <memory>

#include "render/bridge/RayRecord.h"

namespace CGlimraBridge {

// One render thread's records of the rays it marches, by the context's
// cache entry index and under the context's key. Key 0 is empty.
class HitCache {
public:
    static constexpr int kGrowStep = 30;

    struct Entry {
        uint64_t stamp = 0;
        RayRecord record;
    };

    // The record at index under key, or null.
    const RayRecord* Find(int32_t index, uint64_t key) const;
    // Stores a copy under key, growing to index + 1 entries; false when the
    // storage could not grow (nothing is stored then).
    bool Store(int32_t index, uint64_t key, const RayRecord& record);
    // Every entry becomes empty; the storage stays.
    void Invalidate();
    int32_t Count() const { return count; }

private:
    bool Grow(int32_t n);

    int32_t count = 0;
    int32_t capacity = 0;
    std::unique_ptr<Entry[]> entries;
};

// The caches of one bunch lane: one per render thread, each on its own
// cache lines. A null cache, or a thread without one, has no cache.
class HitCacheSet {
public:
    HitCacheSet() = default;
    HitCacheSet(const HitCacheSet&) = delete;
    HitCacheSet& operator=(const HitCacheSet&) = delete;
    ~HitCacheSet() { Free(); }

    // Makes one cache per thread; answers how many could be made.
    int32_t Allocate(int32_t threadCount);
    void Free();
    void Invalidate();
    // The cache of a render thread, or null.
    HitCache* CacheOf(int32_t threadIndex) const;
    bool Allocated() const { return caches != nullptr; }
    int32_t Count() const { return count; }

private:
    HitCache** caches = nullptr;
    int32_t count = 0;
};

}  // namespace CGlimraBridge

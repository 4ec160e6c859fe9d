#pragma once

#include <cstdint>

#include "foundation/CriticalSection.h"
#include "foundation/iArray.h"
#include "render/foam/FoamRecords.h"

namespace foam {

// The point light cache's storage: entries in blocks of kBlockEntries, so an
// allocation while rendering is a counter bump under a short lock. Global
// index g names entry g % kBlockEntries of block g / kBlockEntries. Any
// thread may allocate and read; Clear runs outside rendering.
class LCPointPool {
public:
    static constexpr int kBlockEntries = 1024;
    // Where new blocks come from; null means none could be had.
    using BlockSource = LCpoint* (*)();

    LCPointPool() = default;
    LCPointPool(const LCPointPool&) = delete;
    LCPointPool& operator=(const LCPointPool&) = delete;
    ~LCPointPool() { Clear(); }

    // The index of n (1 to kBlockEntries) consecutive new entries, or -1
    // when a needed block cannot be allocated.
    int Alloc(int n);
    void Store(int index, const LCpoint& entry);
    // Copies entry index into out; false for an index the pool never gave.
    bool Fetch(int index, LCpoint& out);
    // Deletes every block; the next Alloc opens a new one.
    void Clear();
    int BlockCount();

    // Replaces the block allocator (tests inject failures through it).
    void SetBlockSource(BlockSource source) { blockSource = source; }

private:
    static LCpoint* NewBlock();

    GlimraUtils::CriticalSection lock;
    iArray<LCpoint*> blocks{0, 4};
    int fill = kBlockEntries;
    LCpoint* current = nullptr;
    BlockSource blockSource = &NewBlock;
};

}  // namespace foam

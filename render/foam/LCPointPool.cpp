/*
 * Hands out light-cache entries from fixed-size blocks, with one lock around every access to the
 * block list. Blocks stay in place until Clear, so an index remains valid while the list grows.
 */
#include "render/foam/LCPointPool.h"

#include <new>

namespace foam {

LCpoint* LCPointPool::NewBlock() { return new (std::nothrow) LCpoint[kBlockEntries]; }

int LCPointPool::Alloc(int n)
{
    if (n < 1 || n > kBlockEntries)
        return -1;
    lock.Enter();
    // A run never crosses blocks: with fill at 1022, a request for 4 opens a new block and leaves
    // two entries unused. The initial fill, equal to kBlockEntries, forces the first block.
    if (fill + n > kBlockEntries) {
        LCpoint* block = blockSource();
        if (!block) {
            lock.Leave();
            return -1;
        }
        try {
            blocks.Append(block);
        } catch (const std::bad_alloc&) {
            // The list does not own the block yet, so it is released here.
            delete[] block;
            lock.Leave();
            return -1;
        }
        current = block;
        fill = 0;
    }
    const int index = (blocks.Count() - 1) * kBlockEntries + fill;
    fill += n;
    lock.Leave();
    return index;
}

void LCPointPool::Store(int index, const LCpoint& entry)
{
    lock.Enter();
    if (index >= 0 && index / kBlockEntries < blocks.Count())
        blocks[index / kBlockEntries][index % kBlockEntries] = entry;
    lock.Leave();
}

bool LCPointPool::Fetch(int index, LCpoint& out)
{
    lock.Enter();
    const bool known = index >= 0 && index / kBlockEntries < blocks.Count();
    if (known)
        out = blocks[index / kBlockEntries][index % kBlockEntries];
    lock.Leave();
    return known;
}

void LCPointPool::Clear()
{
    lock.Enter();
    for (int i = 0; i < blocks.Count(); ++i)
        delete[] blocks[i];
    blocks.Free();
    current = nullptr;
    fill = kBlockEntries;
    lock.Leave();
}

int LCPointPool::BlockCount()
{
    lock.Enter();
    const int n = blocks.Count();
    lock.Leave();
    return n;
}

}  // namespace foam

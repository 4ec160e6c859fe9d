#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "foundation/CriticalSection.h"

namespace GlimraUtils {

// One block of a Sequence: its items are constructed when the block is made
// and destroyed, last first, when it is freed. Throws std::bad_alloc when
// the item storage cannot be had; Sequence turns that into a null item.
template <typename T, typename Allocator = std::allocator<T>>
struct _SequenceBlock {
    using Traits = std::allocator_traits<Allocator>;

    _SequenceBlock(int32_t n, Allocator& allocator) : capacity(n), allocator(allocator)
    {
        items = Traits::allocate(allocator, static_cast<std::size_t>(n));
        try {
            std::uninitialized_value_construct_n(items, n);
        } catch (...) {
            Traits::deallocate(allocator, items, static_cast<std::size_t>(n));
            throw;
        }
    }
    _SequenceBlock(const _SequenceBlock&) = delete;
    _SequenceBlock& operator=(const _SequenceBlock&) = delete;

    ~_SequenceBlock()
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (int32_t i = capacity - 1; i >= 0; --i)
                items[i].~T();
        Traits::deallocate(allocator, items, static_cast<std::size_t>(capacity));
    }

    _SequenceBlock* next = nullptr;
    _SequenceBlock* previous = nullptr;
    int32_t used = 0;
    const int32_t capacity;
    T* items = nullptr;
    Allocator& allocator;
};

// A pool that hands out items from a chain of fixed-size blocks and never
// moves or reuses an item while the pool lives, so an item's address stays
// valid until FreeAll. Not thread-safe: users hold Lock(), or a lock of
// their own, around NewItem and iteration.
template <typename T, typename Allocator = std::allocator<T>>
class Sequence {
public:
    using Block = _SequenceBlock<T, Allocator>;

    // What one block adds to Bytes() beyond its items: the block's header.
    static constexpr int64_t kBlockOverhead = 32;

    explicit Sequence(int32_t blockSize = 10, const Allocator& allocator = Allocator()) : allocator(allocator)
    {
        Init(blockSize);
    }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence() { FreeAll(); }

    // Empties the pool; new blocks will hold blockSize items.
    void Init(int32_t newBlockSize)
    {
        FreeAll();
        blockSize = newBlockSize;
    }

    // A fresh item, or null when a new block was needed and could not be
    // allocated (or the block size is below 1); the pool stays usable.
    T* NewItem()
    {
        while (current && current->used >= current->capacity && current->next)
            current = current->next;
        if (current && current->used < current->capacity)
            return HandOut(*current);
        Block* block = NewBlock();
        if (!block)
            return nullptr;
        if (current) {
            current->next = block;
            block->previous = current;
        } else {
            first = block;
        }
        current = block;
        bytes += static_cast<int64_t>(blockSize) * static_cast<int64_t>(sizeof(T)) + kBlockOverhead;
        return HandOut(*block);
    }

    // Iteration over the handed-out items, in the order they were handed out.
    void Rewind()
    {
        cursorBlock = first;
        cursorIndex = 0;
    }
    // The next item, or null after the last one.
    T* Next()
    {
        while (cursorBlock && cursorIndex >= cursorBlock->used) {
            cursorBlock = cursorBlock->next;
            cursorIndex = 0;
        }
        return cursorBlock ? &cursorBlock->items[cursorIndex++] : nullptr;
    }

    // Destroys every item and frees every block; the pool is empty after.
    void FreeAll()
    {
        for (Block* block = first; block;) {
            Block* next = block->next;
            delete block;
            block = next;
        }
        first = current = cursorBlock = nullptr;
        cursorIndex = 0;
        count = 0;
        bytes = 0;
    }

    int32_t Count() const { return count; }
    int32_t BlockSize() const { return blockSize; }
    // Bytes allocated: per block, its items plus kBlockOverhead.
    int64_t Bytes() const { return bytes; }
    CriticalSection& Lock() { return lock; }

private:
    T* HandOut(Block& block)
    {
        ++count;
        return &block.items[block.used++];
    }

    Block* NewBlock()
    {
        if (blockSize < 1)
            return nullptr;
        try {
            return new Block(blockSize, allocator);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    Block* first = nullptr;
    Block* current = nullptr;
    Block* cursorBlock = nullptr;
    int32_t cursorIndex = 0;
    int32_t count = 0;
    int32_t blockSize = 0;
    int64_t bytes = 0;
    CriticalSection lock;
    Allocator allocator;
};

}  // namespace GlimraUtils

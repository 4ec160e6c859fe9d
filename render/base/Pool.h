#pragma once

#include <cstdint>
#include <memory>

#include "foundation/CriticalSection.h"
#include "foundation/Log.h"
#include "foundation/Sequence.h"

namespace GlimraUtils {

// A pooled item with its free-list link.
template <typename T>
struct PoolElement {
    T item;
    PoolElement* nextFree = nullptr;
};

// A recycling pool: released elements are handed out again, newest first,
// and memory is only given back by FreeBlocks. One pool serves one render
// thread, so Get and Release take no lock; Lock() is there for pools that
// are shared.
template <typename T, typename Allocator = std::allocator<PoolElement<T>>>
class Pool {
public:
    using Element = PoolElement<T>;

    explicit Pool(int32_t blockSize = 10, const Allocator& allocator = Allocator()) : items(blockSize, allocator) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { FreeBlocks(); }

    // An element, or null (logged) when a new block could not be had: a
    // renderer callback then answers without one instead of failing.
    Element* Get()
    {
        Element* element = freeHead;
        if (element) {
            freeHead = element->nextFree;
        } else {
            element = items.NewItem();
            if (!element) {
                LogPrintf("[_SequenceBlock] Could not allocate memory\n");
                return nullptr;
            }
        }
        ++inUse;
        element->nextFree = nullptr;
        return element;
    }

    void Release(Element* element)
    {
        --inUse;
        element->nextFree = freeHead;
        freeHead = element;
    }

    // Marks every element made so far free, keeping the blocks: elements
    // handed out and never released are taken back, for the next frame.
    void ReleaseAll()
    {
        freeHead = nullptr;
        items.Rewind();
        Element* last = nullptr;
        for (Element* e = items.Next(); e; e = items.Next()) {
            e->nextFree = nullptr;
            (last ? last->nextFree : freeHead) = e;
            last = e;
        }
        inUse = 0;
    }

    // Frees every block; every element handed out is invalid afterwards.
    void FreeBlocks()
    {
        items.FreeAll();
        freeHead = nullptr;
        inUse = 0;
    }

    int32_t InUse() const { return inUse; }
    // Elements made so far, free or in use.
    int32_t Made() const { return items.Count(); }
    // Bytes of the blocks made so far.
    int64_t Bytes() const { return items.Bytes(); }
    CriticalSection& Lock() { return lock; }

private:
    CriticalSection lock;
    Element* freeHead = nullptr;
    int32_t inUse = 0;
    Sequence<Element, Allocator> items;
};

}  // namespace GlimraUtils

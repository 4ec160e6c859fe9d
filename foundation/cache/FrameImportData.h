#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>

#include "foundation/Transform.h"
#include "foundation/iBuffer.h"

// What the plug-in and an importer library share: the record through which
// the importer hands over one foreign frame, and the signatures of the
// library's entries. The record crosses the library boundary, so its layout
// is fixed (little-endian, natural alignment, 64-bit pointers) and both
// sides compile this one header-only definition. Both sides share one C++
// runtime: the importer allocates what it hands over with its array new.

// One entry of a ChannelMap: a GridChannel id and its array.
struct ChannelMapNode {
    int32_t id;
    int32_t unused;
    float* data;
    ChannelMapNode* next;  // the next node of the same bucket; null ends the chain
};

// A hash map from GridChannel id to a channel array of nx * ny * nz floats in
// the frame's cell order (x fastest). An importer inserts; the plug-in
// iterates, takes the arrays and destroys the map. The map owns its nodes
// and buckets, never the arrays.
class ChannelMap {
public:
    static constexpr int32_t kBucketCount = 13;
    static constexpr int32_t kNodesPerBlock = 1000;

    class Iterator {
    public:
        Iterator(const ChannelMap* map, int32_t bucket, ChannelMapNode* node) : map(map), bucket(bucket), node(node) {}

        int32_t Key() const { return node->id; }
        float* Value() const { return node->data; }

        // The next node of the chain, else the head of the next bucket that
        // has one, else the end.
        Iterator& operator++()
        {
            node = node->next;
            if (node == nullptr)
                *this = map->FirstFrom(bucket + 1);
            return *this;
        }

        bool operator==(const Iterator& other) const
        {
            return (node == nullptr && other.node == nullptr) || (bucket == other.bucket && node == other.node);
        }

    private:
        const ChannelMap* map;
        int32_t bucket;
        ChannelMapNode* node;
    };

    ChannelMap()
    {
        buckets.SetCount(kBucketCount, true);
        for (int b = 0; b < kBucketCount; ++b)
            buckets[b] = nullptr;
    }
    ChannelMap(const ChannelMap&) = delete;
    ChannelMap& operator=(const ChannelMap&) = delete;
    ~ChannelMap() { Clear(); }

    // Takes data as the array of channel id. False, leaving data with the
    // caller, when the id is present already or no node could be had.
    // Importers that fill the map from several threads may call it at once.
    bool Insert(int32_t id, float* data)
    {
        SpinningGuard guard(lock);
        int32_t b = BucketOf(id);
        for (ChannelMapNode* n = buckets[b]; n != nullptr; n = n->next)
            if (n->id == id)
                return false;
        ChannelMapNode* node = pool.NewNode();
        if (node == nullptr)
            return false;
        *node = ChannelMapNode{id, 0, data, buckets[b]};
        buckets[b] = node;
        ++count;
        return true;
    }

    Iterator begin() const { return FirstFrom(0); }
    Iterator end() const { return Iterator(this, buckets.Count(), nullptr); }
    int32_t Count() const { return count; }

    // Frees every node block and empties the buckets; the arrays stay with
    // whoever took them.
    void Clear()
    {
        pool.FreeAll();
        for (int b = 0; b < buckets.Count(); ++b)
            buckets[b] = nullptr;
        reserved = 0;
        freeCount = 0;
        freeHead = nullptr;
        count = 0;
    }

private:
    // A block of nodes handed out front to back.
    struct NodeBlock {
        NodeBlock* next;
        int32_t used;
        ChannelMapNode nodes[kNodesPerBlock];
    };

    // The record's node pool: a chain of blocks and its bookkeeping. Its
    // cursor is not used by the map; the field keeps the layout.
    struct NodePool {
        NodeBlock* first = nullptr;
        NodeBlock* current = nullptr;
        NodeBlock* cursorBlock = nullptr;
        int32_t cursorIndex = 0;
        int32_t count = 0;
        int32_t blockSize = kNodesPerBlock;
        int32_t unused = 0;
        int64_t bytes = 0;
        std::recursive_mutex lock;

        ChannelMapNode* NewNode()
        {
            if (current == nullptr || current->used == blockSize) {
                auto* block = new (std::nothrow) NodeBlock;
                if (block == nullptr)
                    return nullptr;
                block->next = nullptr;
                block->used = 0;
                (current != nullptr ? current->next : first) = block;
                current = block;
                bytes += int64_t(sizeof(NodeBlock));
            }
            ++count;
            return &current->nodes[current->used++];
        }

        void FreeAll()
        {
            for (NodeBlock* block = first; block != nullptr;) {
                NodeBlock* next = block->next;
                delete block;
                block = next;
            }
            first = current = cursorBlock = nullptr;
            cursorIndex = 0;
            count = 0;
            bytes = 0;
        }
    };

    // The map's lock spins this many tries before it sleeps.
    static constexpr int kSpinCount = 2000;

    class SpinningGuard {
    public:
        explicit SpinningGuard(std::recursive_mutex& mutex) : mutex(mutex)
        {
            for (int i = 0; i < kSpinCount; ++i)
                if (mutex.try_lock())
                    return;
            mutex.lock();
        }
        ~SpinningGuard() { mutex.unlock(); }
        SpinningGuard(const SpinningGuard&) = delete;
        SpinningGuard& operator=(const SpinningGuard&) = delete;

    private:
        std::recursive_mutex& mutex;
    };

    int32_t BucketOf(int32_t id) const { return int32_t(uint32_t(id) % uint32_t(buckets.Count())); }

    Iterator FirstFrom(int32_t bucket) const
    {
        for (int32_t b = bucket; b < buckets.Count(); ++b)
            if (buckets[b] != nullptr)
                return Iterator(this, b, buckets[b]);
        return end();
    }

public:
    // Checks, at compile time, the layout the record fixes.
    static constexpr bool LayoutIsFixed();

private:
    uint32_t reserved = 0;
    // The map never erases, so its free list stays empty; free nodes would
    // be linked through their first 8 bytes.
    int32_t freeCount = 0;
    NodePool pool;
    ChannelMapNode* freeHead = nullptr;
    std::recursive_mutex lock;
    iBuffer<ChannelMapNode*> buckets{1000};
    int32_t count = 0;
    [[maybe_unused]] int32_t unused = 0;
};

constexpr bool ChannelMap::LayoutIsFixed()
{
    static_assert(std::is_standard_layout_v<ChannelMap>);
    static_assert(sizeof(std::recursive_mutex) == 40, "a lock of the record is 40 bytes");
    static_assert(sizeof(ChannelMapNode) == 24 && offsetof(ChannelMapNode, data) == 8 &&
                  offsetof(ChannelMapNode, next) == 16);
    static_assert(offsetof(ChannelMap, freeCount) == 4);
    static_assert(offsetof(ChannelMap, pool) == 8 && sizeof(NodePool) == 88);
    static_assert(offsetof(NodePool, current) == 8 && offsetof(NodePool, cursorBlock) == 16 &&
                  offsetof(NodePool, cursorIndex) == 24 && offsetof(NodePool, count) == 28 &&
                  offsetof(NodePool, blockSize) == 32 && offsetof(NodePool, bytes) == 40 &&
                  offsetof(NodePool, lock) == 48);
    static_assert(offsetof(ChannelMap, freeHead) == 96);
    static_assert(offsetof(ChannelMap, lock) == 104);
    static_assert(offsetof(ChannelMap, buckets) == 144 && sizeof(iBuffer<ChannelMapNode*>) == 24);
    static_assert(offsetof(ChannelMap, count) == 168);
    static_assert(sizeof(ChannelMap) == 176);
    return true;
}
static_assert(ChannelMap::LayoutIsFixed());

// One frame handed over by an importer: the grid size, the grid transform
// (object space to cell coordinates, a GlimraUtils::Transform) and the
// channels. The plug-in sets the size to 0 and the transform to the
// identity; the importer fills all three.
struct FrameImportData {
    int32_t nx = 0;
    int32_t ny = 0;
    int32_t nz = 0;
    GlimraUtils::Transform transform{1};
    int32_t unused = 0;
    ChannelMap channels;
};

static_assert(std::is_standard_layout_v<FrameImportData>);
static_assert(offsetof(FrameImportData, ny) == 4 && offsetof(FrameImportData, nz) == 8);
static_assert(offsetof(FrameImportData, transform) == 12 && sizeof(GlimraUtils::Transform) == 48);
static_assert(offsetof(FrameImportData, channels) == 64 && sizeof(FrameImportData) == 240);

// The entries of an importer library, exported by name with C linkage:
// "Initialize" returns nonzero when the library is ready; "ImportFrameF3D"
// and "ImportFrameVDB" read the file at path (UTF-8) into data and return
// nonzero when the frame was imported; flags is 0. Whatever arrays the map
// holds when an import entry returns belong to the plug-in, whatever the
// result.
extern "C" {
using ImporterInitializeEntry = int32_t (*)();
using ImportFrameEntry = int32_t (*)(const char* path, FrameImportData* data, int32_t flags);
}

/*
 * Over-allocates with malloc, rounds up to a 128-byte boundary and keeps the raw pointer just
 * below the result, where AlignedFree reads it back to release the block.
 */
#include "foundation/AlignedAlloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kAlignment = 128;
// Covers the largest shift: 8 bytes for the stored pointer plus at most 127 of rounding, 135 in
// all.
constexpr size_t kSlack = 256;

}  // namespace

// The raw block's address sits in the 8 bytes before the aligned address.
void* AlignedAlloc(size_t n)
{
    if (n > SIZE_MAX - kSlack)
        return nullptr;
    char* raw = static_cast<char*>(std::malloc(n + kSlack));
    if (raw == nullptr)
        return nullptr;
    uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    uintptr_t aligned = (first + kAlignment - 1) & ~uintptr_t(kAlignment - 1);
    char* p = raw + (aligned - reinterpret_cast<uintptr_t>(raw));
    std::memcpy(p - sizeof(void*), &raw, sizeof raw);
    return p;
}

void AlignedFree(void* p)
{
    if (p == nullptr)
        return;
    void* raw;
    std::memcpy(&raw, static_cast<char*>(p) - sizeof(void*), sizeof raw);
    std::free(raw);
}

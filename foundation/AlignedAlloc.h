#pragma once

#include <cstddef>

// Blocks aligned to 128 bytes (two cache lines), for records that threads
// write side by side. Returns null when the memory cannot be had.
void* AlignedAlloc(size_t n);

// Frees a block of AlignedAlloc; null is ignored.
void AlignedFree(void* p);

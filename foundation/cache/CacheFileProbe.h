#pragma once

#include <cstdint>

// Reads just the head of a .ylk file: the channel mask (tag 1), the grid
// transform (tag 2) and the grid size (tag 3), which every writer puts first
// in that order. True when the head is valid and its channel mask holds all
// requiredBits; then, when maxCells is given, it becomes the larger of
// itself and nx * ny * nz. A file that is missing, too short, of another
// magic, of other tags first or of a negative grid size is no match.
bool ProbeCacheFile(const char* path, int32_t requiredBits, int64_t* maxCells = nullptr);

// What the head of a .ylk file holds: the channel mask, the grid transform
// (object space to cells: a 3x3 matrix row by row, then the offset) and
// the grid size.
struct CacheFileHead {
    int32_t mask = 0;
    float transform[12] = {};
    int32_t size[3] = {};
};
// False, as ProbeCacheFile, for a file whose head is missing or not valid.
bool ReadCacheFileHead(const char* path, CacheFileHead& head);

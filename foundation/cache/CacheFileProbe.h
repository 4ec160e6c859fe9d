#pragma once

#include <cstdint>

// Reads just the head of a .ylk file: the channel mask (tag 1), the grid
// transform (tag 2) and the grid size (tag 3), which every writer puts first
// in that order. True when the head is valid and its channel mask holds all
// requiredBits; then, when maxCells is given, it becomes the larger of
// itself and nx * ny * nz. A file that is missing, too short, of another
// magic, of other tags first or of a negative grid size is no match.
bool ProbeCacheFile(const char* path, int32_t requiredBits, int64_t* maxCells = nullptr);

/*
 * Checks a cache file by its first 80 bytes, without reading the channel data behind them.
 * ReadCacheFileHead opens the file, lets ReadHead fill and validate the head, and closes it on
 * either outcome. ProbeCacheFile builds on that, tests the channel mask and keeps a running
 * maximum of the cell count.
 */
#include "foundation/cache/CacheFileProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/FopenUtf8.h"
#include "foundation/cache/CacheFileTags.h"

namespace {

static_assert(sizeof(CacheFileHead::transform) == 48, "the head stores 12 floats of transform");

bool ReadHead(FILE* file, CacheFileHead& head)
{
    char magic[4];
    int32_t first[3];  // tag 1, the mask, tag 2
    int32_t grid[4];   // tag 3, nx, ny, nz
    if (std::fread(magic, 1, sizeof magic, file) != sizeof magic ||
        std::fread(first, 1, sizeof first, file) != sizeof first ||
        std::fread(head.transform, 1, sizeof head.transform, file) != sizeof head.transform ||
        std::fread(grid, 1, sizeof grid, file) != sizeof grid)
        return false;
    if (std::memcmp(magic, CacheFileTag::kMagic, sizeof magic) != 0 || first[0] != CacheFileTag::kChannelMask ||
        first[2] != CacheFileTag::kGridTransform || grid[0] != CacheFileTag::kGrid)
        return false;
    // The mask and size are set only once the magic and tags match, while the transform is already
    // overwritten by then, so a caller must not use head after false.
    head.mask = first[1];
    std::copy(grid + 1, grid + 4, head.size);
    return head.size[0] >= 0 && head.size[1] >= 0 && head.size[2] >= 0;
}

// Saturates, since a damaged head may claim any size.
int64_t CellCount(const int32_t size[3])
{
    int64_t cells = 1;
    for (int axis = 0; axis < 3; ++axis)
        if (__builtin_mul_overflow(cells, int64_t(size[axis]), &cells))
            return INT64_MAX;
    return cells;
}

}  // namespace

bool ReadCacheFileHead(const char* path, CacheFileHead& head)
{
    FILE* file = FopenRegularUtf8(path);
    if (file == nullptr)
        return false;
    const bool valid = ReadHead(file, head);
    std::fclose(file);
    return valid;
}

bool ProbeCacheFile(const char* path, int32_t requiredBits, int64_t* maxCells)
{
    CacheFileHead head;
    // With mask 5, required bits 4 pass and 6 fail, since 5 & 6 is 4.
    if (!ReadCacheFileHead(path, head) || (head.mask & requiredBits) != requiredBits)
        return false;
    // The old value takes part, so the caller must initialise it before the first probe.
    if (maxCells != nullptr)
        *maxCells = std::max(*maxCells, CellCount(head.size));
    return true;
}

#pragma once

#include <cstdint>

#include "foundation/cache/VisualData.h"

// Writes frame as the file prefix_N.ylk of its sequence, N being the frame's
// time divided by ticksPerFrame, with channelBits as its channel mask. When
// the write fails the prefix's folders are created and it is written once
// more. Before writing, the temporary files that killed writers left of this
// sequence (prefix_N.ylk.<pid>.<n>.tmp of a pid that no longer runs) are
// removed. Returns nonzero when written; 0 also for ticksPerFrame not above
// 0. A failure logs its reason and leaves it in errno.
int SaveCacheFrame(const IFluidCore::VisualData& frame, const char* prefix, int32_t channelBits, int ticksPerFrame);

#pragma once

#include "foundation/cache/VisualData.h"

// The frame frameNumber of the .ylk sequence prefix, from a process-wide
// cache of two frames, so two files (two sequences, or two frames of one)
// can be read in turn without loading either again; a third file replaces
// the one of the two loaded earlier. Null when the sequence has no file of
// that frame; a file that cannot be read gives an empty frame. The frame
// stays valid until a later call replaces it. For the host's UI thread only:
// the cache takes no lock.
IFluidCore::VisualData* GetCachedFrame(const char* prefix, int frameNumber);

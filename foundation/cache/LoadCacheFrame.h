#pragma once

#include "foundation/cache/VisualData.h"

// Loads the file of frame number frameNumber of a sequence into frame: the
// .ylk sequence of the prefix pattern first, then a Field3D or OpenVDB
// sequence named by the pattern (KindralEnum::EnumFiles::FindFrame). exact:
// only that frame's file, else the nearest one of a .ylk sequence. The
// foreign formats are tried only when no .ylk file is taken. Returns nonzero
// when loaded; otherwise the frame is empty. A null frame gives 0 at once.
int LoadCacheFrame(int frameNumber, const char* pattern, IFluidCore::VisualData* frame, bool noWait, bool exact);

#pragma once

#include "foundation/Transform.h"
#include "foundation/cache/IKindralisPrtGroup.h"
#include "foundation/iArray.h"

namespace PrtIO {

// Writes a particle group to path (UTF-8) as a PRT file with one channel per
// id of channelIds, in that order, that the group holds and IsWritableChannel
// accepts; other ids leave no trace, an id given twice is stored twice.
// Positions go through tm as points (for the host's export: from grid cells
// into the simulator's object space); every other channel is stored bit for
// bit as the group gives it.
//
// A value the group cannot give is stored as zero bytes and sets
// errorFlags[id] to 1; errorFlags has ParticleChannel::kGroupSlots entries,
// and no entry is ever cleared. Returns 1 when the whole file was written.
// Returns 0, with a log line, for a null path or group, an empty id list, a
// path where something other than a regular file stands, a file that cannot
// be created, or any failure on the way (memory, compression, a write, the
// close). The file is written beside path and renamed onto it once whole and
// on the disk: a failure leaves what stood at path as it was.
int WritePRT(const char* path, IKindralisPrtGroup* group, const iArray<int>& channelIds,
             const GlimraUtils::Transform& tm, int* errorFlags);

}  // namespace PrtIO

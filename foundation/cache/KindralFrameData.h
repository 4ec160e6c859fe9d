#pragma once

#include <cstdint>

#include "foundation/cache/VisualData.h"
#include "foundation/iString.h"

// The frame the simulator and the renderers create: a cache frame that also
// remembers what it holds, so a frame player can tell whether a slot already
// has the frame of a time.
class KindralFrameData : public IFluidCore::VisualData {
public:
    static constexpr int32_t kNothingLoaded = INT32_MIN;  // 0x80000000

    // Empties the slot: nothing loaded, no pattern, no content, no
    // decompressed channels, no blend offsets.
    void Reset();

    int32_t loadedTime = kNothingLoaded;  // host ticks
    iString loadedPattern;                // the path pattern it was loaded from
};

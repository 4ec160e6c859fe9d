#pragma once

#include <cstdint>

namespace GlimraUtils {

// Where the renderer keeps a channel's per-pixel values while it filters
// them; channel callbacks read pixels back through it.
class ChannelValueSource {
public:
    virtual ~ChannelValueSource() = default;
    // Writes the value of pixel index to result.
    virtual void readPixel(int32_t index, void* result) = 0;

    // The filter weight the values of a pixel were accumulated with.
    float accumulatedWeight = 1.0f;
};

}  // namespace GlimraUtils

#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/cache/VisualData.h"

namespace ylktest {

// Channel ids with their values, in the order a frame stores them: a grid
// channel's cells, x fastest, or a particle channel's values, its width per
// particle.
using ChannelList = std::vector<std::pair<int, std::vector<float>>>;

// A group of count particles holding the channels, their values appended to
// the frame's pool. Every group is attached to the pool again: appending may
// have moved it.
inline void AddParticleGroup(IFluidCore::VisualData& frame, const char* name, int32_t count,
                             const ChannelList& channels)
{
    IFluidCore::VisualData::PGroup& group = *frame.particleGroups.AddItem();
    group.frame = &frame;
    group.name = name;
    group.count = count;
    for (const auto& [channel, values] : channels) {
        group.channelOffsets[channel] = frame.particlePool.Count();
        for (float value : values)
            frame.particlePool.Append(value);
    }
    for (int g = 0; g < frame.particleGroups.Count(); ++g)
        frame.particleGroups[g].AttachPool(frame.particlePool.Data());
}

}  // namespace ylktest

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/RayRecords.h"

namespace GlimraUtils {

// What one render thread owns: its index, its recycled contexts, the lane
// contexts of the bunch it traces, and its own ray stamps.
struct ThreadData {
    int32_t threadIndex = 0;
    std::vector<std::unique_ptr<GlimraContext>> contexts;  // every context ever made here
    std::vector<GlimraContext*> freeContexts;
    GlimraContext laneContexts[RayBunch::kLanes];
    int32_t activeLanes = 0;  // lane contexts valid while a bunch is intersected
    uint32_t nextStamp = 1;

    // A stamp no earlier ray of this thread had; never 0.
    uint32_t NewStamp()
    {
        if (nextStamp == 0)
            nextStamp = 1;
        return nextStamp++;
    }
};

}  // namespace GlimraUtils

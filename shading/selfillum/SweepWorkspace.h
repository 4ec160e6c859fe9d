#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Color.h"

class MTCalcSelfIllumMap;

// The chain row counts of one diagonal row of a quadrant, kept until the
// rows further out have been marched and the row's chains can be cleared.
struct ChainCounts {
    int32_t m;
    int32_t o;
};

// What one worker thread owns for the whole pass: the scratch array, the
// lit-depth and walked planes of the six directions, its share of the map
// and the quadrant kernels' stack of diagonal rows. Between sources every
// scratch entry holds the mode's resting value and every plane entry is 0.
struct SweepWorkspace {
    // Sizes every array for the job (throws std::bad_alloc).
    void Allocate(const MTCalcSelfIllumMap& job);

    std::vector<float> scratch;
    std::vector<int32_t> litDepth[6];
    std::vector<int32_t> walked[6];
    std::vector<GlimraUtils::Color> light;
    std::vector<ChainCounts> diagonal;
    int64_t cellsWalked = 0;  // scratch cells the rows of every source have visited
};

// The resting value of a scratch entry: an unset transmittance is 0, an
// unset accumulated opacity -1.
inline float ScratchRestValue(bool colorTableMode) { return colorTableMode ? -1.0f : 0.0f; }

// Spreads the light of one source through the six directions into the
// workspace's map; every working array is back at rest on return.
void PropagateSelfIllumination(const MTCalcSelfIllumMap& job, SweepWorkspace& ws, const GlimraUtils::Color& colour,
                               const int32_t cell[3]);

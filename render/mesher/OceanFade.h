#pragma once

#include <cstdint>

#include "foundation/Transform.h"
#include "foundation/Vector.h"

// The fade of the ocean surface's displacement: full below the ocean level,
// falling to nothing over a band above it, measured in world units along
// the grid's up axis from the grid's origin.
struct OceanFade {
    GlimraUtils::Vector origin{0, 0, 0};
    GlimraUtils::Vector normal{0, 0, 1};  // unit
    float level = -1;                     // below 0: no fade
    float band = 0;
    float inverseBand = 1;

    // The fade of a grid of cellsAlongZ cells whose cell space cellsToWorld
    // takes to the world, at oceanLevelPercent of its height; the band is a
    // fifth of the height.
    void Init(const GlimraUtils::Transform& cellsToWorld, int32_t cellsAlongZ, float oceanLevelPercent);

    // 1 below the level, 0 a band above it, linear between; 1 without a fade.
    float Weight(const GlimraUtils::Vector& world) const;
};

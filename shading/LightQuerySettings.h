#pragma once

#include <cstdint>

// What the renderer side reads of a volume when it asks the scene's lights
// for light at its points and answers the renderer's hit queries. The
// defaults light a volume with the lights as they are, with no secondary
// illumination, custom channel, displacement or per-hit velocity.
struct LightQuerySettings {
    // Non-zero: the light scale is 1 instead of lightMultiplier.
    int32_t unitLightScale = 0;
    float lightMultiplier = 1.0f;
    // Scales the weight of light queries made for indirect rays.
    float secondaryLightFactor = 1.0f;
    // Light samples per query of a light-cache cell.
    float subdivisions = 1.0f;
    bool secondaryIllumination = false;
    float secondaryMultiplier = 1.0f;
    // The custom channel the volume writes, -1 for none.
    int32_t customChannel = -1;
    // The displacement of the liquid surface, in grid cells.
    float surfaceDisplacement = 0.0f;
    // Non-zero: hit velocities come from the cached march record.
    int32_t marchVelocity = 0;
    // Bit 4 admits scattering at hits of rays whose light is suppressed.
    uint8_t channelRequests = 0;
};

#pragma once

#include "foundation/IntPoint.h"
#include "tools/SphereEmitter.h"

// The smoke plume of the solver benchmarks: a grid of this size, fed by a
// hot, smoky sphere without fuel in the scene runner's default place.
constexpr int kPlumeGridSize = 128;

inline SphereEmitter PlumeEmitter(const IntPoint& gridSize)
{
    SphereEmitter emitter;
    emitter.temperature = 1500.0f;
    emitter.radius = 8.0f;
    emitter.fuel = 0.0f;
    emitter.smoke = 1.0f;
    PlaceEmitter(emitter, gridSize);
    return emitter;
}

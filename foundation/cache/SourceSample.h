#pragma once

#include <cstdint>

// What a scene body's sources emit at a point (a surface hit or a cell); also
// the record in which probes return values.
struct SourceSample {
    // flags bits.
    static constexpr uint32_t kValuesPresent = 0x02;
    static constexpr uint32_t kStrengthByCellsPerUnit = 0x04;
    static constexpr uint32_t kSmokeBySpeed = 0x08;
    static constexpr uint32_t kLifeModeMask = 0x30;

    uint32_t flags;
    // Bit n: values[n] is valid. On input the channels wanted, on output those
    // the body delivers.
    uint32_t mask;
    // By GridChannel id; 16 to 26 are used by probes.
    float values[32];
    // Unit surface normal at a hit, grid coordinates; zero for a cell sample.
    float normal[3];
    // Start distance on input to a ray intersection, hit distance on output.
    float distance;
    float strength;
    // Amount of random velocity variation; below 1e-6 none.
    float variation;
    // 0 none, 0x10000 foam, 0x20000 splashes, 0x30000 a named system.
    int32_t particleType;
    float particleValue;
    const char* particleSystemName;
};

#pragma once

#include <cstdint>

namespace GlimraUtils {

// Integer hashing behind every sampling number of a render: a function of
// pixel, sample and path only, so images do not depend on the threads.
inline uint32_t HashMix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

inline uint32_t HashCombine(uint32_t seed, uint32_t value) { return HashMix(seed ^ (value + 0x9e3779b9u + (seed << 6))); }

// A number in [0, 1) from a hash.
inline float HashToUnit(uint32_t h) { return float(h >> 8) * (1.0f / 16777216.0f); }

// The seed of sample s of pixel (x, y) in frame f.
inline uint32_t PixelSampleSeed(int x, int y, int s, int f)
{
    return HashCombine(HashCombine(HashCombine(HashMix(uint32_t(f) + 1u), uint32_t(x)), uint32_t(y)), uint32_t(s));
}

}  // namespace GlimraUtils

#pragma once

#include <cstdint>

// The sections of a .ylk cache file: a 4-byte magic, then tagged sections
// (int32 tag, payload) up to tag 0. All fields are little-endian, without
// alignment or gaps.
namespace CacheFileTag {

constexpr char kMagic[4] = {'Y', 'E', 'L', 'K'};

constexpr int32_t kEnd = 0;
constexpr int32_t kChannelMask = 1;      // int32; bit 31: the frame can resume a simulation
constexpr int32_t kGridTransform = 2;    // 12 floats
constexpr int32_t kGrid = 3;             // int32 nx, ny, nz, W, then W blob words
constexpr int32_t kTime = 4;             // int32 ticks
constexpr int32_t kFrameDuration = 5;    // float seconds
constexpr int32_t kContainerMotion = 6;  // 12 floats; read only, never written
constexpr int32_t kParticles = 7;        // the pool and the groups
constexpr int32_t kSimulationTime = 8;   // float; read only, never written
constexpr int32_t kStep = 9;             // int32 cycle counter, float step
constexpr int32_t kTimes = 10;           // double time, double next frame boundary
constexpr int32_t kMotion = 11;          // three transforms, double last transform update
constexpr int32_t kSolverState = 12;     // int32 L, L bytes of the 392-byte block
constexpr int32_t kLast = kSolverState;  // a tag above, or below kChannelMask, ends the file

// Sub-sections of a group record, after its name, count and offsets.
constexpr int32_t kGroupEnd = 0;
constexpr int32_t kGroupType = 1;    // int32
constexpr int32_t kGroupIds = 2;     // int32 length, the coded id stream
constexpr int32_t kGroupNextId = 3;  // int64

}  // namespace CacheFileTag

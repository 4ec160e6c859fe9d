/*
 * Builds a cache frame in memory and saves it to disk, so that a test has a liquid grid and
 * particles to load. WriteFrame fills the grid, hands the frame to the caller's functor, which
 * adds groups through AddGroup, then attaches the groups to the pool they share and saves.
 * AddGroup records offsets into that pool instead of pointers, so groups can follow one another
 * while the pool still grows.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

// Cache frames with particle groups, written by the tests of the particle
// group and foam plug-ins.
namespace foamframes {

using GlimraUtils::Vector;

struct Particle {
    Vector position;  // cells
    Vector velocity{0, 0, 0};
    float size = 1.0f;
    float age = 0.0f;
    int64_t id = 0;
};

// Which channels a group stores besides its positions.
struct Channels {
    bool velocity = true, size = true, age = true, id = true;
};

inline void AddGroup(IFluidCore::VisualData& frame, const char* name, const std::vector<Particle>& particles,
                     Channels with = Channels())
{
    IFluidCore::VisualData::PGroup& group = *frame.particleGroups.AddItem();
    group.name = name;
    group.count = int(particles.size());
    group.frame = &frame;
    // The offset is the pool's length before the append. Ten particles added to an empty pool put
    // positions at 0, velocities at 30, sizes at 60 and ages at 70.
    const auto add = [&](int channel, auto value) {
        group.channelOffsets[channel] = frame.particlePool.Count();
        for (const Particle& p : particles)
            for (float v : value(p))
                frame.particlePool.Append(v);
    };
    add(ParticleChannel::kPosition, [](const Particle& p) { return std::vector<float>{p.position.x, p.position.y, p.position.z}; });
    if (with.velocity)
        add(ParticleChannel::kVelocity, [](const Particle& p) { return std::vector<float>{p.velocity.x, p.velocity.y, p.velocity.z}; });
    if (with.size)
        add(ParticleChannel::kSize, [](const Particle& p) { return std::vector<float>{p.size}; });
    if (with.age)
        add(ParticleChannel::kAge, [](const Particle& p) { return std::vector<float>{p.age}; });
    // Ids are 64-bit integers, which a float cannot hold exactly past 2^24, so they go through the
    // group's encoder.
    if (with.id) {
        std::vector<int64_t> ids;
        for (const Particle& p : particles)
            ids.push_back(p.id);
        ASSERT_TRUE(group.EncodeIds(ids.data(), group.count));
    }
}

// A frame of size^3 cells whose liquid (channel 1) is 1 below the height
// `fill` (cells) and 0 above, with the groups added by groups.
template <typename Groups>
void WriteFrame(const std::string& prefix, int size, float fill, const GlimraUtils::Transform& gridTransform,
                Groups&& groups)
{
    IFluidCore::VisualData frame;
    const IntPoint grid(size, size, size);
    frame.gridSize = grid;
    frame.time = 0;
    frame.frameDuration = 0.04f;
    frame.gridTransform = gridTransform;
    std::vector<float> liquid(size_t(size) * size * size, 0.0f);
    // With fill 2.5, layers 0, 1 and 2 hold liquid, since 2 < 2.5.
    for (int z = 0; z < size; ++z)
        for (int i = 0; i < size * size; ++i)
            liquid[size_t(z) * size * size + size_t(i)] = float(z) < fill ? 1.0f : 0.0f;
    std::vector<int32_t> blob;
    ylktest::AppendRecord(blob, GridChannel::kTemperature, ylktest::Compressed(liquid, grid));
    ylktest::SetBlob(frame, blob);
    groups(frame);
    // Attaching waits until the functor has appended everything, because a growing pool may move
    // its storage.
    for (int g = 0; g < frame.particleGroups.Count(); ++g)
        frame.particleGroups[g].AttachPool(frame.particlePool.Data());
    // A failure here returns from WriteFrame alone; the calling test runs on.
    ASSERT_TRUE(SaveCacheFrame(frame, prefix.c_str(), int32_t(GridChannel::Bit(GridChannel::kTemperature)), 1000));
}

}  // namespace foamframes

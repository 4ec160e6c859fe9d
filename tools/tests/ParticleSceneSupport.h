#pragma once

// The liquid scene of `make run` cut to its first frames, for the tests of
// the particle groups its frames carry.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/VisualData.h"
#include "tools/tests/SceneRunSupport.h"

namespace scenetest {

// The scene text with frames frames, and extra settings after it.
inline std::string ShortLiquidScene(int frames, const std::string& extra = "")
{
    std::string text = ReadText(LIQUID_SCENE_PATH);
    const std::string all = "\nframes = 48\n";
    const size_t at = text.find(all);
    if (at != std::string::npos)
        text.replace(at, all.size(), "\nframes = " + std::to_string(frames) + "\n");
    return text + extra;
}

// The short scene run with the obstacle mesh it reads beside it.
class LiquidRun : public SceneRun {
public:
    LiquidRun(const std::string& testFile, const std::string& label, int frames, int threads,
              const std::string& extra = "")
        : SceneRun(testFile, label, "liquid", ShortLiquidScene(frames, extra), threads,
                   {fs::path(OBSTACLE_SCENE_PATH).parent_path() / "pillar.obj"})
    {
    }
};

// The group is there and not empty, carries ids, and every particle has a
// finite position and a size above 0.
inline void ExpectParticleGroup(IFluidCore::VisualData& frame, const char* name)
{
    IFluidCore::VisualData::PGroup* group = frame.FindParticleGroup(name);
    ASSERT_NE(group, nullptr);
    ASSERT_GT(group->GetCount(), 0);
    EXPECT_TRUE(group->HasChannel(ParticleChannel::kId));
    for (int i = 0; i < group->GetCount(); ++i) {
        float p[3];
        float size = 0.0f;
        ASSERT_EQ(group->GetChannelValue(i, ParticleChannel::kPosition, p), 1);
        ASSERT_EQ(group->GetChannelValue(i, ParticleChannel::kSize, &size), 1);
        ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << i;
        ASSERT_GT(size, 0.0f) << i;
    }
}

// The short scene of frames frames, extra after it, run on 1, 3 and 8
// threads: the same bytes in every frame, and the last frame holds each of
// groups, not empty.
inline void ExpectSameFramesOnAnyThreadCount(const std::string& testFile, int frames, const std::string& extra,
                                             std::initializer_list<const char*> groups)
{
    const LiquidRun one(testFile, "one", frames, 1, extra);
    ASSERT_EQ(one.run.exitCode, 0) << one.run.out;
    IFluidCore::VisualData last;
    ASSERT_TRUE(last.Load(one.Frame(frames - 1).string().c_str(), true));
    for (const char* group : groups)
        ExpectParticleGroup(last, group);
    for (int threads : {3, 8}) {
        const LiquidRun many(testFile, "many" + std::to_string(threads), frames, threads, extra);
        ASSERT_EQ(many.run.exitCode, 0) << many.run.out;
        ExpectSameFrames(one, many, frames, threads);
    }
}

}  // namespace scenetest

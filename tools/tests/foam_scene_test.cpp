// The liquid scene of `make run` with its foam, run through kindral_sim for
// its first frames: the frames hold the group "Foam" with sizes, finite
// positions and ids, and the bytes are the same on any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/VisualData.h"
#include "tools/tests/SceneRunSupport.h"

namespace {

namespace fs = std::filesystem;
using scenetest::ReadText;

constexpr int kFrames = 16;

std::string ShortScene()
{
    std::string text = ReadText(LIQUID_SCENE_PATH);
    const std::string frames = "\nframes = 48\n";
    const size_t at = text.find(frames);
    if (at != std::string::npos)
        text.replace(at, frames.size(), "\nframes = " + std::to_string(kFrames) + "\n");
    return text;
}

class FoamRun : public scenetest::SceneRun {
public:
    FoamRun(const std::string& label, int threads)
        : SceneRun("foam_scene_test", label, "liquid", ShortScene(), threads,
                   {fs::path(OBSTACLE_SCENE_PATH).parent_path() / "pillar.obj"})
    {
    }
};

TEST(FoamScene, FramesHoldFoamWithSizesAndIds)
{
    const FoamRun run("foam", 3);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Load(run.Frame(kFrames - 1).string().c_str(), true));
    IFluidCore::VisualData::PGroup* group = frame.FindParticleGroup("Foam");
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

TEST(FoamScene, FramesAreTheSameBytesOnAnyThreadCount)
{
    const FoamRun one("one", 1);
    ASSERT_EQ(one.run.exitCode, 0) << one.run.out;
    for (int threads : {3, 8}) {
        const FoamRun many("many" + std::to_string(threads), threads);
        ASSERT_EQ(many.run.exitCode, 0) << many.run.out;
        for (int f = 0; f < kFrames; ++f)
            EXPECT_TRUE(ReadText(one.Frame(f)) == ReadText(many.Frame(f))) << "frame " << f << ", " << threads;
    }
}

}  // namespace

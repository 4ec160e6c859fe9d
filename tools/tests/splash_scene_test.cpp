// The liquid scene of `make run` with its splashes, run through kindral_sim
// for its first frames: the frames hold the group "Splashes" with sizes,
// finite positions and ids; with foam patterns, sticky splashes that split
// and splashes that trade momentum and volume with the liquid, the bytes are
// still the same on any thread count.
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

std::string ShortScene(const std::string& extra)
{
    std::string text = ReadText(LIQUID_SCENE_PATH);
    const std::string frames = "\nframes = 48\n";
    const size_t at = text.find(frames);
    if (at != std::string::npos)
        text.replace(at, frames.size(), "\nframes = " + std::to_string(kFrames) + "\n");
    return text + extra;
}

// Every feature of the two systems that touches more than one particle or
// the grid.
const char* const kEverything = "\nfptrn = 0.5\nspstick = 0.3\nspsplit = 40\naffectlq = 0.5\nsp2foam = 2\n";

class SplashRun : public scenetest::SceneRun {
public:
    SplashRun(const std::string& label, int threads, const std::string& extra = "")
        : SceneRun("splash_scene_test", label, "liquid", ShortScene(extra), threads,
                   {fs::path(OBSTACLE_SCENE_PATH).parent_path() / "pillar.obj"})
    {
    }
};

void ExpectSplashes(const fs::path& path)
{
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Load(path.string().c_str(), true));
    IFluidCore::VisualData::PGroup* group = frame.FindParticleGroup("Splashes");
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
    EXPECT_NE(frame.FindParticleGroup("Foam"), nullptr);
}

TEST(SplashScene, FramesHoldSplashesWithSizesAndIds)
{
    const SplashRun run("splashes", 3);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    ExpectSplashes(run.Frame(kFrames / 2));
    ExpectSplashes(run.Frame(kFrames - 1));
}

TEST(SplashScene, WithEveryFeatureTheFramesAreTheSameBytesOnAnyThreadCount)
{
    const SplashRun one("one", 1, kEverything);
    ASSERT_EQ(one.run.exitCode, 0) << one.run.out;
    ExpectSplashes(one.Frame(kFrames - 1));
    for (int threads : {3, 8}) {
        const SplashRun many("many" + std::to_string(threads), threads, kEverything);
        ASSERT_EQ(many.run.exitCode, 0) << many.run.out;
        for (int f = 0; f < kFrames; ++f)
            EXPECT_TRUE(ReadText(one.Frame(f)) == ReadText(many.Frame(f))) << "frame " << f << ", " << threads;
    }
}

}  // namespace

// The liquid scene of `make run` with its foam, run through kindral_sim for
// its first frames: the frames hold the group "Foam" with sizes, finite
// positions and ids, and the bytes are the same on any thread count.
#include <gtest/gtest.h>

#include <string>

#include "foundation/cache/VisualData.h"
#include "tools/tests/ParticleSceneSupport.h"

namespace {

constexpr int kFrames = 16;

TEST(FoamScene, FramesHoldFoamWithSizesAndIds)
{
    const scenetest::LiquidRun run("foam_scene_test", "foam", kFrames, 3);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Load(run.Frame(kFrames - 1).string().c_str(), true));
    scenetest::ExpectParticleGroup(frame, "Foam");
}

TEST(FoamScene, FramesAreTheSameBytesOnAnyThreadCount)
{
    const scenetest::LiquidRun one("foam_scene_test", "one", kFrames, 1);
    ASSERT_EQ(one.run.exitCode, 0) << one.run.out;
    for (int threads : {3, 8}) {
        const scenetest::LiquidRun many("foam_scene_test", "many" + std::to_string(threads), kFrames, threads);
        ASSERT_EQ(many.run.exitCode, 0) << many.run.out;
        scenetest::ExpectSameFrames(one, many, kFrames, threads);
    }
}

}  // namespace

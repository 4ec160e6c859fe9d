// The liquid scene of `make run` with its foam, run through kindral_sim for
// its first frames: the frames hold the group "Foam", born where the liquid
// traps air, with sizes, finite positions and ids, and the bytes are the same
// on any thread count.
#include <gtest/gtest.h>

#include <string>

#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/VisualData.h"
#include "tools/tests/ParticleSceneSupport.h"

namespace {

// The experiment's surge front (Martin and Moyce: Z = 3 at T = 2.51, with
// T = t sqrt(2 g / a), a = 16 cells = 0.05715 m) passes the pillar's far face
// (x = 48, Z = 3 from the column's wall) at 0.136 s, frame 27.1; the
// converged liquid runs ahead of it.
constexpr int kFramePastThePillar = 28;

// The pillar spans x 42..48; foam the surge traps on it lies within the
// pillar's width of it.
bool ByThePillar(const float p[3])
{
    return p[0] >= 36.0f && p[0] <= 54.0f;
}

// Foam is born where the liquid traps air: the source's falling stream, and
// the surge as it breaks on the pillar. Once the surge has passed the pillar
// the frame holds foam, some of it by the pillar.
TEST(FoamScene, FramesHoldFoamWithSizesAndIds)
{
    const scenetest::LiquidRun run("foam_scene_test", "foam", kFramePastThePillar + 1, 3);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Load(run.Frame(kFramePastThePillar).string().c_str(), true));
    scenetest::ExpectParticleGroup(frame, "Foam");
    IFluidCore::VisualData::PGroup* foam = frame.FindParticleGroup("Foam");
    ASSERT_NE(foam, nullptr);
    int byThePillar = 0;
    for (int i = 0; i < foam->GetCount(); ++i) {
        float p[3];
        ASSERT_EQ(foam->GetChannelValue(i, ParticleChannel::kPosition, p), 1);
        byThePillar += ByThePillar(p) ? 1 : 0;
    }
    EXPECT_GT(byThePillar, 0) << "of " << foam->GetCount();
}

// The scene's own first frames trap no air: the surge does so only on the
// pillar, past frame 16. A second column a cell beside the first traps a
// sheet of air at once, so foam is born across the threads' cells from the
// first step; four frames of 10 ms carry it, in steps that end inside frames.
TEST(FoamScene, FramesAreTheSameBytesOnAnyThreadCount)
{
    scenetest::ExpectSameFramesOnAnyThreadCount("foam_scene_test", 4, "\nfps = 100\nliquid_box = 18 0 1 22 8 33\n",
                                                {"Foam"});
}

}  // namespace

// The liquid scene of `make run` with its splashes, run through kindral_sim
// for its first frames: the frames hold the group "Splashes" with sizes,
// finite positions and ids; with foam patterns, sticky splashes that split
// and splashes that trade momentum and volume with the liquid, the bytes are
// still the same on any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/cache/VisualData.h"
#include "tools/tests/ObstacleSceneChecks.h"
#include "tools/tests/ParticleSceneSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 16;

// Every feature of the two systems that touches more than one particle or
// the grid.
const char* const kEverything = "\nfptrn = 0.5\nspstick = 0.3\nspsplit = 40\naffectlq = 0.5\nsp2foam = 2\n";

class SplashRun : public scenetest::LiquidRun {
public:
    SplashRun(const std::string& label, int threads, const std::string& extra = "")
        : LiquidRun("splash_scene_test", label, kFrames, threads, extra)
    {
    }
};

void ExpectSplashes(const fs::path& path)
{
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Load(path.string().c_str(), true));
    scenetest::ExpectParticleGroup(frame, "Splashes");
    EXPECT_NE(frame.FindParticleGroup("Foam"), nullptr);
}

TEST(SplashScene, FramesHoldSplashesWithSizesAndIds)
{
    const SplashRun run("splashes", 3);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    ExpectSplashes(run.Frame(kFrames / 2));
    ExpectSplashes(run.Frame(kFrames - 1));
}

// Splashes and the foam they turn into from the second frame on: four
// frames of 10 ms, in steps that end inside frames.
TEST(SplashScene, WithEveryFeatureTheFramesAreTheSameBytesOnAnyThreadCount)
{
    scenetest::ExpectSameFramesOnAnyThreadCount("splash_scene_test", 4, std::string(kEverything) + "fps = 100\n",
                                                {"Splashes", "Foam"});
}

// Splashes that take their liquid from the grid and give it back where they
// fall: the grid's liquid and the splashes' together are kept, with the
// source off, over the whole run. A splash of radius r holds 4 r^3 cells of
// liquid times the effect.
TEST(SplashScene, WithEffectOnTheLiquidGridAndSplashesKeepTheVolume)
{
    constexpr int kRun = 48;
    constexpr double kEffect = 1.0;
    const scenetest::LiquidRun run("splash_scene_test", "volume", kRun, 4, "\nsource_percentage = 0\naffectlq = 1\n");
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    double start = 0.0, largestSplashes = 0.0;
    for (int n = 0; n < kRun; ++n) {
        IFluidCore::VisualData frame;
        ASSERT_TRUE(frame.Load(run.Frame(n).string().c_str(), true)) << n;
        double splashes = 0.0;
        if (IFluidCore::VisualData::PGroup* group = frame.FindParticleGroup("Splashes"))
            for (int i = 0; i < group->GetCount(); ++i) {
                float size = 0.0f;
                ASSERT_EQ(group->GetChannelValue(i, ParticleChannel::kSize, &size), 1);
                splashes += 4.0 * kEffect * double(size) * size * size;
            }
        scenetest::LiquidFrame f;
        ASSERT_TRUE(scenetest::LoadLiquid(run.Frame(n), f, false)) << n;
        const double total = obstaclecheck::FluidTotal(f) + splashes;
        if (n == 0)
            start = total;
        largestSplashes = std::max(largestSplashes, splashes);
        EXPECT_NEAR(total, start, 0.005 * start) << "frame " << n << ", splashes " << splashes;
    }
    EXPECT_GT(largestSplashes, 1.0);
}

// The shipped run: no liquid moves faster than twice what a fall from the
// tank's ceiling gives (a jet off the pillar may outrun a fall, not by
// that much). A pressure kept from a step when other cells held the
// liquid once threw it at ten times that.
TEST(SplashScene, TheLiquidIsNeverFasterThanTwiceAFallFromTheCeiling)
{
    constexpr int kRun = 48;
    constexpr double kCell = 0.003571875, kGravity = 9.8;
    const scenetest::LiquidRun run("splash_scene_test", "speed", kRun, 4);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    double fastest = 0.0, bound = 0.0;
    for (int n = 0; n < kRun; ++n) {
        scenetest::LiquidFrame f;
        ASSERT_TRUE(scenetest::LoadLiquid(run.Frame(n), f)) << n;
        bound = 2.0 * std::sqrt(2.0 * kGravity * (f.nz - 2) * kCell) / kCell;
        for (size_t i = 0; i < f.liquid.size(); ++i)
            if (f.liquid[i] > 0.5f)
                fastest = std::max(fastest, std::sqrt(double(f.vx[i]) * f.vx[i] + double(f.vy[i]) * f.vy[i] +
                                                      double(f.vz[i]) * f.vz[i]));
    }
    std::printf("fastest liquid %.0f cells/s, bound %.0f\n", fastest, bound);
    EXPECT_LE(fastest, bound);
}

}  // namespace

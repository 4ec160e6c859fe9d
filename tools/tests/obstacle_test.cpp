// Scenes with bodies run through kindral_sim: the shipped obstacle scene
// (a dam break against a pillar, with a source above), a source filling a
// closed box, the bytes of the frames on any thread count, and the scene
// lines of bodies that are wrong.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/VisualData.h"
#include "foundation/tests/CommandTestSupport.h"
#include "foundation/tests/FreshFolder.h"
#include "tools/tests/ObstacleSceneChecks.h"
#include "tools/tests/SceneRunSupport.h"

namespace {

using scenetest::LoadLiquid;
using scenetest::ReadText;
using Liquid = scenetest::LiquidFrame;
namespace fs = std::filesystem;

// A scene run in a folder of its own, with the shipped pillar beside it.
class BodyRun : public scenetest::SceneRun {
public:
    BodyRun(const std::string& label, const std::string& sceneText, int threads = 4)
        : SceneRun("obstacle_test", label, "bodies", sceneText, threads,
                   {fs::path(OBSTACLE_SCENE_PATH).parent_path() / "pillar.obj"})
    {
    }

    static std::string Obstacle(const std::string& extra = "") { return ReadText(OBSTACLE_SCENE_PATH) + "\n" + extra; }
};

TEST(ObstacleScene, PillarStaysDryInsideAndTheSourcePours)
{
    const BodyRun run("shipped", BodyRun::Obstacle("frames = 120\n"));
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    obstaclecheck::ExpectPillarDryAndSourcePours([&](int n) { return run.Frame(n); });
}

// At one step a frame every frame shows the source's fill at the next step:
// over the pour, as the stream falls into the surge and splashes there, the
// liquid grows by what the source's cells take and no more.
TEST(ObstacleScene, AtAStepAFrameTheLiquidGrowsByWhatTheSourceFills)
{
    const BodyRun run("stepframes", BodyRun::Obstacle("frames = 80\nspflimit0 = 1\nspflimit1 = 1\n"));
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    EXPECT_EQ(obstaclecheck::ExpectGrowthIsWhatTheSourceFills([&](int n) { return run.Frame(n); }, 80), 79);
}

// Without the source the pillar only parts the surge: the liquid is kept as
// well as in the dam break alone over its first 0.3 s.
TEST(ObstacleScene, WithTheSourceOffTheLiquidIsKept)
{
    const BodyRun run("off", BodyRun::Obstacle("source_percentage = 0\nframes = 60\n"));
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    obstaclecheck::ExpectLiquidKept([&](int n) { return run.Frame(n); }, 60);
}

TEST(ObstacleScene, WithTheSourceOffTheLiquidIsKeptOverTwoSeconds)
{
    const BodyRun run("off2", BodyRun::Obstacle("source_percentage = 0\n"));
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    int frames = 0;
    while (fs::exists(run.Frame(frames)))
        ++frames;
    obstaclecheck::ExpectLiquidKept([&](int n) { return run.Frame(n); }, frames);
}

// Every step runs each parallel stage alike, so four frames of 10 ms do, in
// steps that end inside frames, with the source pouring and moving. The
// scene's own surge comes no nearer the pillar than two cells in its first
// 24 frames: a pool against its near face meets it from the start.
TEST(ObstacleScene, FramesAreTheSameBytesOnAnyThreadCount)
{
    constexpr int kFrames = 4;
    const std::string scene = BodyRun::Obstacle("quality = 20\nfps = 100\nframes = " + std::to_string(kFrames) +
                                                "\nbody_velocity = -20 0 0\nliquid_box = 34 0 1 42 8 13\n");
    const BodyRun one("one", scene, 1);
    ASSERT_EQ(one.run.exitCode, 0) << one.run.out;
    for (int threads : {3, 8}) {
        const BodyRun many("many" + std::to_string(threads), scene, threads);
        ASSERT_EQ(many.run.exitCode, 0) << many.run.out;
        scenetest::ExpectSameFrames(one, many, kFrames, threads);
    }
    Liquid first, last;
    ASSERT_TRUE(LoadLiquid(one.Frame(0), first, false));
    ASSERT_TRUE(LoadLiquid(one.Frame(kFrames - 1), last, false));
    EXPECT_GT(obstaclecheck::FluidTotal(last), obstaclecheck::FluidTotal(first) + 8.0) << "the source pours";
    EXPECT_GT(last.L(41, 3, 1), 0.5f) << "no liquid against the pillar";
}

// A source at 100 percent in the middle of a closed box, liquid below it:
// every second the box holds more, while the liquid is below the source.
// At most twelve steps a frame: the pouring stream would otherwise take a
// hundred, and the volume check needs no finer steps.
TEST(SourceBody, FillsAClosedBox)
{
    const BodyRun run("box",
                      "grid = 18 10 66\nwalls = 3 3 3\nfps = 10\nframes = 31\nemitter_radius = 0\n"
                      "cellsz = 0.003571875\nadaptive = 0\nliquid = 1\nadvtype = 2\nuniform_mass = 0\n"
                      "lqvisc = 0\nlqsurft = 0\nliquid_box = 1 1 1 17 9 5\n"
                      "source = pillar.obj\nbody_position = 8.5 4.5 56\nbody_scale = 3 3 3\n"
                      "source_liquid = 1\nsource_percentage = 100\nspflimit1 = 12\n");
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    double previous = -1.0;
    for (int n = 0; n <= 30; n += 10) {
        Liquid f;
        ASSERT_TRUE(LoadLiquid(run.Frame(n), f, false)) << n;
        double total = 0.0;
        for (int z = 1; z < f.nz - 1; ++z)
            for (int y = 1; y < f.ny - 1; ++y)
                for (int x = 1; x < f.nx - 1; ++x)
                    total += f.L(x, y, z);
        std::printf("second %d: %.1f cells of liquid\n", n / 10, total);
        EXPECT_GT(total, previous) << "second " << n / 10;
        previous = total;
    }
}

TEST(BodyLines, WrongLinesAreErrorsNamingTheLine)
{
    struct Case {
        std::string obj;    // written as pillar.obj when not empty
        std::string lines;  // after the first line, "grid = 8 8 8"
        std::string error;
    };
    const std::string nanObj = "v 0 0 0\nv 1 0 0\nv 0 nan 0\nf 1 2 3\n";
    const fs::path folder = testsupport::FreshFolder("obstacle_test_lines");
    const Case cases[] = {
        {"", "obstacle = missing.obj\n", ":2: "},
        {"v 0 0 0\nv 1 0 0\n", "obstacle = pillar.obj\n", ":2: "},
        {nanObj, "source = pillar.obj\n", ":2: "},
        {"v 0 0 0\nv 1 0 0\nv 0 1e38 0\nf 1 2 3\n", "obstacle = pillar.obj\n",
         ":2: " + (folder / "pillar.obj").string() + ": line 3: coordinate 1e38 lies beyond 1e+12"},
        {"v 0 0 0\nv 1 1 1\nv 2 2 2\nf 1 2 3\n", "source = pillar.obj\n",
         ":2: " + (folder / "pillar.obj").string() + ": every face has zero area"},
        {"", "body_position = 1 2 3\n", ":2: \"body_position\" before any \"obstacle\" or \"source\" line"},
        {"", "obstacle = pillar.obj\nbody_scale = 0\n", ":3: bad value \"0\" for \"body_scale\""},
        {"", "obstacle = pillar.obj\nbody_voxels = 7\n", ":3: bad value"},
        {"", "source = pillar.obj\nsource_liquid = 2\n", ":3: bad value"},
        {"", "source = pillar.obj\nsource_particles = sparks\n", ":3: bad value"},
        {"", "obstacle = pillar.obj\nbody_position = 1 nan 3\n", ":3: bad value"},
    };
    for (const Case& c : cases) {
        fs::create_directories(folder);
        if (!c.obj.empty())
            std::ofstream(folder / "pillar.obj") << c.obj;
        else
            fs::copy_file(fs::path(OBSTACLE_SCENE_PATH).parent_path() / "pillar.obj", folder / "pillar.obj",
                          fs::copy_options::overwrite_existing);
        std::ofstream(folder / "bad.scene") << "grid = 8 8 8\n" + c.lines;
        const commandtest::CommandRun run = commandtest::RunCommand(
            std::string(KINDRAL_SIM_PATH) + " --scene " + (folder / "bad.scene").string() + " --out " +
            (folder / "out").string() + " --frames 1 2>&1");
        EXPECT_EQ(run.exitCode, 1) << c.lines;
        EXPECT_NE(run.out.find("bad.scene" + c.error), std::string::npos) << c.lines << run.out;
        fs::remove_all(folder);
    }
}

TEST(BodyLines, BodyOutsideTheGridIsAWarningAndTheRunGoesOn)
{
    const BodyRun run("outside", "grid = 8 8 8\nframes = 2\nobstacle = pillar.obj\nbody_position = 100 4 4\n");
    EXPECT_EQ(run.run.exitCode, 0) << run.run.out;
    EXPECT_NE(run.run.out.find("warning: the obstacle of line 3 (pillar.obj) lies wholly outside the 8 x 8 x 8 grid"),
              std::string::npos)
        << run.run.out;
    EXPECT_TRUE(fs::exists(run.Frame(1)));
}

}  // namespace

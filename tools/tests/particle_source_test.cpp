// A source that births geometry particles, run through kindral_sim: the
// frames hold the group "Particles of NAME" inside the grid, ylk_info lists
// it, and the bytes are the same on any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/VisualData.h"
#include "foundation/tests/CommandTestSupport.h"
#include "tools/tests/SceneRunSupport.h"

namespace {

namespace fs = std::filesystem;
using scenetest::ReadText;

// Frames count from 0, so frames = 8 makes Frame(7) the last one; both tests below rely on that
// count.
const char* const kScene =
    "grid = 24 24 32\nfps = 24\nframes = 8\nemitter_radius = 0\nwalls = 3 4 3\nquality = 20\n"
    "source = pillar.obj\nbody_name = pillar\nbody_position = 12 12 6\nbody_scale = 4 4 4\n"
    "source_temperature = 1500\nsource_strength = 1\nsource_particles = named\nsource_birth_rate = 1\n";

class ParticleRun : public scenetest::SceneRun {
public:
    // The scene names pillar.obj without a folder, so the mesh is handed over from the folder of
    // the obstacle scene.
    ParticleRun(const std::string& label, int threads)
        : SceneRun("particle_source_test", label, "prt", kScene, threads,
                   {fs::path(OBSTACLE_SCENE_PATH).parent_path() / "pillar.obj"})
    {
    }
};

TEST(ParticleSource, FramesHoldTheNamedGroupInsideTheGrid)
{
    const ParticleRun run("inside", 3);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Load(run.Frame(7).string().c_str(), true));
    // The group's name is "Particles of " followed by the scene's body_name.
    IFluidCore::VisualData::PGroup* group = frame.FindParticleGroup("Particles of pillar");
    ASSERT_NE(group, nullptr);
    ASSERT_GT(group->GetCount(), 50);
    EXPECT_FALSE(group->HasChannel(ParticleChannel::kId));  // geometry systems keep mask 0
    const float n[3] = {float(frame.gridSize.x), float(frame.gridSize.y), float(frame.gridSize.z)};
    int risen = 0;
    for (int i = 0; i < group->GetCount(); ++i) {
        float p[3];
        ASSERT_EQ(group->GetChannelValue(i, ParticleChannel::kPosition, p), 1);
        // Positions are in cells, so the bounds are 24, 24 and 32, both ends allowed. A NaN fails
        // the comparison too.
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(p[k] >= 0.0f && p[k] <= n[k]) << i << " " << k << " " << p[k];
        // The body is placed at z = 6; a particle at z = 9.5 counts as risen, one at exactly 9
        // does not.
        risen += p[2] > 9.0f ? 1 : 0;
    }
    // The source's heat rises: the flow carries particles above it.
    EXPECT_GT(risen, 0);

    const commandtest::CommandRun info =
        commandtest::RunCommand(std::string(YLK_INFO_PATH) + " " + run.Frame(7).string() + " 2>&1");
    ASSERT_EQ(info.exitCode, 0) << info.out;
    // The text stops after the first channel id, 0 for the position, so name, count and first
    // channel are pinned while later channels stay open.
    EXPECT_NE(info.out.find("{\"name\":\"Particles of pillar\",\"count\":" + std::to_string(group->GetCount()) +
                            ",\"channels\":[0"),
              std::string::npos)
        << info.out;
}

TEST(ParticleSource, FramesAreTheSameBytesOnAnyThreadCount)
{
    const ParticleRun one("one", 1);
    ASSERT_EQ(one.run.exitCode, 0) << one.run.out;
    // The run on one thread is the reference; the thread count in the label, as in "many3", tells
    // the runs apart.
    for (int threads : {3, 8}) {
        const ParticleRun many("many" + std::to_string(threads), threads);
        ASSERT_EQ(many.run.exitCode, 0) << many.run.out;
        // Comparing inside EXPECT_TRUE keeps the frames' binary contents out of a failure message,
        // and each differing frame is still reported.
        for (int f = 0; f < 8; ++f)
            EXPECT_TRUE(ReadText(one.Frame(f)) == ReadText(many.Frame(f))) << "frame " << f << ", " << threads;
    }
}

}  // namespace

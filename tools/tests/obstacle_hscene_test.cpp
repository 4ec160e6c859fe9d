// scenes/obstacle.hscene is the obstacle scene as a host scene: run by the
// headless host with the plug-ins, its frames are checked by the obstacle
// scene's physics checks, as kindral_sim's are.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "foundation/FolderLock.h"
#include "foundation/tests/CommandTestSupport.h"
#include "foundation/tests/FreshFolder.h"
#include "tools/tests/ObstacleSceneChecks.h"
#include "tools/tests/SceneRunSupport.h"

namespace {

namespace fs = std::filesystem;

// The shipped host scene run in a folder of its own, with the pillar beside
// it, stopping at stopFrame, with extra actions before its Start.
class HostSceneRun {
public:
    // With framesHeld, this process holds the frames' folder through the
    // run; with a termAtFrame, the host gets SIGTERM once that frame is
    // written, and the output ends with "exit=" and its exit code.
    HostSceneRun(const std::string& label, int stopFrame, const std::string& extra = "", bool framesHeld = false,
                 int termAtFrame = -1)
        : folder(testsupport::FreshFolder("obstacle_hscene_test_" + label))
    {
        fs::create_directories(folder / "out");
        fs::copy_file(fs::path(OBSTACLE_HSCENE_PATH).parent_path() / "pillar.obj", folder / "pillar.obj",
                      fs::copy_options::overwrite_existing);
        std::string text = scenetest::ReadText(OBSTACLE_HSCENE_PATH);
        edited = Replace(text, "set Kindralis.stopframe 399\n",
                         "set Kindralis.stopframe " + std::to_string(stopFrame) + "\nset Kindralis.simoutput " +
                             (folder / "out" / "obstacle").string() + "\n") &&
                 Replace(text, "\nedit Kindralis\n", "\n" + extra + "edit Kindralis\n");
        const fs::path scene = folder / "obstacle.hscene";
        std::ofstream(scene) << text;
        std::optional<FolderLock> lock;
        if (framesHeld)
            lock.emplace((folder / "out").string(), "this test");
        const std::string host = "XDG_DOCUMENTS_DIR=" + folder.string() + " " + HEADLESS_HOST_PATH +
                                 " --quiet --plugin " + KINDRAL2_LIBRARY + " --plugin " + KINDRAL_TOOLS_LIBRARY + " " +
                                 scene.string() + " 2>&1";
        if (termAtFrame < 0)
            run = commandtest::RunCommand(host);
        else
            run = commandtest::RunCommand(host + " & p=$!; for i in $(seq 6000); do [ -e " +
                                          Frame(termAtFrame).string() +
                                          " ] && break; sleep 0.05; done; kill -TERM $p; wait $p; echo exit=$?");
    }
    ~HostSceneRun() { fs::remove_all(folder); }
    HostSceneRun(const HostSceneRun&) = delete;
    HostSceneRun& operator=(const HostSceneRun&) = delete;

    fs::path Frame(int n) const { return folder / "out" / ("obstacle_" + std::to_string(n) + ".ylk"); }

    fs::path folder;
    bool edited = false;
    commandtest::CommandRun run;

private:
    static bool Replace(std::string& text, const std::string& from, const std::string& to)
    {
        const size_t at = text.find(from);
        if (at == std::string::npos)
            return false;
        text.replace(at, from.size(), to);
        return true;
    }
};

TEST(ObstacleHostScene, PillarStaysDryInside)
{
    const HostSceneRun run("shipped", 119);
    ASSERT_TRUE(run.edited);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    obstaclecheck::ExpectPillarDry([&](int n) { return run.Frame(n); });
}

TEST(ObstacleHostScene, TheSourcePours)
{
    const HostSceneRun run("pours", 119);
    ASSERT_TRUE(run.edited);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    obstaclecheck::ExpectSourcePours([&](int n) { return run.Frame(n); });
}

TEST(ObstacleHostScene, WithTheSourceOffTheLiquidIsKept)
{
    const HostSceneRun run("off", 59, "set \"Source of Spout.discharge\" 0\n");
    ASSERT_TRUE(run.edited);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    obstaclecheck::ExpectLiquidKept([&](int n) { return run.Frame(n); }, 60);
}

// A scene with mesh bodies saved and opened again is the same scene: it
// runs to the same frames, byte for byte.
TEST(ObstacleHostScene, SavedAndOpenedItRunsToTheSameFrames)
{
    const HostSceneRun straight("straight", 9);
    const HostSceneRun reopened("reopened", 9, "save obstacle.saved\nreset\nexpect nodes 0\nopen obstacle.saved\n");
    ASSERT_TRUE(straight.edited && reopened.edited);
    ASSERT_EQ(straight.run.exitCode, 0) << straight.run.out;
    ASSERT_EQ(reopened.run.exitCode, 0) << reopened.run.out;
    EXPECT_TRUE(fs::is_regular_file(reopened.folder / "obstacle.saved"));
    for (int n = 0; n <= 9; ++n) {
        ASSERT_TRUE(fs::exists(straight.Frame(n))) << n;
        EXPECT_TRUE(scenetest::ReadText(straight.Frame(n)) == scenetest::ReadText(reopened.Frame(n))) << "frame " << n;
    }
}

// Two runs into one frames folder would write one sequence at once: the
// second is refused before it writes a frame.
TEST(ObstacleHostScene, ARunIntoAFolderAnotherRunWritesIsRefused)
{
    const HostSceneRun run("held", 2, "", true);
    ASSERT_TRUE(run.edited);
    const std::string log = scenetest::ReadText(run.folder / "Kindralis" / "kindral_maxver17.log");
    EXPECT_NE(log.find("Message: Cannot write the frames into " + (run.folder / "out").string() +
                       ": another simulation is writing into it.\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(run.Frame(0)));
}

// SIGTERM ends the host's run as Stop does: the frames written stay, whole,
// and nothing half-written is left beside them.
TEST(ObstacleHostScene, TerminationKeepsTheFramesWritten)
{
    const HostSceneRun run("term", 100000, "", false, 2);
    ASSERT_TRUE(run.edited);
    EXPECT_NE(run.run.out.find("headless_host: terminated; the frames written are kept\nexit=143\n"),
              std::string::npos)
        << run.run.out;
    const scenetest::KeptFrames kept = scenetest::FramesKeptIn(run.folder / "out");
    EXPECT_TRUE(kept.temporaries.empty()) << kept.temporaries.front();
    EXPECT_TRUE(kept.broken.empty()) << kept.broken.front();
    EXPECT_GE(kept.whole, 3);
    EXPECT_LT(kept.whole, 100000);
}

}  // namespace

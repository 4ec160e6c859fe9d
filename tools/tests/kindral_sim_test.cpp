#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "foundation/cache/VisualData.h"
#include "foundation/tests/CommandTestSupport.h"
#include "foundation/tests/FreshFolder.h"
#include "tools/tests/SceneRunSupport.h"

namespace {

using commandtest::CommandRun;

// shell: commands that set up the shell the program runs in.
CommandRun RunSim(const std::string& arguments, const std::string& shell = "")
{
    return commandtest::RunCommand(shell + std::string(KINDRAL_SIM_PATH) + " " + arguments + " 2>&1");
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KindralSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testsupport::FreshFolder(std::string("kindral_sim_test_") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string WriteScene(const std::string& text)
    {
        const std::filesystem::path path = folder / "tiny.scene";
        std::ofstream(path) << text;
        return path.string();
    }

    // 16^3 cells, 3 frames, an emitter of smoke and fuel low in the middle,
    // so that every frame, the first too, holds smoke.
    std::string TinyScene()
    {
        return WriteScene(
            "# a small fire\n"
            "grid = 16 16 16\n"
            "frames = 3\n"
            "cellsz = 0.1\n"
            "adaptive = 0\n"
            "extgrav = 0 0 -9.8\n"
            "emitter_center = 8 8 4   # cells\n"
            "emitter_radius = 3\n"
            "emitter_fuel = 1\n"
            "emitter_smoke = 1\n");
    }

    CommandRun Run(const std::string& scene, const std::string& out, int threads)
    {
        return RunSim("--scene " + scene + " --out " + (folder / out).string() + " --threads " +
                      std::to_string(threads));
    }

    std::filesystem::path folder;
};

struct Range {
    float low = INFINITY, high = -INFINITY;
    bool finite = true;
};

Range RangeOf(const float* values, int n)
{
    Range r;
    for (int i = 0; i < n; ++i) {
        r.finite = r.finite && std::isfinite(values[i]);
        r.low = std::min(r.low, values[i]);
        r.high = std::max(r.high, values[i]);
    }
    return r;
}

TEST_F(KindralSimTest, WritesFramesThatLoadWithSmokeAndHeat)
{
    const CommandRun run = Run(TinyScene(), "frames", 2);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("frames 3"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cache "), std::string::npos) << run.out;
    for (int n = 0; n < 3; ++n) {
        const std::filesystem::path path = folder / "frames" / ("tiny_" + std::to_string(n) + ".ylk");
        IFluidCore::VisualData frame;
        ASSERT_TRUE(frame.Load(path.string().c_str(), true)) << path;
        EXPECT_EQ(frame.gridSize.x, 16);
        EXPECT_EQ(frame.gridSize.z, 16);
        const float* smoke = frame.GetChannel(GridChannel::kSmoke);
        const float* heat = frame.GetChannel(GridChannel::kTemperature);
        ASSERT_NE(smoke, nullptr) << path;
        ASSERT_NE(heat, nullptr) << path;
        const Range s = RangeOf(smoke, frame.CellCount());
        const Range t = RangeOf(heat, frame.CellCount());
        EXPECT_TRUE(s.finite && t.finite) << path;
        EXPECT_GT(s.high, 0.5f) << path;
        EXPECT_GE(s.low, 0.0f) << path;
        EXPECT_GT(t.high, 600.0f) << path;
        EXPECT_LT(t.low, t.high) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "frames" / "tiny_3.ylk"));
}

TEST_F(KindralSimTest, BadSceneLinesNameTheLine)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"grid = 16 16 16\ncellsz = fast\n", ":2: bad value \"fast\" for \"cellsz\""},
        {"\n# nothing\nbogus = 1\n", ":3: unknown name \"bogus\""},
        {"grid = 16 16\n", ":1: bad value"},
        {"frames 3\n", ":1: expected name = value"},
        {"extgrav = 0 0\n", ":1: bad value"},
        {"vorticity = nan\n", ":1: bad value"},
        // Finite as a double, but not as the float the solver keeps.
        {"grid = 16 16 16\nvorticity = 1e300\n", ":2: bad value \"1e300\" for \"vorticity\""},
        {"cellsz = 1e-50\n", ":1: bad value \"1e-50\" for \"cellsz\""},
        {"timescale = 1e39\n", ":1: bad value"},
        {"extgrav = 0 0 1e39\n", ":1: bad value"},
        // Out of the setting's own range.
        {"smdiss = 2\n", ":1: bad value \"2\" for \"smdiss\" (from 0 to 1)"},
        {"spflimit0 = 1e7\n", ":1: bad value \"1e7\" for \"spflimit0\""},
        {"spflimit1 = -1\n", ":1: bad value"},
        {"lqsharpness = 2\n", ":1: bad value \"2\" for \"lqsharpness\" (from 0 to 1)"},
        {"lqsharpness = -0.5\n", ":1: bad value"},
        {"cellsz = 0\n", ":1: bad value"},
        {"lqvisc = 1e30\n", ":1: bad value \"1e30\" for \"lqvisc\" (from 0 to 1)"},
        // The simulator's own names of the grid's sides: the bounds of "grid".
        {"xc = 2000\nyc = 2000\nzc = 2000\n", ":3: bad value \"2000\" for \"zc\""},
        {"xc = 0\n", ":1: bad value \"0\" for \"xc\""},
        // Values whose conversion to an int would be undefined.
        {"lqsteps = 1e20\n", ":1: bad value \"1e20\" for \"lqsteps\""},
        {"advtype = -1e30\n", ":1: bad value"},
        {"emitter_center = 1e10 1e10 1e10\n", ":1: bad value"},
        // Finite, but the step overflows to NaN.
        {"vorticity = 1e30\n", ":1: bad value \"1e30\" for \"vorticity\" (from -100 to 100)"},
        {"extgrav = 1e30 0 0\n", ":1: bad value \"1e30 0 0\" for \"extgrav\" (each from -1000 to 1000)"},
    };
    for (const Case& c : cases) {
        const CommandRun run = Run(WriteScene(c.text), "bad", 1);
        EXPECT_NE(run.exitCode, 0) << c.text;
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.text << " gave: " << run.out;
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
    }
}

TEST_F(KindralSimTest, FramesAreTheSameBytesForAnyThreadCount)
{
    const std::string scene = TinyScene();
    const CommandRun one = Run(scene, "one", 1);
    const CommandRun three = Run(scene, "three", 3);
    ASSERT_EQ(one.exitCode, 0) << one.out;
    ASSERT_EQ(three.exitCode, 0) << three.out;
    for (int n = 0; n < 3; ++n) {
        const std::string name = "tiny_" + std::to_string(n) + ".ylk";
        const std::string a = ReadBytes(folder / "one" / name);
        ASSERT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == ReadBytes(folder / "three" / name)) << name << " differs";
    }
}

// With the wavelet output every frame carries the band of the flow's
// energy beside the texture coordinates, the same bytes on any thread count.
TEST_F(KindralSimTest, TheWaveletOutputStoresTheBandInEveryFrame)
{
    const std::string scene = TinyScene();
    std::ofstream(scene, std::ios::app) << "keep wavelet = 1\n";
    const CommandRun one = Run(scene, "one", 1);
    const CommandRun four = Run(scene, "four", 4);
    ASSERT_EQ(one.exitCode, 0) << one.out;
    ASSERT_EQ(four.exitCode, 0) << four.out;
    for (int n = 0; n < 3; ++n) {
        const std::string name = "tiny_" + std::to_string(n) + ".ylk";
        IFluidCore::VisualData frame;
        ASSERT_TRUE(frame.Load((folder / "one" / name).string().c_str(), true)) << name;
        for (int id : {GridChannel::kRed, GridChannel::kGreen, GridChannel::kBlue, GridChannel::kWavelet})
            ASSERT_TRUE(frame.HasChannel(id)) << name << " channel " << id;
        const Range band = RangeOf(frame.GetChannel(GridChannel::kWavelet), frame.CellCount());
        EXPECT_TRUE(band.finite) << name;
        EXPECT_GE(band.low, 0.0f) << name;
        if (n > 0) {
            EXPECT_GT(band.high, 0.0f) << name << ": the fire moves";
        }
        EXPECT_TRUE(ReadBytes(folder / "one" / name) == ReadBytes(folder / "four" / name)) << name << " differs";
    }
}

// The shell caps the size of every file it lets the run write (SIGXFSZ
// ignored, so writes fail with EFBIG instead of killing it).
// The file size limit stands for a full disk: the write fails with the
// system's reason, which the terminal gets; no question is left open.
TEST_F(KindralSimTest, AFrameThatCannotBeWrittenSaysWhy)
{
    const std::string out = (folder / "full").string();
    const CommandRun run =
        RunSim("--scene " + TinyScene() + " --out " + out + " --threads 1", "trap '' XFSZ; ulimit -f 1; ");
    EXPECT_NE(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("kindral_sim: Can't write the simulation result!"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kindral_sim: cannot write " + out + "/tiny_0.ylk: File too large\n"), std::string::npos)
        << run.out;
    // Foam on asks whether to make its shader; the terminal shows the answer
    // taken, never a bare question.
    const std::string foamy = WriteScene(ReadBytes(TinyScene()) + "foam = 1\n");
    const CommandRun foam =
        RunSim("--scene " + foamy + " --out " + out + " --threads 1", "trap '' XFSZ; ulimit -f 1; ");
    EXPECT_NE(foam.exitCode, 0) << foam.out;
    EXPECT_NE(foam.out.find("kindral_sim: cannot write "), std::string::npos) << foam.out;
    EXPECT_EQ(foam.out.find("Would you like to create a shader for you?\n"), std::string::npos) << foam.out;
}

// Lines and files of any size, and bytes of any kind, get a short message
// that quotes only a little of them, escaped; a byte-order mark is no error.
TEST_F(KindralSimTest, SceneTextIsBoundedAndQuotedSafely)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"grid = 16 16 16\nvorticity = " + std::string(5000, '7') + "\n", ":2: line longer than 4096 bytes"},
        {"vorticity = " + std::string(1000, 'x') + "\n",
         ":1: bad value \"" + std::string(40, 'x') + "...\" for \"vorticity\""},
        {"vorticity = a\x01\"\xff\n", ":1: bad value \"a\\x01\\\"\\xff\" for \"vorticity\""},
        {"\xEF\xBB\xBFgrid = 16 16 16\nbogus = 1\n", ":2: unknown name \"bogus\""},
        {std::string("grid = 16 16 16\nfra\0mes = 3\n", 29), ":2: NUL byte"},
        {std::string(2 << 20, '#'), "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        const CommandRun run = Run(WriteScene(c.text), "bad", 1);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.expected << " gave: " << run.out;
        EXPECT_LT(run.out.size(), 300u) << run.out;
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
    }
}

// A device or a FIFO is no scene: /dev/zero never ends, and a FIFO without a
// writer would block the run for ever.
TEST_F(KindralSimTest, OnlyRegularFilesAreReadAsScenes)
{
    const std::string fifo = (folder / "pipe.scene").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), fifo, folder.string()}) {
        const CommandRun run = Run(path, "bad", 1);
        EXPECT_NE(run.exitCode, 0) << path;
        EXPECT_NE(run.out.find(path + ": not a regular file"), std::string::npos) << run.out;
    }
}

// A grid the memory cannot hold: the simulator's message and the log's
// reason reach the terminal.
TEST_F(KindralSimTest, AGridThatDoesNotFitSaysWhyOnTheTerminal)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not run under an address-space limit";
#endif
    const CommandRun run = RunSim("--scene " + WriteScene("grid = 1024 1024 512\n") + " --out " +
                                      (folder / "big").string() + " --threads 1",
                                  "ulimit -v 1000000; ");
    EXPECT_EQ(run.exitCode, 1);
    // The reason alone: the host's guess at memory does not precede it.
    EXPECT_EQ(run.out.find("kindral_sim: the solver could not be set up: the grid of 1024 x 1024 x 512 cells needs "), 0)
        << run.out;
    EXPECT_NE(run.out.find(" MB are available (see "), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
}

// A birth rate far past any use: the step's births do not fit in the memory,
// the run ends at once with the frames written and says what they need.
TEST_F(KindralSimTest, BirthsThatDoNotFitEndTheRunSayingWhy)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not run under an address-space limit";
#endif
    const std::string pillar = (std::filesystem::path(OBSTACLE_SCENE_PATH).parent_path() / "pillar.obj").string();
    const std::string scene = WriteScene("grid = 8 8 8\nframes = 2\nemitter_radius = 0\nsource = " + pillar +
                                         "\nbody_position = 4 4 2\nbody_scale = 2 2 2\nsource_temperature = 1500\n"
                                         "source_particles = named\nsource_birth_rate = 1e9\n");
    const CommandRun run =
        RunSim("--scene " + scene + " --out " + (folder / "births").string() + " --threads 1", "ulimit -v 1000000; ");
    EXPECT_EQ(run.exitCode, 1) << run.out;
    const std::string head = "\nkindral_sim: the simulation stopped after 1 frames: a step of ";
    const size_t at = run.out.find(head);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string line = run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(" particle births into \"Particles of source of line 4\" needs "), std::string::npos) << line;
    EXPECT_NE(line.find(" MB are available (see "), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "births" / "tiny_0.ylk"));
}

TEST_F(KindralSimTest, AnEmitterWhollyOutsideTheGridIsAWarning)
{
    const std::string scene = WriteScene("grid = 16 16 16\nframes = 1\nemitter_center = 100 8 8\nemitter_radius = 3\n");
    const CommandRun run = Run(scene, "outside", 1);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("warning: the emitter at 100 8 8, radius 3, lies wholly outside the 16 x 16 x 16 grid"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Run(TinyScene(), "inside", 1).out.find("warning"), std::string::npos);
}

// A shorter run after a longer one leaves none of the older frames behind.
TEST_F(KindralSimTest, ANewRunRemovesTheOldFramesOfItsPrefix)
{
    const std::string scene = TinyScene();
    ASSERT_EQ(Run(scene, "again", 1).exitCode, 0);
    const std::filesystem::path other = folder / "again" / "other_5.ylk";
    std::ofstream(other) << "kept";
    const CommandRun second = RunSim("--scene " + scene + " --out " + (folder / "again").string() + " --frames 1");
    ASSERT_EQ(second.exitCode, 0) << second.out;
    EXPECT_NE(second.out.find("removed 3 frames of an earlier run"), std::string::npos) << second.out;
    EXPECT_TRUE(std::filesystem::exists(folder / "again" / "tiny_0.ylk"));
    EXPECT_FALSE(std::filesystem::exists(folder / "again" / "tiny_1.ylk"));
    EXPECT_FALSE(std::filesystem::exists(folder / "again" / "tiny_2.ylk"));
    EXPECT_TRUE(std::filesystem::exists(other)) << "another prefix's files stay";
}

// The test holds the folder's lock as a running kindral_sim does.
TEST_F(KindralSimTest, ASecondRunIntoTheSameFolderRefuses)
{
    const std::filesystem::path out = folder / "busy";
    std::filesystem::create_directories(out);
    std::ofstream(out / "tiny_0.ylk") << "a running run's frame";
    const int fd = open(out.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const CommandRun run = Run(TinyScene(), "busy", 1);
    close(fd);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("cannot run into " + out.string() + ": another kindral_sim run is writing into it"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(ReadBytes(out / "tiny_0.ylk"), "a running run's frame");
}

// SIGTERM and SIGHUP end a run as Ctrl-C does: the frames written are kept
// and load, no temporary file stays, the summary is printed, and the exit
// status is 128 + the signal.
TEST_F(KindralSimTest, TerminationAndHangUpKeepEveryFrame)
{
    const std::string scene = WriteScene("grid = 16 16 16\nframes = 100000\nemitter_center = 8 8 4\n");
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        const std::filesystem::path out = folder / ("signal" + std::to_string(signal));
        const std::string log = (folder / "run.txt").string();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            execl(KINDRAL_SIM_PATH, KINDRAL_SIM_PATH, "--scene", scene.c_str(), "--out", out.c_str(), "--threads",
                  "2", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int wait = 0; wait < 600 && !std::filesystem::exists(out / "tiny_2.ylk"); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string text = ReadBytes(log);
        ASSERT_TRUE(WIFEXITED(status)) << text;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << text;
        EXPECT_NE(text.find("mean time per step by stage"), std::string::npos) << text;
        EXPECT_NE(text.find("frames written are kept"), std::string::npos) << text;
        const scenetest::KeptFrames kept = scenetest::FramesKeptIn(out);
        EXPECT_TRUE(kept.temporaries.empty()) << kept.temporaries.front();
        EXPECT_TRUE(kept.broken.empty()) << kept.broken.front();
        EXPECT_GE(kept.whole, 3);
    }
}

// A reader of the progress that went away must not turn a good run into a
// death by SIGPIPE (exit 141).
TEST_F(KindralSimTest, AClosedPipeDoesNotFailAGoodRun)
{
    const std::string status = (folder / "status").string();
    const std::string command = "(" + std::string(KINDRAL_SIM_PATH) + " --scene " + TinyScene() + " --out " +
                                (folder / "piped").string() + " --threads 1 2>&1; echo $? > " + status + ") | true";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadBytes(status), "0\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "piped" / "tiny_2.ylk"));
}

// Smoke's total and the height of its centroid in cells.
struct SmokeSummary {
    double total = 0.0;
    double height = 0.0;
};

SmokeSummary SummariseSmoke(const std::filesystem::path& path)
{
    IFluidCore::VisualData frame;
    SmokeSummary s;
    if (!frame.Load(path.string().c_str(), true))
        return s;
    const float* smoke = frame.GetChannel(GridChannel::kSmoke);
    if (smoke == nullptr)
        return s;
    const IntPoint n = frame.gridSize;
    for (int z = 0, c = 0; z < n.z; ++z)
        for (int i = 0; i < n.x * n.y; ++i, ++c) {
            s.total += smoke[c];
            s.height += double(smoke[c]) * z;
        }
    if (s.total > 0.0)
        s.height /= s.total;
    return s;
}

// The default fire with one and with two steps per frame: at 1 s the smoke
// stands as high and there is as much of it, within 10 %. A stage or a source
// that adds per step what it should add per second breaks this; the emitter
// did while it refilled its sphere at every step hand-off (17 % more smoke
// with two steps). The grid is cropped to the 48 x 48 x 100 cells around the
// default's plume, which gives the full grid's figures within 0.5 % in a
// sixth of the time; the two runs go side by side.
TEST_F(KindralSimTest, TheDefaultFireAgreesWithTwiceTheSteps)
{
#if defined(__SANITIZE_THREAD__)
    // A physics check of 31 frames: minutes under the thread sanitizer, which
    // the thread-count tests of the same runner already exercise.
    GTEST_SKIP() << "too slow under the thread sanitizer";
#endif
    CommandRun runs[2];
    std::thread sims[2];
    for (int steps = 1; steps <= 2; ++steps) {
        const std::string name = "steps" + std::to_string(steps);
        std::ofstream(folder / (name + ".scene")) << "grid = 48 48 100\nemitter_center = 24 24 15\n"
                                                  << "spflimit0 = " << steps << "\nspflimit1 = " << steps << "\n";
        const std::string arguments = "--scene " + (folder / (name + ".scene")).string() + " --out " +
                                      (folder / name).string() + " --frames 31 --threads 2";
        sims[steps - 1] = std::thread([&runs, steps, arguments] { runs[steps - 1] = RunSim(arguments); });
    }
    for (std::thread& sim : sims)
        sim.join();
    SmokeSummary at[2];
    for (int steps = 1; steps <= 2; ++steps) {
        ASSERT_EQ(runs[steps - 1].exitCode, 0) << runs[steps - 1].out;
        const std::string name = "steps" + std::to_string(steps);
        at[steps - 1] = SummariseSmoke(folder / name / (name + "_30.ylk"));
        ASSERT_GT(at[steps - 1].total, 0.0) << steps;
    }
    EXPECT_NEAR(at[1].total / at[0].total, 1.0, 0.1) << at[0].total << " vs " << at[1].total;
    EXPECT_NEAR(at[1].height / at[0].height, 1.0, 0.1) << at[0].height << " vs " << at[1].height;
}

}  // namespace

// A question of the host answered for the terminal says which answer it took.
TEST_F(KindralSimTest, AQuestionNoOneIsAskedSaysItsAnswer)
{
    const CommandRun run = Run(WriteScene("grid = 8 8 8\nframes = 1\nliquid = 1\nfoam = 1\n"), "foam", 1);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("kindral_sim: Would you like to create a shader for you? (answered No: no one to ask)\n"),
              std::string::npos)
        << run.out;
}

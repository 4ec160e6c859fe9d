#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/cache/VisualData.h"

namespace {

struct SimRun {
    int exitCode;
    std::string out;
};

// shell: commands that set up the shell the program runs in.
SimRun RunSim(const std::string& arguments, const std::string& shell = "")
{
    const std::string command = shell + std::string(KINDRAL_SIM_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    SimRun run{-1, ""};
    if (pipe == nullptr)
        return run;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        run.out.append(chunk, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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
        folder = std::filesystem::temp_directory_path() /
                 ("kindral_sim_test_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string WriteScene(const std::string& text)
    {
        const std::filesystem::path path = folder / "tiny.scene";
        std::ofstream(path) << text;
        return path.string();
    }

    // 16^3 cells, 3 frames, an emitter low in the middle.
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
            "emitter_radius = 3\n");
    }

    SimRun Run(const std::string& scene, const std::string& out, int threads)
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
    const SimRun run = Run(TinyScene(), "frames", 2);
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
    };
    for (const Case& c : cases) {
        const SimRun run = Run(WriteScene(c.text), "bad", 1);
        EXPECT_NE(run.exitCode, 0) << c.text;
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.text << " gave: " << run.out;
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
    }
}

TEST_F(KindralSimTest, FramesAreTheSameBytesForAnyThreadCount)
{
    const std::string scene = TinyScene();
    const SimRun one = Run(scene, "one", 1);
    const SimRun three = Run(scene, "three", 3);
    ASSERT_EQ(one.exitCode, 0) << one.out;
    ASSERT_EQ(three.exitCode, 0) << three.out;
    for (int n = 0; n < 3; ++n) {
        const std::string name = "tiny_" + std::to_string(n) + ".ylk";
        const std::string a = ReadBytes(folder / "one" / name);
        ASSERT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == ReadBytes(folder / "three" / name)) << name << " differs";
    }
}

// The shell caps the size of every file it lets the run write (SIGXFSZ
// ignored, so writes fail with EFBIG instead of killing it).
TEST_F(KindralSimTest, AFrameThatCannotBeWrittenSaysWhy)
{
    const std::string out = (folder / "full").string();
    const SimRun run = RunSim("--scene " + TinyScene() + " --out " + out + " --threads 1", "trap '' XFSZ; ulimit -f 1; ");
    EXPECT_NE(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("cannot write " + out + "/tiny_0.ylk: File too large"), std::string::npos) << run.out;
}

}  // namespace

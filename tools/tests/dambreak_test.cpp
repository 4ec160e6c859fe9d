// Liquid scenes run through kindral_sim: the shipped dam break against the
// experiment and against volume conservation, a pool at rest, surface
// tension, and the bytes of the frames on any thread count.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/VisualData.h"
#include "foundation/tests/CommandTestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One stored frame's liquid fraction and velocity.
struct LiquidFrame {
    int nx = 0, ny = 0, nz = 0;
    std::vector<float> liquid, vx, vy, vz;

    float L(int x, int y, int z) const { return liquid[size_t((z * ny + y) * nx + x)]; }
    double Total() const
    {
        double sum = 0.0;
        for (float l : liquid)
            sum += l;
        return sum;
    }
};

bool LoadLiquid(const fs::path& path, LiquidFrame& out)
{
    IFluidCore::VisualData frame;
    if (!frame.Load(path.string().c_str(), true))
        return false;
    out.nx = frame.gridSize.x;
    out.ny = frame.gridSize.y;
    out.nz = frame.gridSize.z;
    const int n = frame.CellCount();
    const float* channels[4] = {frame.GetChannel(GridChannel::kTemperature), frame.GetChannel(GridChannel::kVelocityX),
                                frame.GetChannel(GridChannel::kVelocityY), frame.GetChannel(GridChannel::kVelocityZ)};
    std::vector<float>* into[4] = {&out.liquid, &out.vx, &out.vy, &out.vz};
    for (int k = 0; k < 4; ++k) {
        if (channels[k] == nullptr)
            return false;
        into[k]->assign(channels[k], channels[k] + n);
    }
    return true;
}

// A scene run into its own folder: the shipped dam break with extra lines
// after it (later lines win), or a scene of its own.
class LiquidRun {
public:
    LiquidRun(const std::string& label, const std::string& sceneText, int threads) : folder(Folder(label))
    {
        fs::create_directories(folder);
        const fs::path scene = folder / "liquid.scene";
        std::ofstream(scene) << sceneText;
        run = commandtest::RunCommand(std::string(KINDRAL_SIM_PATH) + " --scene " + scene.string() + " --out " +
                                      (folder / "out").string() + " --threads " + std::to_string(threads) + " 2>&1");
    }
    ~LiquidRun() { fs::remove_all(folder); }

    fs::path Frame(int n) const { return folder / "out" / ("liquid_" + std::to_string(n) + ".ylk"); }

    static std::string DamBreak(const std::string& extra = "") { return ReadText(DAMBREAK_SCENE_PATH) + "\n" + extra; }

    commandtest::CommandRun run;
    fs::path folder;

private:
    static fs::path Folder(const std::string& label)
    {
        return fs::temp_directory_path() / ("dambreak_test_" + std::to_string(getpid()) + "_" + label);
    }
};

// Martin and Moyce (1952), the column of height 2a: surge front Z = z / a
// against T = t sqrt(2 g / a).
struct FrontPoint {
    double T, Z;
};
constexpr FrontPoint kMartinMoyce[] = {
    {0.41, 1.11}, {0.84, 1.22}, {1.19, 1.44}, {1.43, 1.67}, {1.63, 1.89}, {1.83, 2.11}, {1.98, 2.33}, {2.20, 2.56},
    {2.32, 2.78}, {2.51, 3.00}, {2.65, 3.22}, {2.83, 3.44}, {2.98, 3.67}, {3.11, 3.89}, {3.33, 4.11},
};
constexpr double kColumnCells = 16.0;           // a
constexpr double kColumnMetres = 0.05715;       // a = 2 1/4 in
constexpr double kGravity = 9.8;
constexpr double kFrameSeconds = 0.005;

double ExperimentZ(double T)
{
    for (size_t i = 1; i < std::size(kMartinMoyce); ++i) {
        const FrontPoint &p = kMartinMoyce[i - 1], &q = kMartinMoyce[i];
        if (T <= q.T)
            return p.Z + (q.Z - p.Z) * (T - p.T) / (q.T - p.T);
    }
    return kMartinMoyce[std::size(kMartinMoyce) - 1].Z;
}

// The front: the largest x whose floor row, averaged over y, holds at least
// half a cell of liquid, plus one, over a. The walls are the grid's face
// cells: the tank's x and its floor row start one cell in.
double FrontZ(const LiquidFrame& f)
{
    int front = -1;
    for (int x = 1; x < f.nx - 1; ++x) {
        double sum = 0.0;
        for (int y = 0; y < f.ny; ++y)
            sum += f.L(x, y, 1);
        if (sum / f.ny >= 0.5)
            front = x - 1;
    }
    return (front + 1) / kColumnCells;
}

TEST(DamBreak, KeepsItsVolumeAndFollowsTheExperiment)
{
    const LiquidRun dam("shipped", LiquidRun::DamBreak(), 4);
    ASSERT_EQ(dam.run.exitCode, 0) << dam.run.out;
    LiquidFrame first;
    ASSERT_TRUE(LoadLiquid(dam.Frame(0), first));
    const double volume = first.Total();
    EXPECT_NEAR(volume, 16.0 * 32.0 * 8.0, 1.0);
    const double timeScale = std::sqrt(2.0 * kGravity / kColumnMetres);
    double farthest = 1.0;
    int checked = 0;
    for (int n = 0; fs::exists(dam.Frame(n)); ++n) {
        LiquidFrame f;
        ASSERT_TRUE(LoadLiquid(dam.Frame(n), f)) << n;
        EXPECT_NEAR(f.Total(), volume, 0.02 * volume) << "frame " << n;
        const double T = n * kFrameSeconds * timeScale;
        const double Z = FrontZ(f);
        std::printf("frame %d T %.2f Z %.3f experiment %.3f total %.1f\n", n, T, Z, ExperimentZ(T), f.Total());
        EXPECT_LE(Z, 1.0 + 2.0 * T + 1.0 / kColumnCells) << "faster than the ideal front, frame " << n;
        if (farthest < (f.nx - 2) / kColumnCells) {
            EXPECT_GE(Z, farthest - 1.0 / kColumnCells - 1e-9) << "the front moved back, frame " << n;
        }
        farthest = std::max(farthest, Z);
        if (T >= 1.19 && T <= 3.33) {
            EXPECT_NEAR(Z, ExperimentZ(T), 0.2 * ExperimentZ(T)) << "frame " << n << ", T " << T;
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
}

}  // namespace

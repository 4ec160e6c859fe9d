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
#include "render/mesher/Mesher.h"
#include "tools/tests/SceneRunSupport.h"

namespace {

using scenetest::LiquidFrame;
using scenetest::LoadLiquid;
using scenetest::ReadText;
namespace fs = std::filesystem;

// A scene run into its own folder: the shipped dam break with extra lines
// after it (later lines win), or a scene of its own.
class LiquidRun : public scenetest::SceneRun {
public:
    LiquidRun(const std::string& label, const std::string& sceneText, int threads)
        : SceneRun("dambreak_test", label, "liquid", sceneText, threads)
    {
    }

    static std::string DamBreak(const std::string& extra = "") { return ReadText(DAMBREAK_SCENE_PATH) + "\n" + extra; }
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
constexpr double kColumnCells = 16.0;      // a
constexpr double kColumnMetres = 0.05715;  // a = 2 1/4 in
constexpr double kGravity = 9.8;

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

// The experiment's front lags while its gate is pulled away, which a
// column let go at once has none of: until T = 1.3 every solver runs ahead
// of the table (an outside FLIP solver by 21% on this tank, this one by up
// to 22% with the pressure converged), so there the front is held to 25%,
// after it to 20%.
constexpr double kGateLagsFrom = 1.0, kGateLagsUntil = 1.3;

double ExperimentTolerance(double T)
{
    return T < kGateLagsUntil ? 0.25 : 0.2;
}

// Runs the shipped dam break for frames frames, at its own 200 frames a
// second or at fps, and checks every frame against the experiment: the
// front within its tolerance of the table from T = 1 up to lastT, never
// past the ideal front and, until it reaches the far wall, never back by
// more than a cell; the volume within 0.5%.
void CheckDamBreak(int frames, double lastT, int fps = 200)
{
    const std::string extra = "fps = " + std::to_string(fps) + "\nframes = " + std::to_string(frames) + "\n";
    const LiquidRun dam("shipped" + std::to_string(fps), LiquidRun::DamBreak(extra), 4);
    ASSERT_EQ(dam.run.exitCode, 0) << dam.run.out;
    LiquidFrame first;
    ASSERT_TRUE(LoadLiquid(dam.Frame(0), first));
    const double volume = first.Total();
    EXPECT_NEAR(volume, 16.0 * 32.0 * 8.0, 1.0);
    const double timeScale = std::sqrt(2.0 * kGravity / kColumnMetres);
    const double frameT = timeScale / fps;
    double farthest = 1.0;
    int checked = 0;
    for (int n = 0; fs::exists(dam.Frame(n)); ++n) {
        LiquidFrame f;
        ASSERT_TRUE(LoadLiquid(dam.Frame(n), f)) << n;
        EXPECT_NEAR(f.Total(), volume, 0.005 * volume) << "frame " << n;
        const double T = n * frameT;
        const double Z = FrontZ(f);
        std::printf("frame %d T %.2f Z %.3f experiment %.3f (%+.1f%%) total %.1f\n", n, T, Z, ExperimentZ(T),
                    100.0 * (Z / ExperimentZ(T) - 1.0), f.Total());
        EXPECT_LE(Z, 1.0 + 2.0 * T + 1.0 / kColumnCells) << "faster than the ideal front, frame " << n;
        if (farthest < (f.nx - 2) / kColumnCells) {
            EXPECT_GE(Z, farthest - 1.0 / kColumnCells - 1e-9) << "the front moved back, frame " << n;
        }
        farthest = std::max(farthest, Z);
        if (T >= kGateLagsFrom && T <= lastT) {
            EXPECT_NEAR(Z, ExperimentZ(T), ExperimentTolerance(T) * ExperimentZ(T)) << "frame " << n << ", T " << T;
            ++checked;
        }
    }
    EXPECT_GE(checked, int((lastT - kGateLagsFrom) / frameT)) << fps << " frames a second";
}

// The first 0.3 s, where the surge forms and reaches the far wall, with
// its volume.
TEST(DamBreak, FollowsTheExperimentWhileTheSurgeForms)
{
    CheckDamBreak(60, 2.0);
}

// The whole table, up to T = 3.33 (0.18 s), and the front's course and the
// volume over the scene's 2 s, as the surge runs up the far wall and back.
TEST(DamBreak, FollowsTheExperimentToTheEndOfTheTable)
{
    CheckDamBreak(400, 3.33);
}

// The same at a film's frame rate: the liquid's steps follow its flow, not
// the frames.
TEST(DamBreak, FollowsTheExperimentAt24FramesASecond)
{
    CheckDamBreak(49, 3.33, 24);
}

// The shipped scene with another advection scheme: the gather schemes do
// not carry volume, so their drift is printed, not held to a bound. The
// first 0.3 s, as the surge forms and reaches the far wall.
TEST(DamBreak, PrintsTheDriftOfTheGatherSchemes)
{
    constexpr int kFrames = 60;
    for (int type : {0, 1, 3}) {
        const LiquidRun dam(
            "advtype" + std::to_string(type),
            LiquidRun::DamBreak("advtype = " + std::to_string(type) + "\nframes = " + std::to_string(kFrames) + "\n"),
            4);
        ASSERT_EQ(dam.run.exitCode, 0) << dam.run.out;
        LiquidFrame first, last;
        ASSERT_TRUE(LoadLiquid(dam.Frame(0), first));
        ASSERT_TRUE(LoadLiquid(dam.Frame(kFrames - 1), last));
        std::printf("advtype %d: total liquid %.1f -> %.1f over %.3f s (%+.2f%%)\n", type, first.Total(), last.Total(),
                    (kFrames - 1) / 200.0, 100.0 * (last.Total() / first.Total() - 1.0));
    }
}

// The frames of the dam break do not depend on the thread count: with the
// wrap in y and with walls there instead, and with viscosity and surface
// tension across the wrap. Every step runs each parallel stage alike, so
// four frames of 10 ms are enough: their steps of about 7 ms end inside
// frames, so the frame copies are advected to the frames' times as well.
TEST(DamBreak, FramesAreTheSameBytesOnAnyThreadCount)
{
    constexpr int kFrames = 4;
    const std::string variants[] = {"", "walls = 3 3 3\n", "lqvisc = 0.5\nlqsurft = 0.05\n"};
    for (const std::string& variant : variants) {
        const std::string scene =
            LiquidRun::DamBreak(variant + "quality = 20\nfps = 100\nframes = " + std::to_string(kFrames) + "\n");
        const LiquidRun one("one", scene, 1);
        ASSERT_EQ(one.run.exitCode, 0) << one.run.out;
        for (int threads : {3, 8}) {
            const LiquidRun many("many" + std::to_string(threads), scene, threads);
            ASSERT_EQ(many.run.exitCode, 0) << many.run.out;
            for (int n = 0; n < kFrames; ++n)
                EXPECT_TRUE(ReadText(one.Frame(n)) == ReadText(many.Frame(n)))
                    << "frame " << n << ", " << threads << " threads, " << variant;
        }
    }
}

// A closed box half full, at rest, with the simulator's liquid defaults, at
// 200 and at 24 frames a second: over 5 s the surface stays within half a
// cell of its start in every column, the liquid moves at less than 5% of
// sqrt(g h) and keeps its volume. The walls are the face cells, so the tank
// inside is 16 x 8 x 32 and the pool h = 16 cells deep.
TEST(LiquidPool, AStillPoolStaysStill)
{
    constexpr double kCell = 0.003571875;
    const double cellsPerSecond = std::sqrt(kGravity * 16 * kCell) / kCell;
    for (int fps : {200, 24}) {
        const int frames = 5 * fps;
        const LiquidRun pool("pool" + std::to_string(fps),
                             "grid = 18 10 34\nwalls = 3 3 3\nfps = " + std::to_string(fps) +
                                 "\nframes = " + std::to_string(frames + 1) +
                                 "\nemitter_radius = 0\ncellsz = 0.003571875\nliquid = 1\nliquid_box = 1 1 1 17 9 17\n",
                             4);
        ASSERT_EQ(pool.run.exitCode, 0) << pool.run.out;
        double worstHeight = 0.0, fastest = 0.0, worstVolume = 0.0;
        for (int n = 0; n <= frames; n += std::max(1, fps / 40)) {
            LiquidFrame f;
            ASSERT_TRUE(LoadLiquid(pool.Frame(n), f)) << n;
            double volume = 0.0;
            for (int y = 1; y < f.ny - 1; ++y)
                for (int x = 1; x < f.nx - 1; ++x) {
                    double column = 0.0;
                    for (int z = 1; z < f.nz - 1; ++z)
                        column += f.L(x, y, z);
                    volume += column;
                    worstHeight = std::max(worstHeight, std::fabs(column - 16.0));
                }
            worstVolume = std::max(worstVolume, std::fabs(volume / (16.0 * 8.0 * 16.0) - 1.0));
            for (size_t i = 0; i < f.liquid.size(); ++i)
                if (f.liquid[i] > 0.5f)
                    fastest = std::max(fastest, std::sqrt(double(f.vx[i]) * f.vx[i] + double(f.vy[i]) * f.vy[i] +
                                                          double(f.vz[i]) * f.vz[i]));
        }
        std::printf(
            "%d fps: surface within %.3f cells, fastest %.3f cells/s (%.2f%% of sqrt(gh)), volume within "
            "%.4f%%\n",
            fps, worstHeight, fastest, 100.0 * fastest / cellsPerSecond, 100.0 * worstVolume);
        EXPECT_LE(worstHeight, 0.5) << fps;
        EXPECT_LE(fastest, 0.05 * cellsPerSecond) << fps;
        EXPECT_LE(worstVolume, 0.005) << fps;
    }
}

// The share of the liquid farther from its centroid than half a cell beyond
// the radius of the ball of the same volume: 6% for a cube, 0 for a ball.
double OutsideTheBall(const LiquidFrame& f)
{
    double volume = 0.0, centre[3] = {};
    for (int z = 0; z < f.nz; ++z)
        for (int y = 0; y < f.ny; ++y)
            for (int x = 0; x < f.nx; ++x) {
                const double l = f.L(x, y, z);
                volume += l;
                centre[0] += l * x;
                centre[1] += l * y;
                centre[2] += l * z;
            }
    const double radius = std::cbrt(3.0 * volume / (4.0 * M_PI));
    double outside = 0.0;
    for (int z = 0; z < f.nz; ++z)
        for (int y = 0; y < f.ny; ++y)
            for (int x = 0; x < f.nx; ++x)
                if (std::hypot(x - centre[0] / volume, y - centre[1] / volume, z - centre[2] / volume) > radius + 0.5)
                    outside += f.L(x, y, z);
    return outside / volume;
}

// The sphericity pi^(1/3) (6 V)^(2/3) / A of the mesh of the frame's
// liquid at half full: 1 for a ball, 0.806 for a cube.
double Sphericity(const LiquidFrame& f)
{
    Mesher mesher;
    const IntPoint size(f.nx, f.ny, f.nz);
    mesher.BuildMesh(f.liquid.data(), &size, 0.5f, nullptr, 1, 0, 0);
    double area = 0.0, volume = 0.0;
    for (int t = 0; t < mesher.triangles.Count(); ++t) {
        const int* v = mesher.triangles[t].v;
        const GlimraUtils::Vector &a = mesher.vertices[v[0]].position, &b = mesher.vertices[v[1]].position,
                                  &c = mesher.vertices[v[2]].position;
        const GlimraUtils::Vector n = GlimraUtils::Cross(b - a, c - a);
        area += 0.5 * n.Length();
        volume += GlimraUtils::Dot(a, GlimraUtils::Cross(b, c)) / 6.0;
    }
    return std::cbrt(M_PI) * std::pow(6.0 * std::fabs(volume), 2.0 / 3.0) / area;
}

// The number of face-connected bodies of cells at least half full.
int Bodies(const LiquidFrame& f)
{
    std::vector<char> seen(f.liquid.size(), 0);
    int bodies = 0;
    for (size_t start = 0; start < f.liquid.size(); ++start) {
        if (seen[start] || f.liquid[start] < 0.5f)
            continue;
        ++bodies;
        std::vector<size_t> open{start};
        seen[start] = 1;
        while (!open.empty()) {
            const size_t i = open.back();
            open.pop_back();
            const int x = int(i % f.nx), y = int(i / f.nx % f.ny), z = int(i / f.nx / f.ny);
            const int d[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
            for (const auto& s : d) {
                const int a = x + s[0], b = y + s[1], c = z + s[2];
                if (a < 0 || b < 0 || c < 0 || a >= f.nx || b >= f.ny || c >= f.nz)
                    continue;
                const size_t n = size_t((c * f.ny + b) * f.nx + a);
                if (!seen[n] && f.liquid[n] >= 0.5f) {
                    seen[n] = 1;
                    open.push_back(n);
                }
            }
        }
    }
    return bodies;
}

// A cube of 12 cells of water-like liquid (0.05 N/m, 1 cm cells) in zero
// gravity. Its lowest shape mode is cubic (l = 4), of angular frequency
// sqrt(l (l - 1) (l + 2) sigma / (rho R^3)) = 3 rad/s for R = 7.4 cells: an
// inviscid drop comes nearest the ball a quarter period on, 0.53 s, and
// swings on past it. So the liquid outside the ball is least at 0.53 s
// (within a frame or two), and after 1 s the edges and corners are gone
// (sphericity above 0.97, from 0.84 for the cube's mesh), in one body that
// keeps its volume. Without tension nothing moves.
TEST(LiquidSurfaceTension, RoundsACubeAtTheRateOfItsLowestMode)
{
    constexpr int kFrames = 21, kFps = 20;
    std::vector<LiquidFrame> frames[2];
    for (int k = 0; k < 2; ++k) {
        const LiquidRun cube("cube" + std::to_string(k),
                             "grid = 26 26 26\nwalls = 3 3 3\nfps = " + std::to_string(kFps) +
                                 "\nframes = " + std::to_string(kFrames) +
                                 "\nquality = 20\nemitter_radius = 0\ncellsz = 0.01\nadaptive = 0\nliquid = 1\n"
                                 "advtype = 2\ngmul = 0\nlqvisc = 0\nliquid_box = 7 7 7 19 19 19\nlqsurft = " +
                                 (k == 0 ? "0\n" : "0.05\n"),
                             4);
        ASSERT_EQ(cube.run.exitCode, 0) << cube.run.out;
        frames[k].resize(kFrames);
        for (int n = 0; n < kFrames; ++n)
            ASSERT_TRUE(LoadLiquid(cube.Frame(n), frames[k][n], false)) << n;
    }
    const LiquidFrame &start = frames[0][0], &still = frames[0][kFrames - 1], &round = frames[1][kFrames - 1];
    EXPECT_NEAR(OutsideTheBall(still), 0.06, 0.005);
    EXPECT_NEAR(Sphericity(still), Sphericity(start), 1e-6);
    int nearest = 0;
    for (int n = 0; n < kFrames; ++n) {
        const LiquidFrame& f = frames[1][n];
        EXPECT_EQ(Bodies(f), 1) << "frame " << n;
        EXPECT_NEAR(f.Total(), start.Total(), 0.005 * start.Total()) << "frame " << n;
        if (OutsideTheBall(f) < OutsideTheBall(frames[1][nearest]))
            nearest = n;
    }
    const double quarterPeriod = 0.5 * M_PI / std::sqrt(72.0 * 0.05 / (1000.0 * std::pow(0.074, 3.0)));
    std::printf("nearest the ball at %.2f s (a quarter period: %.2f s); sphericity after 1 s %.4f, the cube %.4f\n",
                double(nearest) / kFps, quarterPeriod, Sphericity(round), Sphericity(start));
    EXPECT_NEAR(double(nearest) / kFps, quarterPeriod, 0.1);
    EXPECT_GT(Sphericity(round), 0.97);
}

TEST(LiquidScene, LiquidBoxesOutsideTheGridWarnAndMalformedOnesNameTheLine)
{
    const LiquidRun outside("outside",
                            "grid = 8 8 8\nframes = 1\nemitter_radius = 0\nliquid = 1\nadaptive = 0\n"
                            "liquid_box = 2 2 2 4 4 4\nliquid_box = 20 0 0 30 8 8\n",
                            1);
    EXPECT_EQ(outside.run.exitCode, 0) << outside.run.out;
    EXPECT_NE(outside.run.out.find("warning: the liquid_box of line 7 lies wholly outside the 8 x 8 x 8 grid"),
              std::string::npos)
        << outside.run.out;
    for (const char* bad : {"liquid_box = 1 2 3 4 5\n", "liquid_box = 4 0 0 2 8 8\n", "liquid_box = 0 0 0 1.5 2 2\n"}) {
        const LiquidRun malformed("malformed", std::string("grid = 8 8 8\n# a box\n") + bad, 1);
        EXPECT_NE(malformed.run.exitCode, 0) << bad;
        EXPECT_NE(malformed.run.out.find(":3: bad value"), std::string::npos) << malformed.run.out;
        EXPECT_NE(malformed.run.out.find("liquid_box"), std::string::npos) << malformed.run.out;
    }
}

}  // namespace

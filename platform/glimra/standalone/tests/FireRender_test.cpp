// The road of `make run` on a tiny fire: kindral_sim writes the cache, the
// program renders it through the plug-in library, as a user runs them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <utility>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/RayBoxChord.h"
#include "platform/glimra/tests/OutputFileTestSupport.h"

namespace {

namespace fs = std::filesystem;

using glimratest::ReadFile;
using glimratest::ReadPng;
using glimratest::RgbImage;

constexpr int kTinyCells[3] = {24, 24, 36};

// The placement of kindral_sim's simulator node, which stands in the middle
// of its grid's floor so that the grid's low corner lies at the origin: a
// frame holds the grid in the node's object space.
std::string NodePlacement(double nx, double ny)
{
    std::ostringstream line;
    line << "  node_transform = transform(1 0 0 0 1 0 0 0 1 " << nx / 2 << " " << ny / 2 << " 0)\n";
    return line.str();
}
const std::string kTinyPlacement = NodePlacement(kTinyCells[0], kTinyCells[1]);

// The user and system time a running child has spent so far, in seconds.
double ProcessorSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)  // utime, stime
            ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

class FireRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("glimra_fire_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The default fire's settings on a tiny grid over four frames.
        std::string scene = ReadFile(fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "fire.scene");
        std::ofstream(folder / "fire.scene") << scene << "\ngrid = " << kTinyCells[0] << " " << kTinyCells[1] << " "
                                             << kTinyCells[2] << "\nframes = 4\nemitter_radius = 4\n";
        const std::string simulate = std::string(KINDRAL_SIM) + " --scene " + (folder / "fire.scene").string() +
                                     " --out " + folder.string() + " --threads 2 > /dev/null 2>&1";
        ASSERT_EQ(std::system(simulate.c_str()), 0);
        ASSERT_TRUE(fs::exists(folder / "fire_3.ylk"));
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs the program in the cache's folder, as `make run` does.
    int Render(const fs::path& scene, const std::string& more)
    {
        const std::string command = "cd " + folder.string() + " && " + GLIMRA_STANDALONE + " --lib " +
                                    GLIMRA_KINDRAL + " --threads 2 --render " + scene.string() + " --out images " +
                                    more + " > log 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path folder;
};

// The repository's render scene on the tiny fire: every image shows the fire
// off the black background, and colour where it burns.
TEST_F(FireRender, TheRunSceneShowsTheFireInColour)
{
    const fs::path scene = fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "fire_render.scene";
    ASSERT_EQ(Render(scene, "--frames 2 3"), 0) << ReadFile(folder / "log");
    for (const char* name : {"fire_render.0002.png", "fire_render.0003.png"}) {
        const RgbImage image = ReadPng(folder / "images" / name);
        ASSERT_TRUE(image.ok) << name;
        EXPECT_EQ(image.width, 320);
        EXPECT_EQ(image.height, 240);
        int shown = 0, fiery = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint8_t* p = image.At(x, y);
                shown += image.IsBlack(x, y) ? 0 : 1;
                fiery += p[0] > 80 && p[0] > p[2] + 40 ? 1 : 0;  // red over blue: flame, not grey smoke
            }
        EXPECT_GT(shown, 20) << name;
        EXPECT_GT(fiery, 5) << name;
        EXPECT_TRUE(image.IsBlack(0, 0) && image.IsBlack(319, 239)) << name;
    }
}

// The run scene with its fire lights and self-illumination map gives the
// same PNG bytes on 1 and 8 render threads, and twice on 8: the lights'
// placement, the map and the pixels do not depend on the threads.
TEST_F(FireRender, TheRunSceneIsTheSameOnOneAndEightThreads)
{
    const fs::path scene = fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "fire_render.scene";
    std::vector<std::string> pictures;
    for (int threads : {1, 8, 8}) {
        const std::string out = "images" + std::to_string(pictures.size());
        const std::string command = "cd " + folder.string() + " && " + GLIMRA_STANDALONE + " --lib " +
                                    GLIMRA_KINDRAL + " --threads " + std::to_string(threads) + " --render " +
                                    scene.string() + " --out " + out + " --frame 3 > log 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(folder / "log");
        pictures.push_back(ReadFile(folder / out / "fire_render.0003.png"));
        ASSERT_FALSE(pictures.back().empty()) << threads;
    }
    EXPECT_TRUE(pictures[0] == pictures[1]) << "1 and 8 threads differ";
    EXPECT_TRUE(pictures[1] == pictures[2]) << "two runs on 8 threads differ";
}

// The run scene's self-illumination map ("selfshadow" 2) carries the
// flame's light into its smoke in place of the fire lights: the picture is
// the same with the lights dark ("lightsmult" 0), and against the flame's
// glow alone ("selfshadow" 1 with the lights dark) no pixel is darker and
// the picture is warmer, its red rising most.
TEST_F(FireRender, TheSelfIlluminationMapLightsTheSmokeInPlaceOfTheFireLights)
{
    const fs::path runScene = fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "fire_render.scene";
    const std::string text = ReadFile(runScene);
    const std::string on = "  selfshadow = 2\n";
    const size_t at = text.find(on);
    ASSERT_NE(at, std::string::npos) << "the run scene turns the map on";
    const auto renderWith = [&](const std::string& lines) {
        std::string changed = text;
        changed.replace(at, on.size(), lines);
        std::ofstream(folder / "fire_render.scene") << changed;
        EXPECT_EQ(Render(folder / "fire_render.scene", "--frame 3"), 0) << ReadFile(folder / "log");
        return ReadPng(folder / "images" / "fire_render.0003.png");
    };
    ASSERT_EQ(Render(runScene, "--frame 3"), 0) << ReadFile(folder / "log");
    const RgbImage mapped = ReadPng(folder / "images" / "fire_render.0003.png");
    const RgbImage mappedDark = renderWith("  selfshadow = 2\n  lightsmult = 0\n");
    const RgbImage glow = renderWith("  selfshadow = 1\n  lightsmult = 0\n");
    ASSERT_TRUE(mapped.ok && mappedDark.ok && glow.ok);
    long added[3] = {0, 0, 0};
    for (int y = 0; y < mapped.height; ++y)
        for (int x = 0; x < mapped.width; ++x)
            for (int k = 0; k < 3; ++k) {
                const int a = mapped.At(x, y)[k], b = glow.At(x, y)[k];
                ASSERT_EQ(a, mappedDark.At(x, y)[k]) << x << "," << y << " channel " << k;
                ASSERT_GE(a, b - 1) << x << "," << y << " channel " << k;  // a rounding step at most
                added[k] += a - b;
            }
    EXPECT_GT(added[0], 0);
    EXPECT_GE(added[0], added[2]);
}

// Run from a folder without the cache: each frame says it has no data, the
// summary counts them, and as no frame had any the exit is 1.
TEST_F(FireRender, AFolderWithoutTheCacheRendersNoFrameSilently)
{
    const fs::path scene = fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "fire_render.scene";
    fs::create_directories(folder / "elsewhere");
    const std::string command = "cd " + (folder / "elsewhere").string() + " && " + GLIMRA_STANDALONE + " --lib " +
                                GLIMRA_KINDRAL + " --threads 2 --render " + scene.string() +
                                " --out images --frames 2 3 > ../log 2>&1";
    const int status = std::system(command.c_str());
    const std::string log = ReadFile(folder / "log");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << log;
    EXPECT_NE(log.find("[KindralCachePlugin] Frame data can't be loaded from fire."), std::string::npos) << log;
    EXPECT_NE(log.find("; 2 frame(s) rendered without data\n"), std::string::npos) << log;
    EXPECT_NE(log.find("glimra_standalone: no frame had data (see the lines above)\n"), std::string::npos) << log;
}

// A frame missing from the sequence: the neighbour the player shows in its
// place is named; the frames that are there say nothing of the kind.
TEST_F(FireRender, AMissingFrameNamesTheNeighbourShown)
{
    fs::remove(folder / "fire_2.ylk");
    const fs::path scene = fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "fire_render.scene";
    ASSERT_EQ(Render(scene, "--frames 1 3"), 0) << ReadFile(folder / "log");
    const std::string log = ReadFile(folder / "log");
    const size_t first = log.find("[KindralCachePlugin] frame ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.substr(first, log.find('\n', first) - first).rfind("[KindralCachePlugin] frame 2 missing: showing fire_", 0), 0u)
        << log;
    EXPECT_EQ(log.find("[KindralCachePlugin] frame ", first + 1), std::string::npos) << log;
}

// Garbles the stored words of a channel of a .ylk file in place, leaving
// the record walk intact: the magic, the mask, the transform and the grid
// tags lead to the blob of (id, word count, words) records.
bool GarbleChannel(const fs::path& path, int32_t id)
{
    std::string bytes = ReadFile(path);
    constexpr size_t kBlobCount = 4 + 8 + 4 + 48 + 4 + 12;
    auto word = [&](size_t at) {
        int32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    if (bytes.size() < kBlobCount + 4)
        return false;
    const size_t end = kBlobCount + 4 + size_t(word(kBlobCount)) * 4;
    for (size_t at = kBlobCount + 4; at + 8 <= std::min(end, bytes.size()); at += 8 + size_t(word(at + 4)) * 4) {
        if (word(at) != id)
            continue;
        for (size_t k = at + 8; k < std::min(at + 8 + size_t(word(at + 4)) * 4, bytes.size()); ++k)
            bytes[k] = char(0xA5);
        std::ofstream(path, std::ios::binary) << bytes;
        return true;
    }
    return false;
}

// Declares a grid of a .ylk file without any channel: the frame's blob is
// dropped and its other sections kept.
void DeclareEmptyGrid(const fs::path& path, const int32_t (&cells)[3])
{
    const std::string bytes = ReadFile(path);
    constexpr size_t kGridSize = 4 + 8 + 4 + 48 + 4;
    int32_t words = 0;
    std::memcpy(&words, bytes.data() + kGridSize + 12, 4);
    std::string empty(16, '\0');
    std::memcpy(empty.data(), cells, 12);
    std::ofstream(path, std::ios::binary) << bytes.substr(0, kGridSize) << empty
                                          << bytes.substr(kGridSize + 16 + size_t(words) * 4);
}

// A few bytes may declare a grid whose volume, the light cache above all,
// would not fit the memory: that frame is refused with the figures before
// the volume takes any, and the next renders.
TEST_F(FireRender, AFrameWhoseVolumeWouldNotFitIsRefusedWithTheFigures)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not run under an address-space limit";
#endif
    DeclareEmptyGrid(folder / "fire_2.ylk", {1024, 1024, 256});
    const fs::path scene = fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "fire_render.scene";
    const std::string command = "cd " + folder.string() + " && ulimit -v 2000000 && " + GLIMRA_STANDALONE +
                                " --lib " + GLIMRA_KINDRAL + " --threads 2 --render " + scene.string() +
                                " --out images --frames 2 3 > log 2>&1";
    const int status = std::system(command.c_str());
    const std::string log = ReadFile(folder / "log");
    ASSERT_TRUE(WIFEXITED(status)) << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    const uint64_t megabytes = (uint64_t(1024) * 1024 * 256 * (1 + 12) + (1 << 20) - 1) >> 20;
    EXPECT_NE(log.find("[KindralSimPlugin] fire_2.ylk: rendering its 1024 x 1024 x 256 grid needs " +
                       std::to_string(megabytes) + " MB, "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" MB are available\n"), std::string::npos) << log;
    EXPECT_NE(log.find("; 1 frame(s) rendered without data\n"), std::string::npos) << log;
    EXPECT_TRUE(ReadPng(folder / "images" / "fire_render.0003.png").ok);
}

// A frame whose channel does not decode is named with the channel, is
// counted as rendered without data, and the other frames render; when it is
// the only frame, the render had no data and exits 1.
TEST_F(FireRender, AFrameWhoseChannelDoesNotDecodeIsNamedAndCounted)
{
    ASSERT_TRUE(GarbleChannel(folder / "fire_2.ylk", 1));
    const fs::path scene = fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "fire_render.scene";
    const struct {
        const char* frames;
        int exitCode;
        const char* summary;
    } cases[] = {
        {"--frames 2 3", 0, "glimra_standalone: 2 image(s) in images, the first images/fire_render.0002.png; "
                            "1 frame(s) rendered without data\n"},
        {"--frame 2", 1, "glimra_standalone: 1 image(s) in images, the first images/fire_render.0002.png; "
                         "1 frame(s) rendered without data\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Render(scene, c.frames), c.exitCode) << c.frames << ReadFile(folder / "log");
        const std::string log = ReadFile(folder / "log");
        const std::string line = "[KindralSimPlugin] fire_2.ylk: channel 1 does not decode\n";
        const size_t named = log.find(line);
        EXPECT_NE(named, std::string::npos) << c.frames << log;
        EXPECT_EQ(log.find(line, named + 1), std::string::npos) << c.frames << log;
        EXPECT_EQ(log.find("fire_3.ylk: channel"), std::string::npos) << c.frames << log;
        EXPECT_NE(log.find(c.summary), std::string::npos) << c.frames << log;
        EXPECT_TRUE(ReadPng(folder / "images" / "fire_render.0002.png").ok) << c.frames;
    }
    EXPECT_NE(ReadFile(folder / "log").find("glimra_standalone: no frame had data (see the lines above)\n"),
              std::string::npos);
}

// The raw tables "ecolor", "dcolor" and "transp" are plain parameters given
// as lists of any length: a short list pads its table with its last value
// (every smoky cell glows green here), a list past the table's 8000 entries
// is cut with a warning, and the frame renders.
TEST_F(FireRender, PlainListsFillTheRawTables)
{
    std::ostringstream transp;
    transp << "[";
    for (int i = 0; i < 9001; ++i)
        transp << " 0.05";
    transp << " ]";
    const fs::path scene = folder / "lists.scene";
    std::ofstream(scene) << "image 64 48\ncamera 12 -60 18  12 12 18  40  0 0 1\nframes 3 3\n"
                         << "plugin KindralisCache cache\n  cache_path = \"fire\"\n  TPF = 160\nend\n"
                         << "plugin KindralisSim sim\n  cache = &cache\n"
                         << kTinyPlacement << "  targ = 2\n  transp = " << transp.str()
                         << "\n  earg = 2\n  ecolor = [(0 0 0) (0 1 0)]\n  darg = 2\n  dcolor = [(0.5 0.5 0.5)]\n"
                         << "end\nplugin KindralisSimVol vol\n  kindral_sim = [&sim]\nend\n";
    ASSERT_EQ(Render(scene, ""), 0) << ReadFile(folder / "log");
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("[KindralSimPlugin] \"transp\" holds 9001 values; its table keeps the first 8000."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\"ecolor\" holds"), std::string::npos) << log;
    const RgbImage image = ReadPng(folder / "images" / "lists.0003.png");
    ASSERT_TRUE(image.ok);
    int green = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            green += p[1] > 40 && p[0] == 0 && p[2] == 0 ? 1 : 0;
        }
    EXPECT_GT(green, 20);
}

// A cube gizmo from the renderer's own mesh plug-in, through the whole depth
// of a uniformly dense, uniformly glowing grid: with "usegizmo" only the
// cube's part of the grid is drawn, with "invgizmo" only the rest. The glow
// keeps every drawn cell visible whatever shadows the smoke casts; the cube's
// faces wind outwards, as the gizmo test reads a closed mesh. Checked on the
// pixels whose four corner rays agree, against the analytic chords.
TEST_F(FireRender, ACubeGizmoKeepsItsPartOrTheRest)
{
    constexpr int kW = 64, kH = 48;
    const double cubeLo[3] = {8, -20, 12}, cubeHi[3] = {16, 44, 24};
    const double gridLo[3] = {0, 0, 0}, gridHi[3] = {double(kTinyCells[0]), double(kTinyCells[1]),
                                                     double(kTinyCells[2])};
    const double insideLo[3] = {8, 0, 12}, insideHi[3] = {16, gridHi[1], 24};
    std::ostringstream cube;
    cube << "plugin TriangleMesh cube\n  vertices = [";
    for (int v = 0; v < 8; ++v)
        cube << ((v & 1) ? cubeHi[0] : cubeLo[0]) << " " << ((v & 2) ? cubeHi[1] : cubeLo[1]) << " "
             << ((v & 4) ? cubeHi[2] : cubeLo[2]) << " ";
    cube << "]\n  faces = [0 3 1 0 2 3  4 7 6 4 5 7  0 5 4 0 1 5  2 7 3 2 6 7  0 6 2 0 4 6  1 7 5 1 3 7]\nend\n";
    const std::string camera = "camera 12 -60 18  12 12 18  40  0 0 1";
    for (int inverted = 0; inverted <= 1; ++inverted) {
        const fs::path scene = folder / ("gizmo" + std::to_string(inverted) + ".scene");
        std::ofstream(scene) << "image " << kW << " " << kH << "\n"
                             << camera << "\nframes 3 3\n"
                             << cube.str() << "plugin KindralisCache cache\n  cache_path = \"fire\"\n  TPF = 160\nend\n"
                             << "plugin KindralisSim sim\n  cache = &cache\n"
                             << kTinyPlacement << "  targ = 2\n  transp = 0.9\n"
                             << "  earg = 2\n  ecolor = (1 1 1)\n  darg = 0\n  usegizmo = 1\n"
                             << "  invgizmo = " << inverted << "\n  gizmo = &cube\nend\n"
                             << "plugin KindralisSimVol vol\n  kindral_sim = [&sim]\nend\n";
        ASSERT_EQ(Render(scene, ""), 0) << ReadFile(folder / "log");
        const RgbImage image = ReadPng(folder / "images" / ("gizmo" + std::to_string(inverted) + ".0003.png"));
        ASSERT_TRUE(image.ok);
        // The camera's rays, as the renderer's pinhole makes them: the image's
        // right is up x forward, here -x.
        const double o[3] = {12, -60, 18};
        const double half = std::tan(40.0 * 3.14159265358979 / 360.0);
        int drawn = 0, empty = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                double lo = 1e30, hi = 0.0;
                for (auto [cx, cy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                    const double sx = (2.0 * (x + cx) / kW - 1.0) * half, sy = (1.0 - 2.0 * (y + cy) / kH) * half * kH / kW;
                    const double d[3] = {-sx, 1.0, sy};
                    const double inside = RayBoxChord(o, d, insideLo, insideHi);
                    const double kept = inverted ? RayBoxChord(o, d, gridLo, gridHi) - inside : inside;
                    lo = std::min(lo, kept);
                    hi = std::max(hi, kept);
                }
                if (hi < 1e-6) {
                    EXPECT_TRUE(image.IsBlack(x, y)) << inverted << ": " << x << "," << y;
                    ++empty;
                } else if (lo > 1.0) {
                    EXPECT_FALSE(image.IsBlack(x, y)) << inverted << ": " << x << "," << y;
                    ++drawn;
                }
            }
        EXPECT_GT(drawn, 20) << inverted;
        EXPECT_GT(empty, 20) << inverted;
    }
}


// Grids with an axis of one cell, lit, with the light cache on (the
// default): every cell is drawn, and the light cache never touches a cell
// outside the grid (AddressSanitizer builds run this too).
TEST_F(FireRender, GridsWithAnAxisOfOneCellRenderLit)
{
    const std::string grids[] = {"20 20 1", "1 20 20", "1 1 1"};
    const float sides[][3] = {{20, 20, 1}, {1, 20, 20}, {1, 1, 1}};
    for (size_t g = 0; g < std::size(grids); ++g) {
        const float* n = sides[g];
        const float size = std::max({n[0], n[1], n[2]});
        std::ostringstream camera;  // the grid's middle in view from the front, a little above
        camera << "camera " << n[0] / 2 << " " << n[1] / 2 - 3 * size << " " << n[2] / 2 + size << "  " << n[0] / 2
               << " " << n[1] / 2 << " " << n[2] / 2 << "  40  0 0 1\n";
        const std::string name = "thin" + std::to_string(g);
        std::string scene = ReadFile(fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "fire.scene");
        std::ofstream(folder / (name + ".scene")) << scene << "\ngrid = " << grids[g] << "\nframes = 1\n";
        const std::string simulate = std::string(KINDRAL_SIM) + " --scene " + (folder / (name + ".scene")).string() +
                                     " --out " + folder.string() + " --threads 2 > /dev/null 2>&1";
        ASSERT_EQ(std::system(simulate.c_str()), 0) << grids[g];
        const fs::path render = folder / (name + "_render.scene");
        std::ofstream(render) << "image 32 24\n"
                              << camera.str() << "frames 0 0\n"
                              << "light 30 -30 40  1 1 1  5000\n"
                              << "plugin KindralisCache cache\n  cache_path = \"" << name << "\"\n  TPF = 160\nend\n"
                              << "plugin KindralisSim sim\n  cache = &cache\n"
                              << NodePlacement(n[0], n[1]) << "  targ = 2\n  transp = 0.5\n"
                              << "  darg = 5\n  simple_color = (0.8 0.8 0.8 1)\nend\n"
                              << "plugin KindralisSimVol vol\n  kindral_sim = [&sim]\nend\n";
        ASSERT_EQ(Render(render, ""), 0) << grids[g] << ReadFile(folder / "log");
        const RgbImage image = ReadPng(folder / "images" / (name + "_render.0000.png"));
        ASSERT_TRUE(image.ok) << grids[g];
        int shown = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                shown += image.IsBlack(x, y) ? 0 : 1;
        EXPECT_GT(shown, 0) << grids[g];
    }
}

// A scene of a thousand simulators takes long to set up and render: SIGINT
// stops it within a few seconds of work whatever it is doing (about 0.3 s on
// an idle machine, where the set-up left to run takes about 9), and it exits
// as a stop.
TEST_F(FireRender, AStopIsPromptInASceneOfAThousandSimulators)
{
    std::ostringstream scene;
    scene << "image 64 48\ncamera 12 -60 18  12 12 18  40  0 0 1\nframes 0 3\nlight 30 -60 60  1 1 1  5000\n"
          << "plugin KindralisCache cache\n  cache_path = \"fire\"\n  TPF = 160\nend\n";
    std::string list;
    for (int i = 0; i < 1000; ++i) {
        scene << "plugin KindralisSim s" << i << "\n  cache = &cache\n"
              << kTinyPlacement << "  targ = 2\n  transp = 0.5\nend\n";
        list += " &s" + std::to_string(i);
    }
    scene << "plugin KindralisSimVol vol\n  kindral_sim = [" << list << "]\nend\n";
    const fs::path path = folder / "many.scene";
    std::ofstream(path) << scene.str();
    const std::string command = "cd " + folder.string() + " && exec " + GLIMRA_STANDALONE + " --lib " +
                                GLIMRA_KINDRAL + " --threads 2 --render " + path.string() + " --out images > log 2>&1";
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The work after the signal is measured in the processor time the
    // program spends, which a loaded machine does not stretch; the wall time
    // only has to show that nothing waits.
    const double before = ProcessorSeconds(child);
    ASSERT_EQ(kill(child, SIGINT), 0);
    const auto asked = std::chrono::steady_clock::now();
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    const double spent = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) - before;
#if defined(__SANITIZE_THREAD__)
    // Every memory access is instrumented: the same work takes several times
    // the processor time.
    constexpr double kSlowdown = 5.0;
#else
    constexpr double kSlowdown = 1.0;
#endif
    // Processor time too grows on a machine whose cores are all busy.
    EXPECT_LT(spent, 4.0 * kSlowdown) << ReadFile(folder / "log");
    EXPECT_LT(wall, 10.0 * kSlowdown) << ReadFile(folder / "log");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << ReadFile(folder / "log");
}

}  // namespace

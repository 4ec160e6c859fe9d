// The liquid road of `make run`: kindral_sim writes the liquid scene's
// cache, the program renders its surface through the plug-in library, as a
// user runs them.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Vector.h"
#include "platform/glimra/tests/OutputFileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using glimratest::ReadFile;
using glimratest::ReadPng;
using glimratest::RgbImage;
using GlimraUtils::Vector;

class LiquidRender : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = fs::temp_directory_path() / ("glimra_liquid_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path source = KINDRALIS_SOURCE_DIR;
        const std::string simulate = std::string(KINDRAL_SIM) + " --scene " +
                                     (source / "scenes" / "liquid.scene").string() + " --out " + folder.string() +
                                     " --threads 2 > /dev/null 2>&1";
        ASSERT_EQ(std::system(simulate.c_str()), 0);
        fs::copy_file(source / "scenes" / "pillar.obj", folder / "pillar.obj");
    }
    static void TearDownTestSuite() { fs::remove_all(folder); }

    // Renders the repository's scene in the cache's folder, as `make run`
    // does; the PNG of the frame, empty when it failed.
    static std::string Render(int frame, int threads,
                              const fs::path& scene = fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "liquid_render.scene")
    {
        const std::string out =
            "images" + std::to_string(frame) + "_" + std::to_string(threads) + "_" + scene.stem().string();
        const std::string command = "cd " + folder.string() + " && " + GLIMRA_STANDALONE + " --lib " + GLIMRA_KINDRAL +
                                    " --threads " + std::to_string(threads) + " --render " + scene.string() +
                                    " --out " + out + " --frame " + std::to_string(frame) + " > log 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(folder / "log");
        char name[256];
        std::snprintf(name, sizeof(name), "%s.%04d.png", scene.stem().string().c_str(), frame);
        return (folder / out / name).string();
    }

    // The repository's scene without the nodes named, written beside the
    // cache; its path.
    static fs::path SceneWithout(const std::string& name, const std::vector<std::string>& nodes)
    {
        std::ifstream in(fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "liquid_render.scene");
        const fs::path path = folder / (name + ".scene");
        std::ofstream out(path);
        for (std::string line; std::getline(in, line);) {
            bool dropped = false;
            for (const std::string& node : nodes)
                dropped = dropped || line.rfind("node " + node + " ", 0) == 0;
            if (!dropped)
                out << line << "\n";
        }
        return path;
    }

    // Pixels the liquid changes: where the picture differs clearly from the
    // same frame rendered without the liquid (clear water shows what lies
    // behind it, so no one colour marks it).
    static std::vector<bool> LiquidMask(const RgbImage& image, const RgbImage& dry)
    {
        std::vector<bool> mask;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint8_t *p = image.At(x, y), *q = dry.At(x, y);
                int most = 0;
                for (int c = 0; c < 3; ++c)
                    most = std::max(most, std::abs(int(p[c]) - int(q[c])));
                mask.push_back(most > 24);
            }
        return mask;
    }

    static fs::path folder;
};

// The words after the first line of file that starts with key.
std::istringstream LineOf(const fs::path& file, const std::string& key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::istringstream(line.substr(key.size()));
    ADD_FAILURE() << "no \"" << key << "\" line in " << file;
    return std::istringstream();
}

// A rectangle of image pixels, y down.
struct PixelRect {
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    bool Holds(int x, int y, double margin = 0) const
    {
        return x + 0.5 >= left - margin && x + 0.5 <= right + margin && y + 0.5 >= top - margin &&
               y + 0.5 <= bottom + margin;
    }
};

// Where the box from low to high stands in the image of the render scene:
// the rectangle round its corners seen through the pinhole camera of the
// scene's "image" and "camera" lines (eye, target, horizontal field of view
// in degrees, up).
PixelRect InView(const fs::path& scene, const Vector& low, const Vector& high)
{
    double width = 0, height = 0, fov = 0;
    Vector eye(0, 0, 0), target(0, 0, 0), hint(0, 0, 0);
    LineOf(scene, "image ") >> width >> height;
    LineOf(scene, "camera ") >> eye.x >> eye.y >> eye.z >> target.x >> target.y >> target.z >> fov >> hint.x >>
        hint.y >> hint.z;
    const Vector view = (target - eye) / (target - eye).Length();
    const Vector across = Cross(view, hint), right = across / across.Length(), up = Cross(right, view);
    const double scale = width / 2 / std::tan(fov * M_PI / 360);
    PixelRect rect;
    for (int corner = 0; corner < 8; ++corner) {
        const Vector d =
            Vector(corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z) - eye;
        const double x = width / 2 + scale * Dot(right, d) / Dot(view, d);
        const double y = height / 2 - scale * Dot(up, d) / Dot(view, d);
        rect = {std::min(rect.left, x), std::max(rect.right, x), std::min(rect.top, y), std::max(rect.bottom, y)};
    }
    return rect;
}

// The resting column of the liquid scene's "liquid_box" (cells low to high,
// high excluded), as the render scene sees it: its surface at the level 0.5
// lies half a cell outside its outer cells' centres, and the scene places
// grid cell (i, j, k) at world (i, j, k).
PixelRect ColumnInView()
{
    const fs::path source = KINDRALIS_SOURCE_DIR;
    Vector low(0, 0, 0), high(0, 0, 0);
    LineOf(source / "scenes" / "liquid.scene", "liquid_box =") >> low.x >> low.y >> low.z >> high.x >> high.y >> high.z;
    return InView(source / "scenes" / "liquid_render.scene", low - Vector(0.5f, 0.5f, 0.5f),
                  high - Vector(0.5f, 0.5f, 0.5f));
}

fs::path LiquidRender::folder;

TEST_F(LiquidRender, TheLastImageShowsTheLiquidMovedOnFromTheFirst)
{
    const RgbImage first = ReadPng(Render(0, 2));
    const RgbImage last = ReadPng(Render(47, 2));
    const fs::path dry = SceneWithout("dry", {"liquid"});
    const RgbImage firstDry = ReadPng(Render(0, 2, dry));
    const RgbImage lastDry = ReadPng(Render(47, 2, dry));
    ASSERT_TRUE(first.ok && last.ok && firstDry.ok && lastDry.ok);
    ASSERT_EQ(first.width, last.width);
    const std::vector<bool> before = LiquidMask(first, firstDry), after = LiquidMask(last, lastDry);
    int liquid = 0, changed = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        liquid += after[i];
        changed += after[i] != before[i];
    }
    EXPECT_GE(liquid, int(0.05 * after.size()));
    EXPECT_GE(changed, int(0.02 * after.size()));

    // The first image is the column at rest, where it stands, and nothing
    // else; by the last the surge has left its place.
    const PixelRect column = ColumnInView();
    int atRest = 0, outside = 0, covered = 0, area = 0, leftItsPlace = 0;
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x) {
            const size_t i = size_t(y) * size_t(first.width) + size_t(x);
            atRest += before[i];
            outside += before[i] && !column.Holds(x, y, 1.0);
            area += column.Holds(x, y);
            covered += before[i] && column.Holds(x, y);
            leftItsPlace += after[i] && !column.Holds(x, y, 1.0);
        }
    EXPECT_GE(covered, area / 2) << "the column covers " << covered << " of the " << area << " pixels round it";
    EXPECT_LE(outside, atRest / 100) << outside << " of " << atRest << " liquid pixels lie off the resting column";
    EXPECT_GE(leftItsPlace, liquid / 2) << leftItsPlace << " of " << liquid << " liquid pixels lie off its place";
}

TEST_F(LiquidRender, TheImageIsTheSameOnOneAndEightThreads)
{
    const std::string one = ReadFile(Render(47, 1));
    const std::string eight = ReadFile(Render(47, 8));
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(one == eight) << "1 and 8 threads differ";
}

// The foam shows over the liquid: where the foam alone, over the
// background, covers a pixel, the picture mostly differs from the one
// without it (foam behind the liquid's front stays hidden).
TEST_F(LiquidRender, TheFoamShowsWhereItsParticlesAre)
{
    const RgbImage full = ReadPng(Render(47, 2));
    const RgbImage bare = ReadPng(Render(47, 2, SceneWithout("bare", {"foam_geom", "splash_geom"})));
    const RgbImage alone = ReadPng(Render(47, 2, SceneWithout("alone", {"liquid", "tank", "pillar", "splash_geom"})));
    ASSERT_TRUE(full.ok && bare.ok && alone.ok);
    int covered = 0, shown = 0;
    for (int y = 0; y < alone.height; ++y)
        for (int x = 0; x < alone.width; ++x) {
            const uint8_t* a = alone.At(x, y);
            // Far brighter than the sky behind it (0.3 0.34 0.42).
            if (a[0] + a[1] + a[2] < 3 * 220)
                continue;
            ++covered;
            const uint8_t *f = full.At(x, y), *b = bare.At(x, y);
            shown += f[0] != b[0] || f[1] != b[1] || f[2] != b[2];
        }
    EXPECT_GE(covered, int(0.01 * alone.width * alone.height));
    EXPECT_GE(shown, covered / 2) << shown << " of " << covered;
}

}  // namespace

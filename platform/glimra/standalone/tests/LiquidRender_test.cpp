// The liquid road of `make run`: kindral_sim writes the liquid scene's
// cache, the program renders its surface through the plug-in library, as a
// user runs them.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/glimra/tests/OutputFileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using glimratest::ReadFile;
using glimratest::ReadPng;
using glimratest::RgbImage;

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
    static std::string Render(int frame, int threads, const fs::path& scene = fs::path(KINDRALIS_SOURCE_DIR) / "scenes" /
                                                                            "liquid_render.scene")
    {
        const std::string out =
            "images" + std::to_string(frame) + "_" + std::to_string(threads) + "_" + scene.stem().string();
        const std::string command = "cd " + folder.string() + " && " + GLIMRA_STANDALONE + " --lib " +
                                    GLIMRA_KINDRAL + " --threads " + std::to_string(threads) + " --render " +
                                    scene.string() + " --out " + out + " --frame " + std::to_string(frame) +
                                    " > log 2>&1";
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

// The liquid road of `make run`: kindral_sim writes the liquid scene's
// cache, the program renders its surface through the plug-in library, as a
// user runs them.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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
    static std::string Render(int frame, int threads)
    {
        const std::string out = "images" + std::to_string(frame) + "_" + std::to_string(threads);
        const fs::path scene = fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "liquid_render.scene";
        const std::string command = "cd " + folder.string() + " && " + GLIMRA_STANDALONE + " --lib " +
                                    GLIMRA_KINDRAL + " --threads " + std::to_string(threads) + " --render " +
                                    scene.string() + " --out " + out + " --frame " + std::to_string(frame) +
                                    " > log 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(folder / "log");
        char name[64];
        std::snprintf(name, sizeof(name), "liquid_render.%04d.png", frame);
        return (folder / out / name).string();
    }

    // Pixels of the liquid's blue: well above its red and its green (the
    // tank is grey, the pillar orange, the background almost black).
    static std::vector<bool> LiquidMask(const RgbImage& image)
    {
        std::vector<bool> mask;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint8_t* p = image.At(x, y);
                mask.push_back(p[2] > p[0] + 60 && p[2] > p[1] + 30);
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
    ASSERT_TRUE(first.ok && last.ok);
    ASSERT_EQ(first.width, last.width);
    const std::vector<bool> before = LiquidMask(first), after = LiquidMask(last);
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

}  // namespace

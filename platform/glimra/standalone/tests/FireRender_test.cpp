// The road of `make run` on a tiny fire: kindral_sim writes the cache, the
// program renders it through the plug-in library, as a user runs them.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rgb {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* At(int x, int y) const { return &bytes[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    bool IsBlack(int x, int y) const { return At(x, y)[0] == 0 && At(x, y)[1] == 0 && At(x, y)[2] == 0; }
};

Rgb ReadPng(const fs::path& path)
{
    Rgb out;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    image.format = PNG_FORMAT_RGB;
    out.bytes.resize(PNG_IMAGE_SIZE(image));
    out.ok = png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr) != 0;
    out.width = int(image.width);
    out.height = int(image.height);
    png_image_free(&image);
    return out;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

constexpr int kTinyCells[3] = {24, 24, 36};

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
        std::string scene = ReadText(fs::path(KINDRALIS_SOURCE_DIR) / "scenes" / "fire.scene");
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
    ASSERT_EQ(Render(scene, "--frames 2 3"), 0) << ReadText(folder / "log");
    for (const char* name : {"fire_render.0002.png", "fire_render.0003.png"}) {
        const Rgb image = ReadPng(folder / "images" / name);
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

}  // namespace

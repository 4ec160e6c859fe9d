// The liquid's foam through the host, as a user renders it: kindral_sim
// writes the liquid scene's cache, the headless host renders frame 40 with
// the foam object the simulator offers, and the stand-alone program
// renders the same frame's foam with the stand-alone scene's settings.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/glimra/tests/OutputFileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using glimratest::ReadFile;
using glimratest::ReadPng;
using glimratest::RgbImage;

constexpr int kFrame = 40;

void RunLogged(const std::string& command, const fs::path& log)
{
    const int status = std::system((command + " > " + log.string() + " 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << ReadFile(log);
}

class FoamScene : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = fs::temp_directory_path() / ("kvq_foam_scene_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        RunLogged(std::string(KINDRAL_SIM) + " --scene " + (source / "liquid.scene").string() + " --out " +
                      folder.string() + " --threads 2",
                  folder / "simulation.log");
    }
    static void TearDownTestSuite() { fs::remove_all(folder); }

    // The host's picture of frame 40.
    static RgbImage HostPicture()
    {
        fs::copy_file(source / "foam_render.hscene", folder / "foam_render.hscene",
                      fs::copy_options::overwrite_existing);
        RunLogged("cd " + folder.string() + " && " + HEADLESS_HOST + " --documents host --plugin " + KINDRAL2_LIBRARY +
                      " --plugin " + GLIMRA_HOST_LIBRARY + " foam_render.hscene",
                  folder / "host.log");
        return ReadPng(folder / "host_images" / "foam_render.0040.png");
    }

    // The stand-alone picture of frame 40: the liquid scene's foam alone,
    // its surfaces and splashes left out.
    static RgbImage StandAlonePicture()
    {
        std::ifstream in(source / "liquid_render.scene");
        const fs::path scene = folder / "foam_alone.scene";
        std::ofstream out(scene);
        for (std::string line; std::getline(in, line);) {
            bool dropped = false;
            for (const char* node : {"liquid", "tank", "pillar", "splash_geom"})
                dropped = dropped || line.rfind(std::string("node ") + node + " ", 0) == 0;
            if (!dropped)
                out << line << "\n";
        }
        out.close();
        RunLogged("cd " + folder.string() + " && " + GLIMRA_STANDALONE + " --lib " + GLIMRA_KINDRAL +
                      " --threads 2 --render " + scene.string() + " --out alone --frame " + std::to_string(kFrame),
                  folder / "alone.log");
        return ReadPng(folder / "alone" / "foam_alone.0040.png");
    }

    static inline const fs::path source = fs::path(KINDRALIS_SOURCE_DIR) / "scenes";
    static inline fs::path folder;
};

// The foam covers a good part of the picture, and the host draws it as
// the stand-alone renderer does: a mean difference below 3 of 255 in
// each channel.
TEST_F(FoamScene, TheHostDrawsTheFoamAsTheStandAloneRendererDoes)
{
    const RgbImage host = HostPicture();
    const RgbImage alone = StandAlonePicture();
    ASSERT_TRUE(host.ok && alone.ok);
    ASSERT_EQ(host.width, alone.width);
    ASSERT_EQ(host.height, alone.height);
    double difference[3] = {0, 0, 0};
    int foam = 0;
    for (int y = 0; y < host.height; ++y)
        for (int x = 0; x < host.width; ++x) {
            const uint8_t *h = host.At(x, y), *a = alone.At(x, y);
            for (int c = 0; c < 3; ++c)
                difference[c] += std::abs(int(h[c]) - int(a[c]));
            // Far brighter than the sky behind it (0.3 0.34 0.42).
            foam += h[0] + h[1] + h[2] >= 3 * 220;
        }
    const double pixels = double(host.width) * host.height;
    EXPECT_GE(foam, int(0.02 * pixels));
    for (int c = 0; c < 3; ++c)
        EXPECT_LT(difference[c] / pixels, 3.0) << "channel " << c;
}

}  // namespace

// One cache frame, two plug-ins: the stand-alone renderer's program renders
// it through its plug-in library, the headless host through the host
// plug-in's render hooks and atmosphere under the renderer's host build,
// with the same camera, and the two images agree.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "foundation/tests/CommandTestSupport.h"
#include "platform/glimra/tests/OutputFileTestSupport.h"
#include "shading/DefaultEmissionKeys.h"

namespace {

constexpr int kCells = 16;
constexpr int kWidth = 64, kHeight = 48;

class OneFrameBothPlugins : public ylktest::CacheFileTest {
protected:
    // Frame 0 of "box": smoke 1 in every cell, the grid one unit a cell
    // from the origin.
    void WriteBox()
    {
        const std::vector<float> smoke(size_t(kCells) * kCells * kCells, 1.0f);
        WriteFrame({{GridChannel::kSmoke, smoke}});
    }

    // Frame 0 of "box" with a ball of fire in its middle: 3000 K at the
    // centre falling to 1600 K at radius 7, the air's 300 K beyond, smoke
    // where it burns.
    void WriteFireBall()
    {
        std::vector<float> heat, smoke;
        for (int z = 0; z < kCells; ++z)
            for (int y = 0; y < kCells; ++y)
                for (int x = 0; x < kCells; ++x) {
                    const float r = std::hypot(x - 7.5f, y - 7.5f, z - 7.5f);
                    heat.push_back(r < 7.0f ? 3000.0f - 200.0f * r : 300.0f);
                    smoke.push_back(r < 7.5f ? 0.5f : 0.0f);
                }
        WriteFrame({{GridChannel::kTemperature, heat}, {GridChannel::kSmoke, smoke}});
    }

    void WriteFrame(const std::vector<std::pair<int, std::vector<float>>>& channels)
    {
        IFluidCore::VisualData frame;
        frame.gridSize = IntPoint(kCells, kCells, kCells);
        frame.frameDuration = 1.0f;
        frame.gridTransform.MakeIdentity();
        frame.time = 0;
        std::vector<int32_t> blob;
        int32_t bits = 0;
        for (const auto& [channel, values] : channels) {
            ylktest::AppendRecord(blob, channel, ylktest::Compressed(values, frame.gridSize));
            bits |= int32_t(GridChannel::Bit(channel));
        }
        ylktest::SetBlob(frame, blob);
        ASSERT_TRUE(SaveCacheFrame(frame, Path("box").c_str(), bits, 160));
    }

    // The stand-alone render: the camera at (8, -40, 9) looking along +y,
    // 40 degrees across, z up; one sample a pixel over the background.
    glimratest::RgbImage Standalone()
    {
        std::string lights;
        if (lit_)
            lights = "light 8 4 30  1 1 1  " + std::to_string(kLightIntensity) + "\n";
        const std::string scene = Path("box.scene");
        std::ofstream(scene) << "image " << kWidth << " " << kHeight << "\n"
                             << "camera 8 -40 9  8 0 9  40  0 0 1\nframes 0 0\nsubdivs 1\n"
                             << "background " << background_ << "\n"
                             << lights << "plugin KindralisCache cache\n  cache_path = \"" << Path("box")
                             << "\"\n  TPF = 160\nend\n"
                             << "plugin KindralisSim sim\n  cache = &cache\n"
                             << shading_ << standalone_
                             << "end\nplugin KindralisSimVol vol\n  kindral_sim = [&sim]\nend\n";
        const commandtest::CommandRun run =
            commandtest::RunCommand(std::string(GLIMRA_BUILD_DIR) + "/glimra_standalone --render " + scene + " --out " +
                                    Path("standalone") + " 2>&1");
        EXPECT_EQ(run.exitCode, 0) << run.out;
        return glimratest::ReadPng(Path("standalone") + "/box.0000.png");
    }

    // The same frame and camera inside the host, rendered by the renderer's
    // host build through the host plug-in's render hooks.
    glimratest::RgbImage Host()
    {
        const std::string act = Path("box.act");
        std::string settings;
        for (size_t at = 0, end; (end = shading_.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = shading_.substr(at, end - at);
            const size_t equals = line.find(" = ");
            settings += "set Kindralis." + line.substr(2, equals - 2) + " " + line.substr(equals + 3) + "\n";
        }
        std::ofstream(act) << "create KindralSimulator Kindralis\nset Kindralis.rendinput \"" << Path("box") << "\"\n"
                           << settings << host_ << "create Camera Camera01\nset Camera01.fov 0.6981317\n"
                           << "rotate Camera01 90 0 0\nmove Camera01 8 -40 9\n"
                           << "viewport " << kWidth << " " << kHeight << " Camera01\n"
                           << "background " << background_ << "\n"
                           << (lit_ ? "omni Omni01 1 1 1 " + std::to_string(kLightIntensity) +
                                          " 2 1\nmove Omni01 8 4 30\n"
                                    : "")
                           << "render 0 0 host Glimra\n";
        const commandtest::CommandRun run = commandtest::RunCommand(
            "XDG_DOCUMENTS_DIR=" + Path("documents") + " " + HEADLESS_HOST + " --quiet --plugin " + KINDRAL2_LIBRARY +
            " --plugin " + GLIMRA_BUILD_DIR + "/libglimra_host.so " + act + " 2>&1");
        EXPECT_EQ(run.exitCode, 0) << run.out;
        return glimratest::ReadPng(Path("host") + "/box.0000.png");
    }

    // Simple smoke that only absorbs: one unit of it lets 0.9 through.
    void Absorbing()
    {
        shading_ = "  targ = 0\n  smoketransp = 0.1\n  darg = 0\n  earg = 0\n";
        background_ = "1 1 1";
        lit_ = false;
    }
    // The same smoke scattering its simple colour, lit by one point light
    // above the box (the host's omni with inverse-square decay from one
    // unit, the renderer's point light), over black.
    void LitByOnePointLight()
    {
        shading_ = "  targ = 0\n  smoketransp = 0.1\n  earg = 0\n";
        background_ = "0 0 0";
        lit_ = true;
    }

    // The fire ball glowing by its temperature through the host's shipped
    // emission curve and lighting its smoke with 8 fire lights; the
    // stand-alone plug-in ships no emission curve, so its scene is given
    // the host's keys and the host's shipped fire settings.
    void Glowing()
    {
        shading_ = "  targ = 0\n  smoketransp = 0.5\n  lights = 8\n";
        host_ = "set Kindralis.al_enable true\n";
        std::string positions, colours, powers, codes;
        for (const EmissionKey& key : DefaultEmissionKeys()) {
            positions += " " + std::to_string(key.kelvin);
            colours += " (" + std::to_string(key.colour.r) + " " + std::to_string(key.colour.g) + " " +
                       std::to_string(key.colour.b) + ")";
            powers += " " + std::to_string(key.power);
            codes += " 3";
        }
        standalone_ = std::string(kHostScattering) +
                      "  no_alpha_e = 1\n  selfshadow = 2\n  al_placing = 1\n  ecolor_offset = 0\n"
                      "  ecolor_scale = 4000\n  ecolor_positions = [" +
                      positions + " ]\n  ecolor_colors = [" + colours + " ]\n  ecolor_interpolations = [" + codes +
                      " ]\n  elum_positions = [" + positions + " ]\n  elum_values = [" + powers +
                      " ]\n  elum_interpolations = [" + codes + " ]\n";
        background_ = "0 0 0";
        lit_ = false;
    }

    // Mean absolute difference per channel of the two images, and how many
    // pixels of the stand-alone one differ from the background by more
    // than a quarter.
    void ExpectAlike(const glimratest::RgbImage& standalone, const glimratest::RgbImage& host, int backgroundLevel,
                     double bound = 2.0)
    {
        ASSERT_TRUE(standalone.ok);
        ASSERT_TRUE(host.ok);
        ASSERT_EQ(host.width, kWidth);
        ASSERT_EQ(host.height, kHeight);
        ASSERT_EQ(standalone.width, kWidth);
        for (int channel = 0; channel < 3; ++channel) {
            double difference = 0.0;
            int changed = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    difference += std::abs(int(standalone.At(x, y)[channel]) - int(host.At(x, y)[channel]));
                    changed += std::abs(int(standalone.At(x, y)[channel]) - backgroundLevel) > 55;
                }
            EXPECT_LT(difference / (kWidth * kHeight), bound) << "channel " << channel;
            EXPECT_GT(changed, kWidth * kHeight / 10) << "the box is in view";
        }
    }

    static constexpr int kLightIntensity = 2000;
    // The host's shipped settings that the stand-alone plug-in ships
    // otherwise: the scattering mode "Analytic+shadows" (the stand-alone's
    // is "Analytic").
    static constexpr const char* kHostScattering = "  noscatter = 3\n";
    std::string shading_, background_, standalone_ = kHostScattering, host_;
    bool lit_ = false;
};

// Both images are Beer-Lambert of the box's chords with the same camera
// rays, so they differ by rounding alone: well under 2 of 255 on average.
TEST_F(OneFrameBothPlugins, AnAbsorbingBoxLooksTheSameThroughBothPlugins)
{
    WriteBox();
    Absorbing();
    ExpectAlike(Standalone(), Host(), 255);
}

// Inside the host the renderer's own context shades the atmosphere, so the
// renderer's light of the host's omni lights the smoke as the stand-alone
// point light does, and the smoke shadows itself alike in both, in the
// host's shipped scattering mode.
TEST_F(OneFrameBothPlugins, ABoxLitByOnePointLightLooksTheSameThroughBothPlugins)
{
    WriteBox();
    LitByOnePointLight();
    ExpectAlike(Standalone(), Host(), 0);
}

// A hot ball through the emission curve the host ships, lighting its smoke
// with its fire lights, looks alike through both plug-ins within 4 of 255.
TEST_F(OneFrameBothPlugins, AGlowingFireBallLooksTheSameThroughBothPlugins)
{
    WriteFireBall();
    Glowing();
    ExpectAlike(Standalone(), Host(), 0, 4.0);
}

}  // namespace

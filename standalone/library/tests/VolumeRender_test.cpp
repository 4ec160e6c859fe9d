#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "foundation/MessageOnlyProgress.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "foundation/tests/RayBoxChord.h"
#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/PointLight.h"
#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Scene.h"
#include "platform/glimra/sdk/SceneModifierInterface.h"
#include "render/bridge/RayRecord.h"
#include "standalone/library/KindralSimPlugin.h"
#include "standalone/library/KindralVolPlugin.h"
#include "standalone/objectmodel/KindBases.h"
#include "standalone/library/tests/LibraryTestSupport.h"

// Renders cache frames through the cache, simulator and volumetric
// plug-ins with the stand-in renderer, as a scene file would.

namespace {

using GlimraUtils::Color;
using GlimraUtils::Image;
using kindraltest::Number;
using kindraltest::ParamValue;
using kindraltest::Reference;
using kindraltest::Text;

constexpr int kTpf = 1000;
constexpr int kCells = 16;
constexpr int kWidth = 32;
constexpr int kHeight = 24;
const Color kBackground(0.2f, 0.3f, 0.4f);

class VolumeRenderTest : public kindraltest::LibraryPluginTest {
protected:
    void SetUp() override
    {
        CacheFileTest::SetUp();
        cache = Make("KindralisCache");
        sim = Make("KindralisSim");
        vol = Make("KindralisSimVol");
        Set(cache, "cache_path", Text(Path("sphere")));
        Set(sim, "cache", Reference(cache));
        Set(sim, "targ", Number(2, kindraltest::ValueKind::kInteger));
        Set(sim, "earg", Number(0, kindraltest::ValueKind::kInteger));
        // A plain list of one opacity (mode 1): 0.5 per unit length in every
        // cell of the box, whatever its smoke.
        Set(sim, "transpmode", Number(1, kindraltest::ValueKind::kInteger));
        Set(sim, "transp", Number(0.5));
        Set(vol, "kindral_sim", std::vector<ParamValue>{Reference(sim)});
        scene.background = kBackground;
        scene.camera.Aim(GlimraUtils::DVector(8, 8, -30), GlimraUtils::Vector(8, 8, 8), GlimraUtils::Vector(0, 1, 0), 45.0f);
        scene.plugins = {cache, sim, vol};
        settings.width = kWidth;
        settings.height = kHeight;
    }

    // A frame of one grid channel (smoke unless told) whose value at each
    // cell centre comes from density.
    template <typename Density>
    void WriteFrame(Density density, int channel = GridChannel::kSmoke,
                    const IntPoint& size = IntPoint(kCells, kCells, kCells))
    {
        IFluidCore::VisualData frame;
        frame.gridSize = size;
        frame.time = 0;
        frame.frameDuration = 1.0f;
        frame.gridTransform.MakeIdentity();
        std::vector<float> smoke;
        for (int z = 0; z < size.z; ++z)
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                    smoke.push_back(density(x + 0.5f, y + 0.5f, z + 0.5f));
        std::vector<int32_t> blob;
        ylktest::AppendRecord(blob, channel, ylktest::Compressed(smoke, size));
        ylktest::SetBlob(frame, blob);
        ASSERT_TRUE(SaveCacheFrame(frame, Path("sphere").c_str(), int32_t(GridChannel::Bit(channel)), kTpf));
    }
    // A frame of temperature and smoke, each x fastest over size.
    void WriteHeatAndSmoke(const IntPoint& size, const std::vector<float>& heat, const std::vector<float>& smoke)
    {
        IFluidCore::VisualData frame;
        frame.gridSize = size;
        frame.time = 0;
        frame.frameDuration = 1.0f;
        frame.gridTransform.MakeIdentity();
        std::vector<int32_t> blob;
        ylktest::AppendRecord(blob, GridChannel::kTemperature, ylktest::Compressed(heat, size));
        ylktest::AppendRecord(blob, GridChannel::kSmoke, ylktest::Compressed(smoke, size));
        ylktest::SetBlob(frame, blob);
        const auto channels = int32_t(GridChannel::Bit(GridChannel::kTemperature) | GridChannel::Bit(GridChannel::kSmoke));
        ASSERT_TRUE(SaveCacheFrame(frame, Path("sphere").c_str(), channels, kTpf));
    }
    // A frame of temperature and smoke over a cube of n cells a side, both
    // of a cell from heatAndSmoke(x, y, z).
    template <typename HeatAndSmoke>
    void WriteHeatAndSmokeCube(int n, HeatAndSmoke heatAndSmoke)
    {
        std::vector<float> heat, smoke;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const auto [h, m] = heatAndSmoke(x, y, z);
                    heat.push_back(h);
                    smoke.push_back(m);
                }
        WriteHeatAndSmoke(IntPoint(n, n, n), heat, smoke);
    }
    void WriteSphere()
    {
        WriteFrame([](float x, float y, float z) {
            const float r = std::sqrt((x - 8) * (x - 8) + (y - 8) * (y - 8) + (z - 8) * (z - 8));
            return r < 6.0f ? 1.0f : 0.0f;
        });
    }

    Image Render(int threads)
    {
        settings.threads = threads;
        return kindraltest::RenderedFrame(scene, settings, &progress);
    }

    static bool SameColour(const Color& a, const Color& b)
    {
        return std::fabs(a.r - b.r) < 1e-6f && std::fabs(a.g - b.g) < 1e-6f && std::fabs(a.b - b.b) < 1e-6f;
    }
    static void ExpectBackground(const Image& image)
    {
        for (const Color& c : image.pixels)
            ASSERT_TRUE(SameColour(c, kBackground)) << c.r << " " << c.g << " " << c.b;
    }

    GlimraUtils::GlimraPlugin* cache = nullptr;
    GlimraUtils::GlimraPlugin* sim = nullptr;
    GlimraUtils::GlimraPlugin* vol = nullptr;
    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
};

TEST_F(VolumeRenderTest, ASmokeSphereShowsInTheMiddleOnly)
{
    WriteSphere();
    const Image one = Render(1);
    ASSERT_EQ(one.width, kWidth);
    EXPECT_FALSE(SameColour(one.At(kWidth / 2, kHeight / 2), kBackground));
    for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}})
        EXPECT_TRUE(SameColour(one.At(x, y), kBackground)) << x << "," << y;
    const Image eight = Render(8);
    ASSERT_EQ(eight.pixels.size(), one.pixels.size());
    EXPECT_EQ(0, std::memcmp(eight.pixels.data(), one.pixels.data(), one.pixels.size() * sizeof(Color)));
}

TEST_F(VolumeRenderTest, AnEmptyListOrADisabledSimulatorShowsTheBackground)
{
    WriteSphere();
    Set(sim, "enabled", Number(0, kindraltest::ValueKind::kInteger));
    ExpectBackground(Render(2));
    Set(sim, "enabled", Number(1, kindraltest::ValueKind::kInteger));
    Set(vol, "kindral_sim", std::vector<ParamValue>{});
    ExpectBackground(Render(2));
}

// Asks to stop once a simulator has set up its frame: the renderer then
// skips every plug-in's frameBegin and ends the frame, the cache (listed
// first) before the simulator.
class StopAfterTheSimulatorsSetUp final : public GlimraUtils::MessageOnlyProgress {
public:
    void Message(int, int, const char* fmt, ...) override __attribute__((format(printf, 4, 5)))
    {
        if (std::string(fmt).rfind("[KindralSimPlugin] grid", 0) == 0)
            stop = 1;
    }
    int GetAbort() override { return stop; }
    int stop = 0;
};

// The simulator's set-up searches the clear cells beside the rest, and its
// frameBegin takes them. A stop that skips frameBegin leaves the search to
// the frame's end, where the cache frees the channels before the simulator
// ends its frame: the search must not read them then (the address
// sanitizer sees it), and the next frame renders as if none had stopped.
TEST_F(VolumeRenderTest, AStopBeforeTheFrameBeginsLetsTheCacheFreeTheChannelsFirst)
{
    // A grid whose search still runs as the frame ends, clear around the sphere.
    WriteFrame(
        [](float x, float y, float z) {
            const float r = std::sqrt((x - 8) * (x - 8) + (y - 8) * (y - 8) + (z - 8) * (z - 8));
            return r < 6.0f ? 1.0f : 0.0f;
        },
        GridChannel::kSmoke, IntPoint(96, 96, 96));
    Set(sim, "transp", std::vector<ParamValue>{});
    Set(sim, "transp_positions", kindraltest::Numbers({0, 1}));
    Set(sim, "transp_values", kindraltest::Numbers({0, 0.5}));
    Set(sim, "transp_interpolations", kindraltest::Numbers({1, 1}, kindraltest::ValueKind::kInteger));
    const Image whole = Render(2);
    StopAfterTheSimulatorsSetUp stopping;
    {
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        EXPECT_FALSE(renderer.Render(0, 0, &stopping, nullptr));
    }
    EXPECT_EQ(stopping.stop, 1);
    const Image next = Render(2);
    ASSERT_EQ(next.pixels.size(), whole.pixels.size());
    EXPECT_EQ(0, std::memcmp(next.pixels.data(), whole.pixels.data(), whole.pixels.size() * sizeof(Color)));
}

TEST_F(VolumeRenderTest, AnEntryWithoutTheInterfaceIsLoggedAndTheOthersRender)
{
    WriteSphere();
    const std::string log = Path("render.log");
    SetLogFilePath(log);
    Set(vol, "kindral_sim", std::vector<ParamValue>{Reference(vol), Reference(sim)});
    const Image image = Render(1);
    SetLogFilePath("");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[KindralVolPlugin] The Kindral simulator plugin do not support KindralSimInterface.\n"),
              std::string::npos);
    EXPECT_FALSE(SameColour(image.At(kWidth / 2, kHeight / 2), kBackground));
}

// The chord of the ray from the camera through image point (px, py)
// through the grid's box, 0 when it misses.
double Chord(const GlimraUtils::PinholeCamera& camera, double px, double py)
{
    const GlimraUtils::Vector d = camera.DirectionThrough(px, py, kWidth, kHeight);
    const double o[3] = {camera.position.x, camera.position.y, camera.position.z};
    const double u[3] = {d.x, d.y, d.z};
    const double lo[3] = {0.0, 0.0, 0.0};
    const double hi[3] = {kCells, kCells, kCells};
    return RayBoxChord(o, u, lo, hi);
}

// Constant absorbing smoke, no emission, no scattering, before white: a
// pixel shows the Beer-Lambert transmittance exp(-sigma d) of its chord.
TEST_F(VolumeRenderTest, AbsorptionFollowsBeerLambertAlongTheChord)
{
    WriteFrame([](float, float, float) { return 1.0f; });
    const double opacityPerUnit = 0.1;
    Set(sim, "transp", Number(opacityPerUnit));
    Set(sim, "darg", Number(0, kindraltest::ValueKind::kInteger));
    scene.background = Color(1, 1, 1);
    scene.camera.Aim(GlimraUtils::DVector(5, 7, -20), GlimraUtils::Vector(8, 8, 8), GlimraUtils::Vector(0, 1, 0), 45.0f);
    const Image image = Render(2);
    const double sigma = -std::log(1.0 - opacityPerUnit);
    int checked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double lo = 1e30, hi = 0.0;
            for (auto [cx, cy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                const double d = Chord(scene.camera, x + cx, y + cy);
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
            if (lo <= 0.0)
                continue;  // the pixel is not wholly inside the box's image
            const double shown = image.At(x, y).g;
            EXPECT_GE(shown, std::exp(-sigma * hi) * 0.99 - 1e-6) << x << "," << y;
            EXPECT_LE(shown, std::exp(-sigma * lo) * 1.01 + 1e-6) << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 50);
}

// What the simulator's shader holds once its frame begin has run.
void AfterFrameBegin(GlimraUtils::Scene& scene, GlimraUtils::RenderSettings& settings,
                     kindraltest::RecordingProgress& progress, GlimraUtils::GlimraPlugin* sim,
                     const std::function<void(const Kindral::KindralRenderer&)>& check)
{
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.SetSequenceProgress(&progress);
    renderer.RunEvents(0, 0, &progress, [&](int) {
        ASSERT_NE(Kindral::SimInterfaceOf(sim)->getRenderer(0), nullptr);
        check(static_cast<Kindral::KindralSimPlugin*>(sim)->Bridge());
    });
}

// A node turned 90 degrees about z and scaled by 2: half a cell per world
// unit, whichever way the grid's first axis points.
TEST_F(VolumeRenderTest, CellsPerUnitFollowTheFirstAxisLength)
{
    WriteSphere();
    ParamValue node;
    node.kind = kindraltest::ValueKind::kTransform;
    const double numbers[12] = {0, 2, 0, -2, 0, 0, 0, 0, 2, 1, 2, 3};
    std::copy(std::begin(numbers), std::end(numbers), node.numbers);
    Set(sim, "node_transform", node);
    AfterFrameBegin(scene, settings, progress, sim,
                    [](const Kindral::KindralRenderer& bridge) { EXPECT_FLOAT_EQ(bridge.cellsPerUnit, 0.5f); });
}

// A frame holds its grid in the simulator's own space: on a node moved and
// turned, seen by a camera moved and turned alike, a box of haze with three
// different sides renders as it does at the origin; the camera left behind
// sees another picture.
TEST_F(VolumeRenderTest, AMovedAndTurnedNodeRendersItsFrameWhereItStands)
{
    WriteFrame([](float, float, float) { return 1.0f; }, GridChannel::kSmoke, IntPoint(16, 10, 6));
    const GlimraUtils::Vector offset(40, -25, 12);
    auto turn = [](const GlimraUtils::Vector& v) {
        const float a = 0.4f, b = 1.1f;
        const GlimraUtils::Vector p(v.x, v.y * std::cos(a) - v.z * std::sin(a), v.y * std::sin(a) + v.z * std::cos(a));
        return GlimraUtils::Vector(p.x * std::cos(b) - p.y * std::sin(b), p.x * std::sin(b) + p.y * std::cos(b), p.z);
    };
    auto place = [&](const GlimraUtils::Vector& v) { return turn(v) + offset; };
    const GlimraUtils::Vector eye(8, 8, -30), target(8, 8, 8), up(0, 1, 0);
    const Image atOrigin = Render(2);
    ParamValue node;
    node.kind = kindraltest::ValueKind::kTransform;
    const GlimraUtils::Vector rows[4] = {turn({1, 0, 0}), turn({0, 1, 0}), turn({0, 0, 1}), offset};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k)
            node.numbers[3 * r + k] = rows[r][k];
    Set(sim, "node_transform", node);
    const Image behind = Render(2);
    const GlimraUtils::Vector placedEye = place(eye);
    scene.camera.Aim(GlimraUtils::DVector(placedEye.x, placedEye.y, placedEye.z), place(target), turn(up), 45.0f);
    const Image placed = Render(2);
    int smoky = 0, moved = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float shown = atOrigin.At(x, y).g;
            EXPECT_NEAR(placed.At(x, y).g, shown, 2.0f / 255) << x << "," << y;
            smoky += shown < 0.9f * kBackground.g;
            moved += std::fabs(behind.At(x, y).g - shown) > 0.1f * kBackground.g;
        }
    EXPECT_GT(smoky, 40);
    EXPECT_GT(moved, 40);
}

// Each offset and scale pair places its table over the grid values: the
// shader maps a value v to (v - offset) / scale.
TEST_F(VolumeRenderTest, OffsetsAndScalesAreTheShadersMappings)
{
    WriteSphere();
    Set(sim, "ecolor_offset", Number(500));
    Set(sim, "ecolor_scale", Number(2000));
    Set(sim, "dcolor_offset", Number(-1));
    Set(sim, "dcolor_scale", Number(4));
    Set(sim, "transp_offset", Number(0.25));
    Set(sim, "transp_scale", Number(0.5));
    AfterFrameBegin(scene, settings, progress, sim, [](const Kindral::KindralRenderer& shader) {
        const struct {
            int slot;
            float offset, scale;
        } expected[] = {{kEmissionSlot, 500, 2000}, {kDiffuseSlot, -1, 4}, {kTransparencySlot, 0.25f, 0.5f}};
        for (const auto& e : expected) {
            EXPECT_FLOAT_EQ(shader.channelMap[e.slot].scale, 1.0f / e.scale) << e.slot;
            EXPECT_FLOAT_EQ(shader.channelMap[e.slot].offset, -e.offset / e.scale) << e.slot;
        }
    });
}

// A fire gradient over temperature in kelvin, placed by "ecolor_offset" and
// "ecolor_scale": a grid of one temperature glows in the gradient's colour
// at that temperature, not in its last one.
TEST_F(VolumeRenderTest, AGradientOverKelvinGlowsInTheColourOfEachTemperature)
{
    Set(sim, "earg", Number(1, kindraltest::ValueKind::kInteger));
    Set(sim, "darg", Number(0, kindraltest::ValueKind::kInteger));
    Set(sim, "transp", Number(0.05));  // a grey haze, which keeps the glow's hue
    Set(sim, "ecolor_positions", kindraltest::Numbers({1000, 2000}));
    Set(sim, "ecolor_colors", {kindraltest::Rgb(1, 0, 0), kindraltest::Rgb(1, 1, 0)});
    Set(sim, "ecolor_interpolations", kindraltest::Numbers({1, 1}, kindraltest::ValueKind::kInteger));
    Set(sim, "elum_positions", kindraltest::Numbers({0}));
    Set(sim, "elum_values", kindraltest::Numbers({1500}));
    Set(sim, "elum_interpolations", kindraltest::Numbers({1}, kindraltest::ValueKind::kInteger));
    Set(sim, "ecolor_offset", Number(500));
    Set(sim, "ecolor_scale", Number(2000));
    scene.background = Color(0, 0, 0);
    for (float kelvin : {1250.0f, 1750.0f}) {
        WriteFrame([kelvin](float, float, float) { return kelvin; }, GridChannel::kTemperature);
        const Color glow = Render(1).At(kWidth / 2, kHeight / 2);
        ASSERT_GT(glow.r, 0.0f) << kelvin;
        // from red at 1000 K to yellow at 2000 K the green rises linearly
        EXPECT_NEAR(glow.g / glow.r, (kelvin - 1000.0f) / 1000.0f, 1e-3f) << kelvin;
        EXPECT_EQ(glow.b, 0.0f) << kelvin;
    }
}

ParamValue Integer(int v) { return Number(v, kindraltest::ValueKind::kInteger); }

double MeanGreen(const Image& image)
{
    double sum = 0.0;
    for (const Color& c : image.pixels)
        sum += c.g;
    return sum / double(image.pixels.size());
}

double DeviationOfGreen(const Image& image)
{
    const double mean = MeanGreen(image);
    double sum = 0.0;
    for (const Color& c : image.pixels)
        sum += (c.g - mean) * (c.g - mean);
    return std::sqrt(sum / double(image.pixels.size()));
}

constexpr double kPi = 3.14159265358979;

// A wide slab of smoke 8 cells thick filling a 32 x 32 x 8 grid, optical
// depth 0.7 across, seen face on from far along +z, its middle filling
// the image; a far point light that gives the slab an irradiance of 1.
class LitSlabTest : public VolumeRenderTest {
protected:
    static constexpr int kThickness = 8;
    static constexpr double kDepth = 0.7;

    void SetUp() override
    {
        VolumeRenderTest::SetUp();
        WriteFrame([](float, float, float) { return 1.0f; }, GridChannel::kSmoke, IntPoint(32, 32, kThickness));
        Set(sim, "transp", Number(1.0 - std::exp(-kDepth / kThickness)));
        scene.background = Color(0, 0, 0);
        scene.camera.Aim(GlimraUtils::DVector(16, 16, -400), GlimraUtils::Vector(16, 16, 4), GlimraUtils::Vector(0, 1, 0), 1.5f);
        scene.lights = {&light};
    }

    // The light at `degrees` from the direction back to the camera: 0 in
    // front of the slab, 180 straight behind it.
    void LightFrom(double degrees)
    {
        const double a = degrees * kPi / 180.0;
        light.position = GlimraUtils::DVector(16 + kFar * std::sin(a), 16, 4 - kFar * std::cos(a));
    }

    // The single-scattering radiance of the slab seen face on, lit from
    // `degrees`, in units of the albedo times the phase function.
    static double SingleScattering(double degrees, double depth = kDepth)
    {
        const double c = std::cos(degrees * kPi / 180.0), mu = std::fabs(c);
        const double sigma = depth / kThickness;
        const int n = 100000;
        const double dz = double(kThickness) / n;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double z = (i + 0.5) * dz;  // depth from the face the camera sees
            const double toLight = (c > 0.0 ? z : kThickness - z) / mu;
            sum += sigma * std::exp(-sigma * (toLight + z)) * dz;
        }
        return sum;
    }

    static constexpr double kFar = 1000.0;
    GlimraUtils::PointLight light{GlimraUtils::DVector(0, 0, 0), Color(1, 1, 1), float(kFar * kFar)};
};

// The shipped switches: jitter, the light cache, "pmbounces", the analytic
// shadows. The smoke's light is smooth from pixel to pixel.
TEST_F(LitSlabTest, AUniformSlabRendersWithoutGrain)
{
    LightFrom(30.0);
    const Image image = Render(2);
    const double mean = MeanGreen(image);
    ASSERT_GT(mean, 0.0);
    EXPECT_LT(DeviationOfGreen(image), 0.01 * mean);
}

// Light from behind scatters towards the camera as single scattering says,
// with the light cache and without it, in the shipped shading mode and in
// the single-scattering one.
TEST_F(LitSlabTest, LightFromBehindScattersAsTheSingleScatteringIntegral)
{
    Set(sim, "rendstep", Integer(10));
    for (int mode : {2, 0})
        for (int cache : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "noscatter " << mode << (cache ? ", light cache" : ", direct light"));
            Set(sim, "noscatter", Integer(mode));
            Set(sim, "lightcache", Integer(cache));
            LightFrom(0.0);
            const double front = MeanGreen(Render(2));
            ASSERT_GT(front, 0.0);
            for (double degrees : {135.0, 180.0}) {
                LightFrom(degrees);
                const double expected = SingleScattering(degrees) / SingleScattering(0.0);
                EXPECT_NEAR(MeanGreen(Render(2)) / front, expected, 0.02 * expected) << degrees;
            }
        }
}

// An optically thick slab (depth 3) lit from behind is darker than lit from
// the front in every shading mode: its own shadow holds back the light.
TEST_F(LitSlabTest, AThickSlabLitFromBehindIsDarkerInEveryMode)
{
    const double depth = 3.0;
    Set(sim, "transp", Number(1.0 - std::exp(-depth / kThickness)));
    const double expected = SingleScattering(180.0, depth) / SingleScattering(0.0, depth);
    for (int mode : {2, 0, 3}) {
        SCOPED_TRACE(testing::Message() << "noscatter " << mode);
        Set(sim, "noscatter", Integer(mode));
        LightFrom(0.0);
        const double front = MeanGreen(Render(2));
        LightFrom(180.0);
        const double back = MeanGreen(Render(2));
        ASSERT_GT(front, 0.0);
        // Single scattering says 0.30; an estimate of multiple scattering
        // may lift the back-lit side, never to the front-lit one's half.
        EXPECT_LT(back / front, 0.5) << "single scattering says " << expected;
    }
}

// Dense smoke, 0.9 opacity per cell, lit from the camera's side and from
// behind it at an angle, in units that a thin slab at a fine step gives.
// Lit where each step's in-scattering is centred, the direct light gives
// the single-scattering integral once a step is a quarter of a cell or
// less across the light's fall; the light cache gives the integral too,
// and the same brightness at every step.
TEST_F(LitSlabTest, DenseSmokeIsLitAsTheIntegralAtFineStepsAndAlikeAtAll)
{
    Set(sim, "lightcache", Integer(0));
    Set(sim, "rendstep", Integer(10));
    LightFrom(0.0);
    const double unit = MeanGreen(Render(2)) / SingleScattering(0.0);
    ASSERT_GT(unit, 0.0);
    const double depth = -std::log(0.1) * kThickness;
    Set(sim, "transp", Number(0.9));
    const struct {
        double degrees;
        int step;
    } direct[] = {{0.0, 25}, {0.0, 10}, {60.0, 10}};
    for (const auto& c : direct) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, rendstep " << c.step);
        Set(sim, "rendstep", Integer(c.step));
        LightFrom(c.degrees);
        const double expected = SingleScattering(c.degrees, depth);
        EXPECT_NEAR(MeanGreen(Render(2)) / unit, expected, 0.02 * expected);
    }
    Set(sim, "lightcache", Integer(1));
    for (double degrees : {0.0, 60.0}) {
        LightFrom(degrees);
        Set(sim, "rendstep", Integer(10));
        const double fine = MeanGreen(Render(2));
        const double expected = SingleScattering(degrees, depth);
        EXPECT_NEAR(fine / unit, expected, 0.02 * expected) << degrees << " degrees, light cache";
        for (int step : {100, 50, 25}) {
            Set(sim, "rendstep", Integer(step));
            EXPECT_NEAR(MeanGreen(Render(2)) / fine, 1.0, 0.02) << degrees << " degrees, rendstep " << step;
        }
    }
}

// "noscatter" 3 lights the smoke by the analytic multiple-scattering
// transmittance of its own shadow: brighter than 0's single scattering.
TEST_F(LitSlabTest, AnalyticScatteringIsNotTheSingleScattering)
{
    LightFrom(180.0);
    Set(sim, "noscatter", Integer(0));
    const double single = MeanGreen(Render(2));
    Set(sim, "noscatter", Integer(3));
    const double analytic = MeanGreen(Render(2));
    ASSERT_GT(single, 0.0);
    EXPECT_GT(analytic, 1.05 * single);
}

// Without scattering ("darg" 0) the smoke still absorbs: a slab of three
// cells, each letting half through, passes an eighth to the camera and into
// its shadow on a floor below, lit from straight above.
TEST_F(VolumeRenderTest, SmokeWithoutScatteringAbsorbsOnEveryRay)
{
    const int thickness = 3;
    WriteFrame([](float, float, float) { return 1.0f; }, GridChannel::kSmoke, IntPoint(kCells, thickness, kCells));
    Set(sim, "transp", Number(0.5));
    Set(sim, "darg", Integer(0));
    const double passed = std::pow(0.5, thickness);

    scene.background = Color(1, 1, 1);
    scene.camera.Aim(GlimraUtils::DVector(8, 400, 8), GlimraUtils::Vector(8, 0, 8), GlimraUtils::Vector(0, 0, 1), 1.0f);
    const Image seen = Render(2);
    for (const Color& c : seen.pixels)
        ASSERT_NEAR(c.g, passed, 0.01 * passed);

    GlimraUtils::AnalyticPlane floor(-10.0, 200.0, Color(1, 1, 1));
    GlimraUtils::PointLight light(GlimraUtils::DVector(8, 1000, 8), Color(1, 1, 1), 1e6f);
    scene.primitives = {&floor};
    scene.lights = {&light};
    scene.background = Color(0, 0, 0);
    scene.camera.Aim(GlimraUtils::DVector(40, -1, 8), GlimraUtils::Vector(8, -10, 8), GlimraUtils::Vector(0, 1, 0), 10.0f);
    const Image shaded = Render(2);
    Set(sim, "enabled", Integer(0));
    const Image bare = Render(2);
    int checked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const GlimraUtils::Vector d = scene.camera.DirectionThrough(x + 0.5, y + 0.5, kWidth, kHeight);
            if (d.y >= 0.0f)
                continue;
            const double t = -9.0 / d.y;
            const double fx = 40 + d.x * t, fz = 8 + d.z * t;
            if (fx < 2 || fx > kCells - 2 || fz < 2 || fz > kCells - 2)
                continue;  // not in the middle of the shadow
            ASSERT_GT(bare.At(x, y).g, 0.0f);
            EXPECT_NEAR(shaded.At(x, y).g / bare.At(x, y).g, passed, 0.01 * passed) << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 10);
}

// An emitting, absorbing box with opacity-weighted emission ("no_alpha_e"
// 0), on black and unlit: a pixel shows S (1 - exp(-sigma d)) of its chord,
// S the table's colour, whether the smoke scatters or not.
TEST_F(VolumeRenderTest, OpacityWeightedEmissionIsTheEmissionAbsorptionSolution)
{
    WriteFrame([](float, float, float) { return 1.0f; });
    const double opacityPerUnit = 0.1, emitted = 0.6;
    Set(sim, "transp", Number(opacityPerUnit));
    Set(sim, "earg", Integer(2));
    Set(sim, "ecolor", {kindraltest::Rgb(float(emitted), 0.3f, 0.1f)});
    scene.camera.Aim(GlimraUtils::DVector(5, 7, -20), GlimraUtils::Vector(8, 8, 8), GlimraUtils::Vector(0, 1, 0), 45.0f);
    scene.background = Color(0, 0, 0);
    const double sigma = -std::log(1.0 - opacityPerUnit);
    for (int darg : {0, 5}) {
        SCOPED_TRACE(darg);
        Set(sim, "darg", Integer(darg));
        const Image image = Render(2);
        int checked = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                double lo = 1e30, hi = 0.0;
                for (auto [cx, cy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                    const double d = Chord(scene.camera, x + cx, y + cy);
                    lo = std::min(lo, d);
                    hi = std::max(hi, d);
                }
                if (lo <= 0.0)
                    continue;
                const double shown = image.At(x, y).r;
                EXPECT_GE(shown, emitted * (1.0 - std::exp(-sigma * lo)) * 0.99 - 1e-6) << x << "," << y;
                EXPECT_LE(shown, emitted * (1.0 - std::exp(-sigma * hi)) * 1.01 + 1e-6) << x << "," << y;
                ++checked;
            }
        EXPECT_GT(checked, 50);
    }
}

// Emission per unit length ("no_alpha_e" 1, the table's colour times 0.01)
// through strongly absorbing smoke, half a cell per step: a pixel whose ray
// crosses the box's front and back two cells or more from its sides shows
// S / k (1 - exp(-k d)), which steps adding S s would miss by some 17 %.
TEST_F(VolumeRenderTest, EmissionPerUnitLengthIsTheEmissionAbsorptionSolution)
{
    WriteFrame([](float, float, float) { return 1.0f; });
    const double opacityPerUnit = 0.5, emitted = 0.6 * 0.01;
    Set(sim, "transp", Number(opacityPerUnit));
    Set(sim, "earg", Integer(2));
    Set(sim, "no_alpha_e", Integer(1));
    Set(sim, "ecolor", {kindraltest::Rgb(0.6f, 0.3f, 0.1f)});
    Set(sim, "darg", Integer(0));
    scene.camera.Aim(GlimraUtils::DVector(6, 7, -40), GlimraUtils::Vector(8, 8, 8), GlimraUtils::Vector(0, 1, 0), 45.0f);
    scene.background = Color(0, 0, 0);
    const double k = -std::log(1.0 - opacityPerUnit);
    const Image image = Render(2);
    int checked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const GlimraUtils::Vector u = scene.camera.DirectionThrough(x + 0.5, y + 0.5, kWidth, kHeight);
            const double front = 40.0 / u.z, back = (40.0 + kCells) / u.z;
            const double xs[2] = {6 + u.x * front, 6 + u.x * back}, ys[2] = {7 + u.y * front, 7 + u.y * back};
            if (std::min(xs[0], xs[1]) < 2 || std::max(xs[0], xs[1]) > kCells - 2 || std::min(ys[0], ys[1]) < 2 ||
                std::max(ys[0], ys[1]) > kCells - 2)
                continue;
            const double d = back - front;
            const double expected = emitted / k * (1.0 - std::exp(-k * d));
            EXPECT_NEAR(image.At(x, y).r, expected, 0.01 * expected) << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 20);
}

// A shadow ray marched inside a camera ray's march (a light's shadow
// through the smoke) leaves the calling thread's index as it found it, so
// the rest of the camera march looks its textures up in its own context.
TEST_F(VolumeRenderTest, AShadowMarchInsideAMarchKeepsTheThreadIndex)
{
    WriteSphere();
    settings.threads = 2;
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.SetSequenceProgress(&progress);
    renderer.RunEvents(0, 0, &progress, [&](int) {
        auto* volumetric = static_cast<GlimraUtils::VolumetricInterface*>(
            vol->getInterface(GlimraUtils::InterfaceIds::kVolumetric));
        GlimraUtils::GlimraContext shadow;
        shadow.init(renderer.Core().getThreadData(1), &renderer.Core());
        shadow.rayTypeBits = GlimraUtils::RayType::kShadow;
        shadow.setRay(GlimraUtils::DVector(8, 8, -10), GlimraUtils::Vector(0, 0, 1), 0.0, 40.0);
        Kindral::KindralRenderer::SetCallingThread(1);
        volumetric->getVolume()->shadeSegment(shadow, 0.0, 40.0);
        EXPECT_LT(shadow.shadeResult.transparency.g, 1.0f);  // it did march the smoke
        EXPECT_EQ(Kindral::KindralRenderer::CallingThread(), 1);
        Kindral::KindralRenderer::SetCallingThread(-1);
    });
}

// Motion blur, or a render channel of velocities (type 113), wants the
// frame's velocities: a frame without them is rendered with a warning. The
// shutter's centre reaches the bridge.
TEST_F(VolumeRenderTest, MotionWithoutVelocitiesIsWarnedOf)
{
    WriteSphere();
    const std::string warning = "[KindralSimPlugin] Motion blur without velocity channel will not work properly.\n";
    auto warned = [&] {
        for (const auto& m : progress.Messages())
            if (m.text == warning && m.level == 19998)
                return true;
        return false;
    };
    AfterFrameBegin(scene, settings, progress, sim, [](const Kindral::KindralRenderer&) {});
    EXPECT_FALSE(warned());
    settings.motionBlur = true;
    settings.motionBlurCenter = 0.25f;
    AfterFrameBegin(scene, settings, progress, sim,
                    [](const Kindral::KindralRenderer& bridge) { EXPECT_EQ(bridge.motionBlurCenter, 0.25f); });
    EXPECT_TRUE(warned());
}

TEST_F(VolumeRenderTest, AVelocityChannelWantsMotionToo)
{
    WriteSphere();
    settings.channels = {113};
    Render(1);
    bool warned = false;
    for (const auto& m : progress.Messages())
        warned = warned || m.text.find("Motion blur without velocity channel") != std::string::npos;
    EXPECT_TRUE(warned);
}

// Counts the displacement preparations by their progress title.
class DisplacementTitles final : public GlimraUtils::MessageOnlyProgress {
public:
    void SetText(const char* text) override
    {
        if (std::string(text) == "Kindralis Simulator - preprocessing displacement...")
            ++count;
    }
    std::atomic<int> count{0};
};

// Clients of one frame asking at once prepare the displacement once; a
// client passing 1 never does.
TEST_F(VolumeRenderTest, DisplacementIsPreparedOncePerFrameWhateverTheClients)
{
    WriteSphere();
    Set(sim, "displacement", Integer(1));
    scene.plugins = {cache, sim};
    DisplacementTitles titles;
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.RunEvents(0, 1, &titles, [&](int frame) {
        Kindral::KindralSimInterface* client = Kindral::SimInterfaceOf(sim);
        client->prepareDisplacement(1);
        EXPECT_EQ(titles.count.load(), frame);
        std::vector<std::thread> clients;
        for (int i = 0; i < 4; ++i)
            clients.emplace_back([client] { client->prepareDisplacement(0); });
        for (std::thread& t : clients)
            t.join();
        client->prepareDisplacement(0);
        EXPECT_EQ(titles.count.load(), frame + 1);
    });
}

// One hot cell above two thin smoke slabs, lit by nothing but the fire's
// own light: the near slab, 10 cells below the cell, covers the grid's
// left half, the far one, 20 cells below, its right half. Seen from above,
// points of the two in the same direction from the cell lie at d and 2d
// and take the light at the same angle: the brightness shows the square
// falloff through the whole road, from the frame through the light
// placement to the smoke's shading.
class FireLitSlabTest : public VolumeRenderTest {
protected:
    static constexpr int kSide = 64, kTall = 24;
    static constexpr int kNearSlab = 12, kFarSlab = 2;
    static constexpr double kOpacityPerCell = 0.004;  // optical depth 0.004
    // Cell coordinates are the cells' centres.
    const GlimraUtils::Vector hotCell{32, 32, 22};

    void SetUp() override
    {
        VolumeRenderTest::SetUp();
        WriteHotCellOverSlabs();
        // Opacity in proportion to the smoke: a plain "transp" list would be
        // a table whose first entry, the smoke-free cells', is that opacity,
        // and the whole box would glow.
        Set(sim, "transp", std::vector<ParamValue>{});
        Set(sim, "transp_positions", kindraltest::Numbers({0, 1}));
        Set(sim, "transp_values", kindraltest::Numbers({0, kOpacityPerCell}));
        Set(sim, "transp_interpolations", kindraltest::Numbers({1, 1}, kindraltest::ValueKind::kInteger));
        Set(sim, "earg", Integer(1));
        Set(sim, "ecolor_positions", kindraltest::Numbers({0, 1}));
        Set(sim, "ecolor_colors", {kindraltest::Rgb(1, 0.5f, 0.25f), kindraltest::Rgb(1, 0.5f, 0.25f)});
        Set(sim, "ecolor_interpolations", kindraltest::Numbers({1, 1}, kindraltest::ValueKind::kInteger));
        Set(sim, "ecolor_offset", Number(0));
        Set(sim, "ecolor_scale", Number(1));
        Set(sim, "elum_positions", kindraltest::Numbers({0, 1}));
        Set(sim, "elum_values", kindraltest::Numbers({0, 1}));
        Set(sim, "elum_interpolations", kindraltest::Numbers({1, 1}, kindraltest::ValueKind::kInteger));
        Set(sim, "lights", Integer(1));
        Set(sim, "lightscut", Number(0));
        // The light far above the glow of the hot cell itself.
        Set(sim, "lightsmult", Number(1e6));
        scene.background = Color(0, 0, 0);
        scene.camera.Aim(GlimraUtils::DVector(32, 32, 3000), GlimraUtils::Vector(32, 32, 0), GlimraUtils::Vector(0, 1, 0), 1.25f);
        settings.width = settings.height = kSide;
    }

    static bool NearSide(double x) { return x < 31.5; }

    void WriteHotCellOverSlabs()
    {
        WriteHotCellAnd([](int x, int, int z) { return (z == kNearSlab && x < 31) || (z == kFarSlab && x > 32); });
    }

    // Temperature 1 in the hot cell only; smoke in it and in the cells of
    // the slab.
    void WriteHotCellAnd(const std::function<bool(int, int, int)>& inSlab)
    {
        const IntPoint size(kSide, kSide, kTall);
        std::vector<float> heat, smoke;
        for (int z = 0; z < kTall; ++z)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const bool hot = x == int(hotCell.x) && y == int(hotCell.y) && z == int(hotCell.z);
                    const bool slab = inSlab(x, y, z);
                    heat.push_back(hot ? 1.0f : 0.0f);
                    smoke.push_back(hot || slab ? 1.0f : 0.0f);
                }
        WriteHeatAndSmoke(size, heat, smoke);
    }

    // The mean of brightness times squared distance to the hot cell over
    // one slab's pixels whose distance lies in [d, d * 1.1).
    double FalloffCorrected(const Image& image, bool nearSlab, double d) const
    {
        double sum = 0.0;
        int n = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const GlimraUtils::Vector u = scene.camera.DirectionThrough(x + 0.5, y + 0.5, kSide, kSide);
                const double z = nearSlab ? kNearSlab : kFarSlab;
                const double t = (scene.camera.position.z - z) / -u.z;
                const double px = scene.camera.position.x + u.x * t, py = scene.camera.position.y + u.y * t;
                const double dx = px - hotCell.x, dy = py - hotCell.y, dz = z - hotCell.z;
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (NearSide(px) != nearSlab || std::fabs(px - 32.0) < 2.0 || r < d || r >= d * 1.1)
                    continue;
                sum += image.At(x, y).g * r * r;
                ++n;
            }
        EXPECT_GT(n, 8) << d;
        return n ? sum / n : 0.0;
    }

    KindralEmLights& FireLights() { return static_cast<Kindral::KindralSimPlugin*>(sim)->Lights(); }

    // The fire lights' light on a white point 10 cells below the hot cell,
    // asked for a surface there and for a sample of the volume there.
    void ExpectTheLightsOutsideTheVolumeOnly(GlimraUtils::GlimraRenderer& renderer)
    {
        GlimraUtils::GlimraContext c;
        c.init(renderer.Core().getThreadData(0), &renderer.Core());
        c.shadingPoint = GlimraUtils::DVector(hotCell.x, hotCell.y, hotCell.z - 10.0f);
        c.shadingNormal = c.hit.normal = c.hit.surfaceNormal = GlimraUtils::Vector(0, 0, 1);
        GlimraUtils::LambertBRDF white(Color(1, 1, 1));
        EXPECT_GT(FireLights().Illuminate(c, white, nullptr).g, 0.0f) << "a surface";
        c.currentObject = static_cast<VolumeShader*>(&static_cast<Kindral::KindralSimPlugin*>(sim)->Bridge());
        EXPECT_EQ(FireLights().Illuminate(c, white, nullptr).g, 0.0f) << "the fire's own smoke";
    }
};

// The light the plug-in's fire lights give a white surface facing them at
// d and 2d from the hot cell, in one direction: a quarter at 2d.
TEST_F(FireLitSlabTest, TheFireLightFallsOffWithTheSquareOfTheDistance)
{
    settings.shadows = false;
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.SetSequenceProgress(&progress);
    GlimraUtils::Vector dir(-0.3f, 0.1f, -1.0f);
    dir = dir / dir.Length();
    renderer.RunEvents(0, 0, &progress, [&](int) {
        ASSERT_EQ(FireLights().lights.Count(), 1);
        const VolumeShader::ALight& light = FireLights().lights[0];
        EXPECT_NEAR(light.position.x, hotCell.x, 0.01f);
        EXPECT_NEAR(light.position.z, hotCell.z, 0.01f);
        auto lightAt = [&](float d) {
            GlimraUtils::GlimraContext c;
            c.init(renderer.Core().getThreadData(0), &renderer.Core());
            c.shadingPoint = GlimraUtils::DVector(light.position + dir * d);
            c.shadingNormal = c.hit.normal = c.hit.surfaceNormal = -dir;
            GlimraUtils::LambertBRDF white(Color(1, 1, 1));
            return FireLights().Illuminate(c, white, nullptr).g;
        };
        for (float d : {10.0f, 14.0f, 20.0f}) {
            const float near = lightAt(d), far = lightAt(2 * d);
            ASSERT_GT(near, 0.0f) << d;
            EXPECT_NEAR(far / near, 0.25f, 0.25f * 0.02f) << d;
        }
    });
}

// The whole road: the frame's hot cell becomes a fire light that lights the
// two slabs, and their pixels, corrected by the squared distance, agree at
// d and 2d; the box around them, free of smoke, stays black.
TEST_F(FireLitSlabTest, TheRenderedSlabsShowTheInverseSquareLaw)
{
    const Image image = Render(2);
    for (double d : {10.0, 12.0, 14.0}) {
        const double near = FalloffCorrected(image, true, d), far = FalloffCorrected(image, false, 2 * d);
        ASSERT_GT(near, 0.0) << d;
        EXPECT_NEAR(far / near, 1.0, 0.02) << d;
    }
    // Between the slabs the sight crosses no smoke but the hot cell's.
    int gap = 0;
    double nearest = 1e30;
    for (int x = 0; x < kSide; ++x) {
        const GlimraUtils::Vector u = scene.camera.DirectionThrough(x + 0.5, kSide / 2 + 0.5, kSide, kSide);
        const double px = scene.camera.position.x + u.x * (scene.camera.position.z - kNearSlab) / -u.z;
        if (std::fabs(px - 32.0) < nearest) {
            nearest = std::fabs(px - 32.0);
            gap = x;
        }
    }
    double inGap = 0.0, beside = 0.0;
    for (int y = 0; y < kSide; ++y)
        if (std::abs(y - kSide / 2) > 2) {
            inGap += image.At(gap, y).g;
            beside += image.At(gap - 4, y).g + image.At(gap + 4, y).g;
        }
    ASSERT_GT(beside, 0.0);
    EXPECT_LT(inGap, 0.01 * beside);
}

// A hot cell and a thin slab 10 cells from it, above, below or beside it,
// seen face on from either side, with the light cache and without: a point
// inside smoke takes the fire's light from every side, so all twelve show
// the same brightness times squared distance, at every distance.
class FireLitSidesTest : public FireLitSlabTest {
protected:
    static constexpr int kGrid = 44;
    static constexpr int kCentre = 22, kGap = 10;

    struct Side {
        int axis;  // 0 x, 2 z: the slab's normal
        int offset;  // the slab's cell along it, from the hot cell
    };


    void WriteSlab(const Side& side)
    {
        const IntPoint size(kGrid, kGrid, kGrid);
        std::vector<float> heat, smoke;
        for (int z = 0; z < kGrid; ++z)
            for (int y = 0; y < kGrid; ++y)
                for (int x = 0; x < kGrid; ++x) {
                    const int at[3] = {x, y, z};
                    const bool hot = x == kCentre && y == kCentre && z == kCentre;
                    heat.push_back(hot ? 1.0f : 0.0f);
                    smoke.push_back(hot || at[side.axis] == kCentre + side.offset ? 1.0f : 0.0f);
                }
        WriteHeatAndSmoke(size, heat, smoke);
    }

    // The camera far along the slab's normal, on the side `facing` (+1 or
    // -1), looking at the hot cell's foot on the slab.
    void LookAt(const Side& side, int facing)
    {
        double eye[3] = {kCentre, kCentre, kCentre};
        eye[side.axis] += facing * kFar;
        const GlimraUtils::Vector up = side.axis == 2 ? GlimraUtils::Vector(0, 1, 0) : GlimraUtils::Vector(0, 0, 1);
        const float fovDegrees = float(2.0 * std::atan(0.5 * kGrid / kFar) * 180.0 / M_PI);
        scene.camera.Aim(GlimraUtils::DVector(eye[0], eye[1], eye[2]), GlimraUtils::Vector(kCentre, kCentre, kCentre), up,
                         fovDegrees);
    }

    // The mean of brightness times squared distance to the hot cell over
    // the slab's pixels whose distance lies in [d, d * 1.1).
    double FalloffCorrected(const Image& image, const Side& side, double d) const
    {
        const GlimraUtils::DVector& o = scene.camera.position;
        const double origin[3] = {o.x, o.y, o.z};
        const double plane = kCentre + side.offset;
        double sum = 0.0;
        int n = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const GlimraUtils::Vector v = scene.camera.DirectionThrough(x + 0.5, y + 0.5, kSide, kSide);
                const double u[3] = {v.x, v.y, v.z};
                const double t = (plane - origin[side.axis]) / u[side.axis];
                double r2 = 0.0;
                for (int k = 0; k < 3; ++k)
                    r2 += (origin[k] + u[k] * t - kCentre) * (origin[k] + u[k] * t - kCentre);
                if (r2 < d * d || r2 >= d * d * 1.21)
                    continue;
                sum += image.At(x, y).g * r2;
                ++n;
            }
        EXPECT_GT(n, 8) << d;
        return n ? sum / n : 0.0;
    }

    static constexpr double kFar = 3000.0;
};

TEST_F(FireLitSidesTest, TheFireLightsSmokeOnEverySideAlike)
{
    const Side sides[] = {{2, kGap}, {2, -kGap}, {0, kGap}};
    const double distances[] = {11.0, 13.0, 15.0};
    std::vector<double> corrected;
    for (const Side& side : sides) {
        WriteSlab(side);
        for (int facing : {1, -1})
            for (int cache : {1, 0}) {
                SCOPED_TRACE(testing::Message() << "axis " << side.axis << " offset " << side.offset << " camera "
                                                << facing << " cache " << cache);
                Set(sim, "lightcache", Integer(cache));
                LookAt(side, facing);
                const Image image = Render(2);
                for (double d : distances) {
                    corrected.push_back(FalloffCorrected(image, side, d));
                    ASSERT_GT(corrected.back(), 0.0) << d;
                }
            }
    }
    double mean = 0.0;
    for (double c : corrected)
        mean += c / double(corrected.size());
    for (size_t i = 0; i < corrected.size(); ++i)
        EXPECT_NEAR(corrected[i] / mean, 1.0, 0.02) << "case " << i / 3 << ", distance " << distances[i % 3];
}

// A ball of radius 3 cells glowing alike in every cell, in smoke of albedo
// 0.5 that fills the grid, seen from far along z. Along a sight that passes
// the ball the smoke shows the light it scatters from the ball: the single
// scattering integral over the ball's cells, each emitting its glow per
// unit length times its volume, through the isotropic phase 1 / (4 pi),
// falling off as 1 / r^2 and dimmed by Beer-Lambert from the cell to the
// sight and from there to the camera. Thin smoke and smoke of optical depth
// about 1 across the grid; the fire light with its shadows ("selfshadow" 1)
// and the self-illumination map at the shipped reduction ("selfshadow" 2).
// The sights pass the ball beyond the fire light's radius (four spreads of
// the glow, some 10 cells), inside which a light holds its brightness.
class GlowingBallTest : public FireLitSlabTest {
protected:
    static constexpr int kGrid = 40;
    static constexpr double kCentre = 20.0, kRadius = 3.0, kAlbedo = 0.5, kFar = 3000.0;
    // The glow's green per unit of extinction: the ramp's colour at unit
    // mean, times "emult" over the ramp's scale of 1500, well above the
    // map's least power.
    static constexpr double kEmult = 1e6;
    static constexpr double kGlow = 0.5 / (1.75 / 3.0) * kEmult / 1500.0;

    void SetUp() override
    {
        FireLitSlabTest::SetUp();
        WriteBall();
        Set(sim, "lightsmult", Number(1));
        Set(sim, "emult", Number(kEmult));
        Set(sim, "darg", Integer(5));
        Set(sim, "simple_color", kindraltest::Rgb(float(kAlbedo), float(kAlbedo), float(kAlbedo)));
        const float fov = float(2.0 * std::atan(18.0 / (kFar - kGrid)) * 180.0 / M_PI);
        scene.camera.Aim(GlimraUtils::DVector(kCentre, kCentre, kFar), GlimraUtils::Vector(kCentre, kCentre, kGrid),
                         GlimraUtils::Vector(0, 1, 0), fov);
    }

    static bool InBall(int x, int y, int z)
    {
        const double dx = x - kCentre, dy = y - kCentre, dz = z - kCentre;
        return dx * dx + dy * dy + dz * dz <= kRadius * kRadius;
    }

    static std::vector<IntPoint> BallCells()
    {
        std::vector<IntPoint> cells;
        for (int z = 0; z < kGrid; ++z)
            for (int y = 0; y < kGrid; ++y)
                for (int x = 0; x < kGrid; ++x)
                    if (InBall(x, y, z))
                        cells.push_back(IntPoint(x, y, z));
        return cells;
    }

    void WriteBall()
    {
        WriteHeatAndSmokeCube(kGrid, [](int x, int y, int z) {
            return std::pair{InBall(x, y, z) ? 1.0f : 0.0f, 1.0f};
        });
    }

    // The scattered green along the sight parallel to z at distance b from
    // the ball's centre, for extinction k per cell, by the midpoint rule
    // over tenths of a cell; the mean of four sights around the ball.
    static double Integral(double b, double k)
    {
        constexpr int kPerCell = 10;
        const double dz = 1.0 / kPerCell;
        const std::vector<IntPoint> cells = BallCells();
        double sum = 0.0;
        for (int side = 0; side < 4; ++side) {
            const double sx = kCentre + (side == 0 ? b : side == 1 ? -b : 0.0);
            const double sy = kCentre + (side == 2 ? b : side == 3 ? -b : 0.0);
            for (int i = 0; i < kGrid * kPerCell; ++i) {
                const double z = (i + 0.5) * dz;
                double received = 0.0;
                for (const IntPoint& c : cells) {
                    const double r2 = (sx - c.x) * (sx - c.x) + (sy - c.y) * (sy - c.y) + (z - c.z) * (z - c.z);
                    received += kGlow * k * std::exp(-k * std::sqrt(r2)) / (4.0 * M_PI * r2);
                }
                sum += kAlbedo * k * dz * received * std::exp(-k * (kGrid - z));
            }
        }
        return sum / 4.0;
    }

    // The mean green of the pixels whose sight passes the centre at b.
    double RingMean(const Image& image, double b) const
    {
        double sum = 0.0;
        int n = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const GlimraUtils::Vector u = scene.camera.DirectionThrough(x + 0.5, y + 0.5, kSide, kSide);
                const double t = (scene.camera.position.z - kCentre) / -u.z;
                const double r = std::hypot(scene.camera.position.x + u.x * t - kCentre,
                                            scene.camera.position.y + u.y * t - kCentre);
                if (std::fabs(r - b) < 0.3) {
                    sum += image.At(x, y).g;
                    ++n;
                }
            }
        EXPECT_GT(n, 20) << b;
        return n ? sum / n : 0.0;
    }
};

TEST_F(GlowingBallTest, TheSmokeScattersTheSingleScatteringIntegralInEveryShadowMode)
{
    for (double opacity : {0.004, 0.025}) {
        Set(sim, "transp_values", kindraltest::Numbers({0, opacity}));
        const double k = -std::log(1.0 - opacity);
        for (int mode : {1, 2}) {
            Set(sim, "selfshadow", Integer(mode));
            const Image image = Render(2);
            for (double b : {12.0, 14.0, 16.0}) {
                const double truth = Integral(b, k), shown = RingMean(image, b);
                EXPECT_NEAR(shown / truth, 1.0, 0.05) << "opacity " << opacity << ", mode " << mode << ", b " << b;
            }
        }
    }
}

// A white surface facing the ball beyond the fire light's radius takes the
// ball's irradiance, its radiant intensity (the glow per unit length times
// the volume of its cells) over the squared distance, and shows it over pi.
TEST_F(GlowingBallTest, TheFireLightsGiveASurfaceTheBallsIrradiance)
{
    const double opacity = 0.004, k = -std::log(1.0 - opacity);
    Set(sim, "transp_values", kindraltest::Numbers({0, opacity}));
    settings.shadows = false;
    const double intensity = kGlow * k * double(BallCells().size());
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.SetSequenceProgress(&progress);
    renderer.RunEvents(0, 0, &progress, [&](int) {
        ASSERT_EQ(FireLights().lights.Count(), 1);
        GlimraUtils::Vector dir(0.3f, -0.2f, 1.0f);
        dir = dir / dir.Length();
        for (double d : {15.0, 20.0, 30.0}) {
            GlimraUtils::GlimraContext c;
            c.init(renderer.Core().getThreadData(0), &renderer.Core());
            c.shadingPoint = GlimraUtils::DVector(kCentre, kCentre, kCentre) + GlimraUtils::DVector(dir * float(d));
            c.shadingNormal = c.hit.normal = c.hit.surfaceNormal = -dir;
            GlimraUtils::LambertBRDF white(Color(1, 1, 1));
            const double shown = FireLights().Illuminate(c, white, nullptr).g;
            EXPECT_NEAR(shown / (intensity / (M_PI * d * d)), 1.0, 0.02) << d;
        }
    });
}

// The hot cell in a thin smoke layer: with "selfshadow" 2 the map carries
// the fire's light through its own smoke in place of the fire lights. The
// layer shows its glow (the lights switched off by "lightsmult" 0) plus the
// map's light, nowhere less, at 2 and 4 cells from the cell in the ratio of
// the map along the pixels' sights, and the same whether the lights shine
// or not; a point outside the volume still takes the lights.
TEST_F(FireLitSlabTest, SelfIlluminationReplacesTheFireLightsInTheirOwnSmoke)
{
    const int layer = int(hotCell.z);
    WriteHotCellAnd([layer](int, int, int z) { return z == layer; });
    // The cell's glow, weighed by its thin smoke, well above the map's least
    // power.
    Set(sim, "emult", Number(1.5e5));
    Set(sim, "gridreduct", Number(100));
    // Quarter-cell pixels over the cell's neighbourhood.
    scene.camera.Aim(GlimraUtils::DVector(hotCell.x, hotCell.y, 3000), GlimraUtils::Vector(hotCell.x, hotCell.y, 0), GlimraUtils::Vector(0, 1, 0), float(2.0 * std::atan(8.0 / 3000.0) * 180.0 / M_PI));
    settings.threads = 2;
    Image glow, withMap, withMapUnlit;
    // The map's light along each sight through the layer, weighed by the
    // smoke there, as the march adds it.
    std::vector<double> alongSight(size_t(kSide * kSide), 0.0);
    std::vector<double> radius(size_t(kSide * kSide), 0.0);
    const struct {
        int mode;
        double lightsMult;
        Image* image;
    } renders[] = {{1, 0.0, &glow}, {2, 1.0, &withMap}, {2, 0.0, &withMapUnlit}};
    for (const auto& r : renders) {
        const int mode = r.mode;
        Set(sim, "selfshadow", Integer(mode));
        Set(sim, "lightsmult", Number(r.lightsMult));
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        renderer.SetSequenceProgress(&progress);
        const auto sample = [&](int) {
            if (r.image != &withMap)
                return;
            const Kindral::KindralRenderer& shader = static_cast<Kindral::KindralSimPlugin*>(sim)->Bridge();
            ExpectTheLightsOutsideTheVolumeOnly(renderer);
            ASSERT_GT(shader.selfIllumMap.Count(), 0);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const GlimraUtils::Vector u = scene.camera.DirectionThrough(x + 0.5, y + 0.5, kSide, kSide);
                    const auto at = [&](double z) {
                        const double t = (scene.camera.position.z - z) / -u.z;
                        return GlimraUtils::Vector(float(scene.camera.position.x + u.x * t),
                                                   float(scene.camera.position.y + u.y * t), float(z));
                    };
                    double sum = 0.0;
                    for (int k = -200; k <= 200; ++k) {
                        const GlimraUtils::Vector cell = shader.gridTm[0].PointTransform(at(layer + 0.01 * k));
                        SampleRecord rec;
                        shader.Sample(cell, rec, SampleFlags::Slot(kTransparencySlot), nullptr, 0.0f,
                                      shader.samplerMode);
                        sum += double(shader.SelfIllumination(cell).g) * double(rec.value[kTransparencySlot]);
                    }
                    const GlimraUtils::Vector mid = at(layer);
                    radius[size_t(y * kSide + x)] = std::hypot(mid.x - hotCell.x, mid.y - hotCell.y);
                    alongSight[size_t(y * kSide + x)] = sum;
                }
        };
        ASSERT_TRUE(renderer.Render(0, 0, &progress, [&](int, const Image& image, const GlimraUtils::RenderChannels&) {
            *r.image = image;
        }, sample));
    }
    ASSERT_EQ(withMap.pixels.size(), glow.pixels.size());
    ASSERT_EQ(withMap.pixels.size(), withMapUnlit.pixels.size());
    for (size_t i = 0; i < withMap.pixels.size(); ++i) {
        ASSERT_GE(withMap.pixels[i].g, glow.pixels[i].g * (1.0f - 1e-5f)) << i;
        ASSERT_EQ(withMap.pixels[i].g, withMapUnlit.pixels[i].g) << i;
    }
    // Rings of pixels average out the march's jittered steps.
    const auto ring = [&](double d) {
        double added = 0.0, map = 0.0;
        int n = 0;
        for (size_t i = 0; i < withMap.pixels.size(); ++i)
            if (std::fabs(radius[i] - d) < 0.15) {
                added += double(withMap.pixels[i].g - glow.pixels[i].g);
                map += alongSight[i];
                ++n;
            }
        EXPECT_GT(n, 20) << d;
        return std::pair{added / n, map / n};
    };
    const auto [added2, map2] = ring(2.0);
    const auto [added4, map4] = ring(4.0);
    ASSERT_GT(added4, 0.0);
    ASSERT_GT(map4, 0.0);
    EXPECT_GT(added2, added4);
    EXPECT_NEAR((added2 / added4) / (map2 / map4), 1.0, 0.05);
}

// A render channel as a plug-in of the scene: it registers its channel at
// render begin and answers the render-channel interface.
class TestChannel final : public PluginBase, public GlimraUtils::RenderInstance {
public:
    explicit TestChannel(std::string name) : name(std::move(name)) {}
    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override
    {
        return id == GlimraUtils::InterfaceIds::kRenderChannel ? &part : PluginBase::getInterface(id);
    }
    void onRenderEvent(GlimraUtils::RenderEvent event, GlimraUtils::GlimraCore& core) override
    {
        if (event == GlimraUtils::RenderEvent::kRenderBegin)
            id = core.getChannels().IdAt(core.getChannels().Register(name.c_str(), 0, nullptr));
    }
    struct Part final : GlimraUtils::RenderChannelInterface {
        explicit Part(TestChannel& o) : owner(o) {}
        PluginBase* getPlugin() override { return &owner; }
        const char* getChannelName() override { return owner.name.c_str(); }
        PluginBase* getChannelCallback() override { return nullptr; }
        TestChannel& owner;
    };
    std::string name;
    int32_t id = -1;
    Part part{*this};
};

// The channels listed in "channels_raw" and "channels_diffuse" receive the
// fire lights' raw and diffuse light; a listed plug-in that is no render
// channel is skipped.
TEST_F(FireLitSlabTest, TheListedRenderChannelsReceiveTheFireLightsParts)
{
    TestChannel raw("fire_raw"), diffuse("fire_diffuse");
    scene.instances = {&raw, &diffuse};
    Set(sim, "channels_raw", std::vector<ParamValue>{Reference(vol), Reference(&raw)});
    Set(sim, "channels_diffuse", std::vector<ParamValue>{Reference(&diffuse)});
    settings.shadows = false;
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.SetSequenceProgress(&progress);
    const auto check = [&](int) {
        ASSERT_EQ(FireLights().rawChannels.Count(), 1);
        EXPECT_EQ(FireLights().rawChannels[0], raw.id);
        ASSERT_EQ(FireLights().diffuseChannels.Count(), 1);
        EXPECT_EQ(FireLights().diffuseChannels[0], diffuse.id);
        GlimraUtils::RenderChannels& channels = renderer.Core().getChannels();
        ASSERT_TRUE(channels.Find(raw.id) && channels.Find(diffuse.id));
        GlimraUtils::PixelChannelWriter writer(channels, 0, 0, 1.0f);
        GlimraUtils::GlimraContext c;
        c.init(renderer.Core().getThreadData(0), &renderer.Core());
        c.shadingPoint = GlimraUtils::DVector(hotCell.x, hotCell.y, hotCell.z - 10.0f);
        c.shadingNormal = c.hit.normal = c.hit.surfaceNormal = GlimraUtils::Vector(0, 0, 1);
        c.channelWriter = &writer;
        GlimraUtils::LambertBRDF white(Color(1, 1, 1));
        const Color total = FireLights().Illuminate(c, white, nullptr);
        ASSERT_GT(total.g, 0.0f);
        // Lambert white: the diffuse part is the raw light (times the cosine 1) over pi.
        EXPECT_NEAR(channels.Find(diffuse.id)->At(0, 0).g, total.g, 1e-6f * total.g);
        EXPECT_NEAR(channels.Find(raw.id)->At(0, 0).g * 0.31830988618f, total.g, 1e-4f * total.g);
    };
    EXPECT_TRUE(renderer.Render(0, 0, &progress, nullptr, check));
}

// The fire lights are made only when they are asked for and can be seen;
// "persistlights" makes them for a simulator that does not render.
TEST_F(FireLitSlabTest, LightsAreMadeOnlyWhenWanted)
{
    const struct {
        std::vector<std::pair<const char*, double>> set;
        int lights;
    } cases[] = {{{}, 1},
                 {{{"lights", 0}, {"al_enable", 1}}, 0},
                 {{{"al_enable", 0}}, 0},
                 {{{"earg", 0}}, 0},
                 {{{"radmult", 0}}, 0},
                 {{{"radmult", -1}}, 0},
                 {{{"render", 0}}, 0},
                 {{{"render", 0}, {"persistlights", 1}}, 1}};
    const std::pair<const char*, double> defaults[] = {{"lights", 1}, {"al_enable", 1}, {"earg", 1},
                                                       {"radmult", 1}, {"render", 1},    {"persistlights", 0}};
    for (const auto& c : cases) {
        for (auto [name, value] : defaults)
            Set(sim, name, std::string(name) == "radmult" ? Number(value) : Integer(int(value)));
        std::string trace;
        for (auto [name, value] : c.set) {
            Set(sim, name, std::string(name) == "radmult" ? Number(value) : Integer(int(value)));
            trace += std::string(name) + " " + std::to_string(value) + " ";
        }
        SCOPED_TRACE(trace);
        AfterFrameBegin(scene, settings, progress, sim, [](const Kindral::KindralRenderer&) {});
        EXPECT_EQ(FireLights().lights.Count(), c.lights);
    }
}

// A render whose thread count grew between its beginning and a frame's:
// each thread of the frame has its hit caches in every set, its BSDF pool
// and its light samplers, an index beyond them gets none; the frame end
// takes back the samplers the threads kept (run under the address sanitizer
// too).
TEST_F(FireLitSlabTest, ThreadsAddedAfterRenderBeginGetTheirOwnState)
{
    constexpr int32_t kFirst = 2, kGrown = 8;
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.SetSequenceProgress(&progress);
    GlimraUtils::GlimraCore& core = renderer.Core();
    auto* modifier = static_cast<GlimraUtils::GlimraSceneModifierInterface*>(
        sim->getInterface(GlimraUtils::InterfaceIds::kSceneModifier));
    GlimraUtils::GlimraPluginInterface& events = sim->pluginInterface();
    core.BeginRender(kFirst);
    modifier->modifierConnect(&renderer);
    events.renderBegin(&renderer);
    core.BeginRender(kGrown);
    modifier->modifierFrameBegin(&renderer);
    events.frameBegin(&renderer);
    Kindral::KindralRenderer& bridge = static_cast<Kindral::KindralSimPlugin*>(sim)->Bridge();
    ASSERT_EQ(FireLights().lights.Count(), 1);
    const VolumeShader::ALight& light = FireLights().lights[0];
    for (int32_t thread = 0; thread <= kGrown; ++thread) {
        SCOPED_TRACE(thread);
        GlimraUtils::GlimraContext c;
        c.init(core.getThreadData(thread), &core);
        c.shadingPoint = GlimraUtils::DVector(light.position + GlimraUtils::Vector(0, 0, -10));
        c.shadingNormal = c.hit.normal = c.hit.surfaceNormal = GlimraUtils::Vector(0, 0, 1);
        const bool inRender = thread < kGrown;
        for (int set = 0; set < CGlimraBridge::Bridge::kLaneSets; ++set)
            ASSERT_EQ(bridge.CacheSet(set).CacheOf(thread) != nullptr, inRender) << set;
        CGlimraBridge::RayRecord record;
        bridge.StoreRayData(CGlimraBridge::Bridge::kLaneSets - 1, c, record, 7);
        CGlimraBridge::RayRecord back;
        EXPECT_EQ(bridge.FetchCachedRayData(CGlimraBridge::Bridge::kLaneSets - 1, c, back, 7), inRender ? 1 : 0);
        GlimraUtils::BRDFSampler* brdf = bridge.NewBSDF(c);
        EXPECT_EQ(brdf != nullptr, inRender);
        bridge.ReleaseBSDF(c, brdf);
        // Kept, not deleted: the frame end takes it back.
        EXPECT_EQ(FireLights().NewLightSampler(c) != nullptr, inRender);
        EXPECT_EQ(FireLights().SamplersInUse(thread), inRender ? 1 : 0);
    }
    events.frameEnd(&renderer);
    for (int32_t thread = 0; thread < kGrown; ++thread)
        EXPECT_EQ(FireLights().SamplersInUse(thread), 0) << thread;
    modifier->modifierFrameEnd(&renderer);
    events.renderEnd(&renderer);
    modifier->modifierShutdown(&renderer);
}

// Asks to stop once the self-illumination map is being computed.
class StopInSelfIllumination final : public GlimraUtils::MessageOnlyProgress {
public:
    void SetText(const char* text) override
    {
        if (std::string(text).rfind("Calculating self-illumination", 0) == 0)
            stop = 1;
    }
    int GetAbort() override { return stop; }
    int stop = 0;
};

// A stop during the self-illumination map leaves the frame without the
// additional lights; without it the same frame has them.
TEST_F(FireLitSlabTest, AStopDuringTheSelfIlluminationMapLeavesNoLights)
{
    Set(sim, "selfshadow", Integer(2));
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        StopInSelfIllumination stopping;
        GlimraUtils::MessageOnlyProgress going;
        GlimraUtils::ProgressCallback* callback = stopped ? static_cast<GlimraUtils::ProgressCallback*>(&stopping) : &going;
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        renderer.SetSequenceProgress(callback);
        int32_t lights = -1;
        renderer.RunEvents(0, 0, callback, [&](int) { lights = FireLights().lights.Count(); });
        EXPECT_EQ(stopping.stop, stopped ? 1 : 0) << "the map was computed";
        EXPECT_EQ(lights, stopped ? 0 : 1);
    }
}

// A texture of one grey everywhere, as a plug-in of the scene.
class GreyTexture final : public PluginBase {
public:
    explicit GreyTexture(float grey) : grey(grey) {}
    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override
    {
        return id == GlimraUtils::InterfaceIds::kTexture ? &part : PluginBase::getInterface(id);
    }
    struct Part final : GlimraUtils::TextureInterface {
        explicit Part(GreyTexture& o) : owner(o) {}
        PluginBase* getPlugin() override { return &owner; }
        GlimraUtils::AColor getTexColor(const GlimraUtils::GlimraContext&) override
        {
            return GlimraUtils::AColor(owner.grey, owner.grey, owner.grey, 1.0f);
        }
        void getTexColorBounds(GlimraUtils::AColor& lower, GlimraUtils::AColor& upper) override
        {
            lower = upper = GlimraUtils::AColor(owner.grey, owner.grey, owner.grey, 1.0f);
        }
        GreyTexture& owner;
    };
    float grey;
    Part part{*this};
};

// A dense smoke ball whose surface is the temperature's level, seen against
// white from far along z: its silhouette's radius, from the area of the
// pixels it darkens by more than half.
class DisplacedBallTest : public VolumeRenderTest {
protected:
    static constexpr int kGrid = 32, kSide = 96;
    static constexpr float kRadius = 8.0f, kLevel = 1000.0f;
    static constexpr double kView = 28.0;  // cells across the image
    const GlimraUtils::Vector centre{15.5f, 15.5f, 15.5f};

    void SetUp() override
    {
        VolumeRenderTest::SetUp();
        WriteBall();
        Set(sim, "earg", Integer(0));
        Set(sim, "darg", Integer(0));
        Set(sim, "transp", std::vector<ParamValue>{});
        Set(sim, "transp_positions", kindraltest::Numbers({0, 1}));
        Set(sim, "transp_values", kindraltest::Numbers({0, 0.9}));
        Set(sim, "transp_interpolations", kindraltest::Numbers({1, 1}, kindraltest::ValueKind::kInteger));
        scene.background = Color(1, 1, 1);
        scene.camera.Aim(GlimraUtils::DVector(centre.x, centre.y, -3000), centre, GlimraUtils::Vector(0, 1, 0), float(2.0 * std::atan(kView / 2 / (3000.0 + centre.z)) * 180.0 / M_PI));
        settings.width = settings.height = kSide;
    }

    // Smoke 1 inside the ball, fading over one cell; the temperature rises
    // by 100 per cell inwards through the surface level at the radius.
    void WriteBall()
    {
        WriteHeatAndSmokeCube(kGrid, [this](int x, int y, int z) {
            const float r = (GlimraUtils::Vector(float(x), float(y), float(z)) - centre).Length();
            return std::pair{std::max(0.0f, kLevel + 100.0f * (kRadius - r)),
                             std::clamp(kRadius - r + 0.5f, 0.0f, 1.0f)};
        });
    }

    static double SilhouetteRadius(const Image& image)
    {
        int dark = 0;
        for (const Color& c : image.pixels)
            dark += c.g < 0.5f ? 1 : 0;
        const double pixel = kView / kSide;
        return std::sqrt(dark / M_PI) * pixel;
    }
};

// With a grey of 0.5 in "displ2" and the default surface mode the ball grows
// by 0.5 times "displmul", within a cell, and the same on 1 and 8 threads.
TEST_F(DisplacedBallTest, AGreyRenderTimeMapGrowsTheSilhouetteByTheDisplacement)
{
    const double plain = SilhouetteRadius(Render(2));
    EXPECT_NEAR(plain, kRadius, 1.0);
    GreyTexture grey(0.5f);
    Set(sim, "displacement", Integer(1));
    Set(sim, "displ2", Reference(&grey));
    for (double multiplier : {2.0, 4.0}) {
        SCOPED_TRACE(multiplier);
        Set(sim, "displmul", Number(multiplier));
        const Image one = Render(1);
        const Image eight = Render(8);
        EXPECT_NEAR(SilhouetteRadius(one) - plain, 0.5 * multiplier, 1.0);
        ASSERT_EQ(eight.pixels.size(), one.pixels.size());
        EXPECT_EQ(0, std::memcmp(eight.pixels.data(), one.pixels.data(), one.pixels.size() * sizeof(Color)));
    }
}

// A multiplier past the host's range moves the surface by more than any
// grid holds (1e30 cells rendered black frames without a word): it is named
// and the bound is used; one that is no number turns the displacement off.
TEST_F(DisplacedBallTest, AMultiplierOutsideTheHostsRangeIsNamedAndBounded)
{
    GreyTexture grey(0.5f);
    Set(sim, "displacement", Integer(1));
    Set(sim, "displ2", Reference(&grey));
    const struct {
        double given;
        float used;
        const char* warning;
    } cases[] = {
        {1e30, 1000.0f, "[KindralSimPlugin] displmul 1e+30 lies outside 0 to 1000: 1000 is used\n"},
        {-2.0, 0.0f, "[KindralSimPlugin] displmul -2 lies outside 0 to 1000: 0 is used\n"},
        {std::nan(""), 0.0f, "[KindralSimPlugin] displmul nan lies outside 0 to 1000: 0 is used\n"},
        {1000.0, 1000.0f, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const size_t before = progress.Messages().size();
        Set(sim, "displmul", Number(c.given));
        AfterFrameBegin(scene, settings, progress, sim, [&](const Kindral::KindralRenderer& bridge) {
            EXPECT_EQ(bridge.displacementMultiplier, c.used);
        });
        std::vector<std::string> warnings;
        const auto messages = progress.Messages();
        for (size_t i = before; i < messages.size(); ++i)
            if (messages[i].text.find("displmul") != std::string::npos)
                warnings.push_back(messages[i].text);
        EXPECT_EQ(warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

}  // namespace

// The render channels the volumetric plug-in registered in one render,
// with the images of its last frame.
class VolumeChannelsTest : public VolumeRenderTest {
protected:
    void RenderChannels()
    {
        settings.threads = 2;
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        EXPECT_TRUE(renderer.Render(0, 0, &progress, [&](int, const Image&, const GlimraUtils::RenderChannels& c) {
            names.clear();
            images.clear();
            for (int32_t i = 0; i < c.Count(); ++i) {
                names.push_back(c.NameAt(i));
                types.push_back(c.TypeAt(i));
                images.push_back(*c.Find(c.IdAt(i)));
            }
        }));
    }
    const Image* Named(const std::string& name) const
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return &images[i];
        return nullptr;
    }

    std::vector<std::string> names;
    std::vector<int32_t> types;
    std::vector<Image> images;
};

TEST_F(VolumeChannelsTest, WithoutAskingNoChannelIsRegistered)
{
    WriteSphere();
    RenderChannels();
    EXPECT_TRUE(names.empty());
}

// The simulator's own shader takes "volnorm" and "volzdepth", which
// decide what its march computes for the channels.
TEST_F(VolumeChannelsTest, TheSimulatorsShaderTakesItsChannelSwitches)
{
    WriteSphere();
    Set(sim, "volnorm", Number(1, kindraltest::ValueKind::kInteger));
    Set(sim, "volzdepth", Number(2, kindraltest::ValueKind::kInteger));
    AfterFrameBegin(scene, settings, progress, sim, [](const Kindral::KindralRenderer& shader) {
        EXPECT_EQ(shader.volumeNormals, 1);
        EXPECT_EQ(shader.volumeZDepth, 2);
    });
}

TEST_F(VolumeChannelsTest, OwnZDepthWritesTheDistanceToTheSmoke)
{
    WriteSphere();
    Set(sim, "volzdepth", Number(2, kindraltest::ValueKind::kInteger));
    settings.depthBlack = 0.0f;
    settings.depthWhite = 100.0f;
    RenderChannels();
    ASSERT_EQ(names, std::vector<std::string>{"Kindralis_zDepth"});
    EXPECT_EQ(types[0], 1000);
    const Image& depth = images[0];
    // The camera is 30 units before the grid and about 32 before the
    // sphere's front (softened by half a cell); the smoke's
    // opacity-weighted depth lies there, closer than the sphere's centre.
    const float centre = depth.At(kWidth / 2, kHeight / 2).r;
    EXPECT_GT(centre, 0.31f);
    EXPECT_LT(centre, 0.34f);
    EXPECT_EQ(depth.At(0, 0).r, 0.0f) << "a ray that meets no smoke writes no depth";
}

TEST_F(VolumeChannelsTest, NormalsAreRegisteredAndWritten)
{
    WriteSphere();
    Set(sim, "volnorm", Number(1, kindraltest::ValueKind::kInteger));
    RenderChannels();
    ASSERT_EQ(names, std::vector<std::string>{"Kindralis_normals"});
    EXPECT_EQ(types[0], 1000);
    const Color n = Named("Kindralis_normals")->At(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(std::sqrt(n.r * n.r + n.g * n.g + n.b * n.b), 1.0f, 1e-3f) << n.r << " " << n.g << " " << n.b;
}

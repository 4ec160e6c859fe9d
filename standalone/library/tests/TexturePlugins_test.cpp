/*
 * Runs the smoke, ocean and alpha textures as a renderer would and compares them with values known
 * in advance. For smoke, the fixture writes an analytic field to disk and links cache, simulator
 * and texture by reference parameters, so a lookup passes through the whole chain before it meets
 * the formula again. The ocean is compared with a reference ocean evaluated directly, and the
 * alpha texture with its transmittance curve. Plug-ins are made and linked first, since a frame
 * runs over the list collected up to then. Some tests render small images or evaluate on several
 * threads at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/TriangleSurface.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "platform/glimra/standalone/UvwGenPlugin.h"
#include "shading/ocean/Ocean.h"
#include "standalone/library/KindralOceanTexPlugin.h"
#include "standalone/library/KindralTexAlphaPlugin.h"
#include "standalone/library/KindralTexPlugin.h"
#include "standalone/library/tests/TextureTestSupport.h"

// The three texture plug-ins, over frames written to a cache folder and
// read back through the cache and simulator plug-ins.

namespace {

using GlimraUtils::AColor;
using GlimraUtils::GlimraContext;
using GlimraUtils::GlimraRenderer;
using GlimraUtils::Vector;
using kindraltest::Bool;
using kindraltest::Int;
using kindraltest::Number;
using kindraltest::ParamValue;
using kindraltest::Reference;
using kindraltest::Text;
using Kindral::KindralTexPlugin;

constexpr int kTpf = 1000;

// Packs a transform into twelve numbers: axis a takes places 3a to 3a + 2 and the offset takes 9
// to 11, so the y of the second axis lands at 4.
ParamValue TransformValue(const GlimraUtils::Matrix& m, const Vector& offset)
{
    ParamValue v;
    v.kind = kindraltest::ValueKind::kTransform;
    for (int a = 0; a < 3; ++a) {
        v.numbers[a * 3] = m.axis[a].x;
        v.numbers[a * 3 + 1] = m.axis[a].y;
        v.numbers[a * 3 + 2] = m.axis[a].z;
    }
    v.numbers[9] = offset.x;
    v.numbers[10] = offset.y;
    v.numbers[11] = offset.z;
    return v;
}

class TexturePluginsTest : public kindraltest::LibraryPluginTest {
protected:
    // Hides the base fixture's Make in order to record the plug-in. One made any other way would
    // be absent from the frames that During runs.
    GlimraUtils::GlimraPlugin* Make(const std::string& name)
    {
        GlimraUtils::GlimraPlugin* plugin = LibraryPluginTest::Make(name);
        plugins.push_back(plugin);
        return plugin;
    }

    // A cache frame of one channel whose value at cell (i, j, k) is f(i, j, k),
    // and the simulator that reads it.
    template <typename F>
    GlimraUtils::GlimraPlugin* SimulationOf(F f, const IntPoint& size, int channel = GridChannel::kSmoke)
    {
        IFluidCore::VisualData frame;
        frame.gridSize = size;
        frame.frameDuration = 1.0f;
        frame.gridTransform.MakeIdentity();
        // x runs fastest, then y, then z. In a grid of 12 x 10 x 8 the cell (1, 2, 3) is value 3 *
        // 120 + 2 * 12 + 1 = 385. Another loop order would scramble the field without any error.
        std::vector<float> values;
        for (int z = 0; z < size.z; ++z)
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                    values.push_back(f(float(x), float(y), float(z)));
        std::vector<int32_t> blob;
        ylktest::AppendRecord(blob, channel, ylktest::Compressed(values, size));
        ylktest::SetBlob(frame, blob);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a pointer.
        EXPECT_TRUE(SaveCacheFrame(frame, Path("grid").c_str(), int32_t(GridChannel::Bit(channel)), kTpf));
        GlimraUtils::GlimraPlugin* cache = Make("KindralisCache");
        GlimraUtils::GlimraPlugin* sim = Make("KindralisSim");
        // Must be the same path that the frame was just saved under.
        Set(cache, "cache_path", Text(Path("grid")));
        Set(sim, "cache", Reference(cache));
        return sim;
    }

    // A uvw generator of the stand-in renderer: uvw = m p + offset.
    GlimraUtils::UvwGenPlugin* Generator(const GlimraUtils::Matrix& m, const Vector& offset)
    {
        // The vector owns the generator and plugins holds a plain pointer to it. Growth of the
        // vector moves the owners but not the generators, so the returned pointer stays valid.
        generators.push_back(std::make_unique<GlimraUtils::UvwGenPlugin>(&uvwGenDesc));
        GlimraUtils::UvwGenPlugin* g = generators.back().get();
        EXPECT_EQ(g->pluginInterface().setParameter(parameters.Make("uvw_transform", TransformValue(m, offset))), 1);
        // Goes to the front, so the generator precedes a texture that was made before it in the
        // list given to the frame.
        plugins.insert(plugins.begin(), g);
        return g;
    }

    // Runs f inside one frame over the plug-ins recorded so far. Parameters have to be set and
    // generators created before the call.
    void During(int threads, const std::function<void(GlimraRenderer&)>& f)
    {
        kindraltest::DuringFrame(plugins, threads, &progress, f);
    }

    std::vector<PluginBase*> plugins;
    // Stands before generators so that it outlives them: they are built with its address.
    GlimraUtils::UvwGenDesc uvwGenDesc;
    std::vector<std::unique_ptr<GlimraUtils::UvwGenPlugin>> generators;
};

const GlimraUtils::Matrix kIdentity(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));

TEST(KindralTexTiling, SingleWrapAndMirror)
{
    // With a size of 10, mirroring folds 12 to 20 - 12 = 8, 21 to 21 - 20 = 1 and -3 to 3, while
    // wrapping gives 12 - 10 = 2 and -3 + 10 = 7. A single tile includes both of its ends. Where
    // inside is false, because the input is outside or not finite or the size is 0, out is not
    // looked at.
    const struct {
        int32_t tiling;
        float in, size;
        bool inside;
        float out;
    } cases[] = {
        {KindralTexPlugin::kSingle, -0.01f, 10, false, 0},
        {KindralTexPlugin::kSingle, 0.0f, 10, true, 0.0f},
        {KindralTexPlugin::kSingle, 10.0f, 10, true, 10.0f},
        {KindralTexPlugin::kSingle, 10.01f, 10, false, 0},
        {KindralTexPlugin::kMirror, 12.0f, 10, true, 8.0f},
        {KindralTexPlugin::kMirror, 21.0f, 10, true, 1.0f},
        {KindralTexPlugin::kMirror, -3.0f, 10, true, 3.0f},
        {KindralTexPlugin::kWrapTiling, 12.0f, 10, true, 2.0f},
        {KindralTexPlugin::kWrapTiling, -3.0f, 10, true, 7.0f},
        {KindralTexPlugin::kMirror, 3e38f, 10, true, 0.0f},
        {KindralTexPlugin::kWrapTiling, std::nanf(""), 10, false, 0},
        {KindralTexPlugin::kMirror, INFINITY, 10, false, 0},
        {KindralTexPlugin::kSingle, 0.0f, 0, false, 0},
    };
    for (const auto& c : cases) {
        // Tile rewrites its argument, so it gets a copy and the table entry stays available for
        // the messages.
        float v = c.in;
        EXPECT_EQ(KindralTexPlugin::Tile(c.tiling, v, c.size), c.inside) << c.tiling << " " << c.in;
        if (c.inside) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, c.size);
            // Near 3e38 neighbouring floats lie far more than a tile apart, so the place within
            // the tile means nothing and just the range is checked.
            if (c.in < 1e30f) {
                EXPECT_FLOAT_EQ(v, c.out) << c.tiling << " " << c.in;
            }
        }
    }
}

TEST(KindralTexOpacity, AZeroSampleIsTransparentAndTheCurveIsOneMinusExp)
{
    // The argument is the negative exponent: 0 means nothing absorbs, and more negative values are
    // denser.
    EXPECT_NEAR(KindralTexPlugin::OpacityOf(0.0f), 0.0f, 1e-6f);
    // The approximation overshoots 1 just below 0: an opacity never goes
    // below 0.
    for (float x : {-1e-7f, -1e-6f, -1e-5f}) {
        EXPECT_GE(KindralTexPlugin::OpacityOf(x), 0.0f) << x;
        EXPECT_NEAR(KindralTexPlugin::OpacityOf(x), 1.0f - std::exp(x), 1e-4f) << x;
    }
    for (float x : {-0.1f, -0.7f, -2.0f, -10.0f})
        EXPECT_NEAR(KindralTexPlugin::OpacityOf(x), 1.0f - std::exp(x), 1e-4f) << x;
    // The exponential vanishes here. The approximation has to saturate at 1 and not run out of its
    // range.
    EXPECT_NEAR(KindralTexPlugin::OpacityOf(-1e30f), 1.0f, 1e-6f);
}

// Trilinear interpolation reproduces a linear field exactly.
TEST_F(TexturePluginsTest, SmokeOfALinearFieldComesBackAtRandomPoints)
{
    // Three different sizes and three different slopes, so swapped axes or a wrong stride change
    // the result.
    const IntPoint size(12, 10, 8);
    auto f = [](double x, double y, double z) { return 0.5 + 0.01 * x + 0.02 * y + 0.03 * z; };
    GlimraUtils::GlimraPlugin* sim = SimulationOf([&](float x, float y, float z) { return float(f(x, y, z)); }, size);
    GlimraUtils::GlimraPlugin* tex = Make("KindralisTex");
    Set(tex, "kindral_sim", Reference(sim));
    Set(tex, "channel", Int(KindralTexPlugin::kSmoke));
    Set(tex, "uvwgen", Reference(Generator(kIdentity, Vector(0, 0, 0))));
    // A fixed seed repeats the same points in each run, so a failure can be reproduced.
    std::mt19937 random(41);
    auto* texture = static_cast<GlimraUtils::TextureInterface*>(tex->getInterface(GlimraUtils::InterfaceIds::kTexture));
    During(1, [&](GlimraRenderer& r) {
        for (int i = 0; i < 200; ++i) {
            // Cells 0 to size - 2 along each axis, in the simulator box [-1, 1].
            auto coordinate = [&](int s) {
                // Cell c of s becomes c / s * 2 - 1: for s = 12, cell 6 lands at 0 and the limit
                // of 10 at 0.667. Staying below s - 2 keeps the upper neighbour inside the grid,
                // where the field is still linear.
                return float(std::uniform_real_distribution<double>(0.0, s - 2.0)(random) / s * 2.0 - 1.0);
            };
            const Vector uvw(coordinate(size.x), coordinate(size.y), coordinate(size.z));
            // The stamp is new for each point and never 0, so the texture's cache is in use but
            // must not hand back the previous point.
            const AColor c = texture->getTexColor(kindraltest::ContextAt(r, 0, uvw, uint32_t(i + 1)));
            // Goes back from the rounded float coordinates to cells, so the rounding of uvw does
            // not count as an error of the texture.
            const double expected = f((uvw.x + 1.0f) / 2.0f * float(size.x), (uvw.y + 1.0f) / 2.0f * float(size.y),
                                      (uvw.z + 1.0f) / 2.0f * float(size.z));
            ASSERT_NEAR(c.r, expected, 1e-5 * expected) << uvw.x << " " << uvw.y << " " << uvw.z;
            EXPECT_EQ(c.r, c.g);
            EXPECT_EQ(c.r, c.b);
        }
    });
}

TEST_F(TexturePluginsTest, TwoDimensionalModeSamplesTheMiddlePlaneAcrossTheThinnestSide)
{
    const IntPoint size(100, 100, 10);
    // z is the thinnest side with 10 cells, so the plane is z = 5 and contributes the 5.0 expected
    // below. With a slope of 1 per cell, a plane off by even a thousandth of a cell would fail.
    GlimraUtils::GlimraPlugin* sim = SimulationOf([](float x, float y, float z) { return 0.01f * x + 0.02f * y + z; }, size);
    GlimraUtils::GlimraPlugin* tex = Make("KindralisTex");
    Set(tex, "kindral_sim", Reference(sim));
    Set(tex, "channel", Int(KindralTexPlugin::kSmoke));
    Set(tex, "texture2d", Bool(true));
    // Takes the coordinates from the shading point itself, so no generator is needed.
    Set(tex, "use_3d_mapping", Bool(true));
    auto* texture = static_cast<GlimraUtils::TextureInterface*>(tex->getInterface(GlimraUtils::InterfaceIds::kTexture));
    During(1, [&](GlimraRenderer& r) {
        // For (0.25, 0.5) the value is 0.25 + 1 + 5 = 6.25. The second point has a third
        // coordinate of 0.9, which must have no effect.
        for (const Vector& uv : {Vector(0.25f, 0.5f, 0), Vector(0.6f, 0.1f, 0.9f), Vector(0.05f, 0.95f, 0)}) {
            const AColor c = texture->getTexColor(kindraltest::ContextAt(r, 0, uv));
            EXPECT_NEAR(c.r, 0.01f * uv.x * 100 + 0.02f * uv.y * 100 + 5.0f, 1e-4f);
        }
    });
}

TEST_F(TexturePluginsTest, OutsideTheGridASingleTileIsTransparentBlack)
{
    const IntPoint size(8, 8, 8);
    GlimraUtils::GlimraPlugin* sim = SimulationOf([](float, float, float) { return 1.0f; }, size);
    GlimraUtils::GlimraPlugin* tex = Make("KindralisTex");
    Set(tex, "kindral_sim", Reference(sim));
    Set(tex, "channel", Int(KindralTexPlugin::kSmoke));
    Set(tex, "uvwgen", Reference(Generator(kIdentity, Vector(0, 0, 0))));
    auto* texture = static_cast<GlimraUtils::TextureInterface*>(tex->getInterface(GlimraUtils::InterfaceIds::kTexture));
    During(1, [&](GlimraRenderer& r) {
        // x = -1.0025 maps to cell coordinate -0.01.
        const AColor out = texture->getTexColor(kindraltest::ContextAt(r, 0, Vector(-1.0025f, 0, 0)));
        EXPECT_EQ(out.r, 0.0f);
        EXPECT_EQ(out.a, 0.0f);
        // Both ends belong to the tile: -1 maps to cell coordinate 0 and 1 maps to 8, one past the
        // last cell. The field must hold its value there and not fade to 0.
        EXPECT_FLOAT_EQ(texture->getTexColor(kindraltest::ContextAt(r, 0, Vector(-1.0f, 0, 0))).r, 1.0f);
        EXPECT_FLOAT_EQ(texture->getTexColor(kindraltest::ContextAt(r, 0, Vector(1.0f, 1.0f, 1.0f))).r, 1.0f);
    });
}

// A grid whose smoke is linear, and a surface textured by it that fills
// the middle plane y = 2 of its cells over world x and z in [-4, 4], seen
// from above under an even ambient light: every pixel is the smoke at its
// hit times that light, on one thread as on eight.
const IntPoint kSliceGrid(32, 4, 32);
// Leaves y out, so the value depends on where a ray hits in x and z and not on the exact height
// within the thin grid.
double SliceSmoke(double x, double, double z) { return 0.3 + 0.001 * x + 0.0015 * z; }

// Renders the textured surface on one thread, compares the pixels with the formula and then
// demands the same image from eight threads. The surface must already have its texture, and
// plugins must contain the texture and what it refers to.
void ExpectTheSlice(GlimraUtils::BuiltinSurface& surface, const std::vector<PluginBase*>& plugins,
                    GlimraUtils::ProgressCallback& progress, const std::string& picture)
{
    GlimraUtils::Scene scene;
    scene.plugins = plugins;
    scene.primitives = {&surface};
    scene.ambient = GlimraUtils::Color(0.8f, 0.9f, 1.0f);
    // The view runs straight down the y axis, so z serves as the up direction. At height 12 an
    // angle of 45 degrees shows about 4.97 units to each side, a little more than the slice.
    scene.camera.Aim(GlimraUtils::DVector(0, 12, 0), Vector(0, 0, 0), Vector(0, 0, 1), 45.0f);
    GlimraUtils::RenderSettings settings;
    settings.width = 32;
    settings.height = 32;
    auto render = [&](int threads) {
        settings.threads = threads;
        return kindraltest::RenderedFrame(scene, settings, &progress);
    };
    const GlimraUtils::Image one = render(1);
    ASSERT_EQ(one.width, 32);
    int compared = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Rays go through pixel centres, hence the added halves.
            const Vector d = scene.camera.DirectionThrough(x + 0.5, y + 0.5, 32, 32);
            // Solves 12 + t * d.y = 0 for the hit with the plane y = 0.
            const double t = -scene.camera.position.y / d.y;
            const double wx = scene.camera.position.x + t * d.x, wz = scene.camera.position.z + t * d.z;
            // Pixels that may see the grid's edge are not compared.
            if (std::fabs(wx) > 3.6 || std::fabs(wz) > 3.6)
                continue;
            // Takes world to cells as the texture should: wx = 2 gives (0.5 + 1) / 2 * 32 = 24. At
            // the centre both cells are 16 and the smoke is 0.3 + 0.016 + 0.024 = 0.34.
            const double smoke = SliceSmoke((wx / 4 + 1) / 2 * kSliceGrid.x, 2.0, (wz / 4 + 1) / 2 * kSliceGrid.z);
            const GlimraUtils::Color& c = one.At(x, y);
            // The tolerance is one step of an 8-bit channel. The ambient colour differs per
            // channel, so exchanged channels are noticed.
            EXPECT_NEAR(c.r, smoke * 0.8, 1.0 / 255) << x << " " << y;
            EXPECT_NEAR(c.g, smoke * 0.9, 1.0 / 255) << x << " " << y;
            EXPECT_NEAR(c.b, smoke * 1.0, 1.0 / 255) << x << " " << y;
            ++compared;
        }
    // Guards against a camera change that lets the loop skip nearly everything and pass. With this
    // view 24 x 24 = 576 pixel centres lie within 3.6.
    EXPECT_GT(compared, 400);
    const GlimraUtils::Image eight = render(8);
    ASSERT_EQ(eight.pixels.size(), one.pixels.size());
    for (size_t i = 0; i < one.pixels.size(); ++i) {
        // Exact equality: the thread that happens to shade a pixel must not affect even its last
        // bit.
        ASSERT_EQ(one.pixels[i].r, eight.pixels[i].r) << i;
        ASSERT_EQ(one.pixels[i].g, eight.pixels[i].g) << i;
        ASSERT_EQ(one.pixels[i].b, eight.pixels[i].b) << i;
    }
    // The picture is written just when the environment names a folder, so an ordinary run leaves
    // no image behind.
    const char* out = std::getenv("KINDRALIS_PICTURE_DIR");
    if (out != nullptr) {
        EXPECT_TRUE(GlimraUtils::SavePng(one, std::string(out) + "/" + picture));
    }
}

// The plane maps into the simulator box through a uvw generator.
TEST_F(TexturePluginsTest, APlaneTexturedByTheSmokeShowsTheAnalyticSlice)
{
    GlimraUtils::GlimraPlugin* sim =
        SimulationOf([](float x, float y, float z) { return float(SliceSmoke(x, y, z)); }, kSliceGrid);
    GlimraUtils::GlimraPlugin* tex = Make("KindralisTex");
    Set(tex, "kindral_sim", Reference(sim));
    Set(tex, "channel", Int(KindralTexPlugin::kSmoke));
    // World x and z in [-4, 4], y in [-1, 1] fill the simulator box.
    const GlimraUtils::Matrix toBox(Vector(0.25f, 0, 0), Vector(0, 1, 0), Vector(0, 0, 0.25f));
    Set(tex, "uvwgen", Reference(Generator(toBox, Vector(0, 0, 0))));
    // The plane reaches 4.5, past the smoke's 4, so the edge of the smoke and not of the plane
    // bounds the picture. Its height 0 maps to (0 + 1) / 2 * 4 = 2, the middle plane of the cells.
    GlimraUtils::AnalyticPlane plane(0.0, 4.5, GlimraUtils::Color(1, 1, 1));
    ASSERT_TRUE(plane.UseTexture(tex));
    ExpectTheSlice(plane, plugins, progress, "textured_plane.png");
}

// A unit square of triangles, placed over the slice, maps through its
// surface: its own x and y are the 2D texture's u and v.
TEST_F(TexturePluginsTest, AMeshTexturedInTwoDimensionsMapsThroughItsSurface)
{
    GlimraUtils::GlimraPlugin* sim =
        SimulationOf([](float x, float y, float z) { return float(SliceSmoke(x, y, z)); }, kSliceGrid);
    GlimraUtils::GlimraPlugin* tex = Make("KindralisTex");
    Set(tex, "kindral_sim", Reference(sim));
    Set(tex, "channel", Int(KindralTexPlugin::kSmoke));
    Set(tex, "texture2d", Bool(true));
    // Own x goes to world x and own y to world z, both times 8, and then the offset moves the
    // square: (0, 0, 0) lands at (-4, 0, -4) and (1, 1, 0) at (4, 0, 4).
    const GlimraUtils::TraceTransform placement(
        GlimraUtils::Matrix(Vector(8, 0, 0), Vector(0, 0, 8), Vector(0, 1, 0)), GlimraUtils::DVector(-4, 0, -4));
    const Vector own[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<Vector> world;
    for (const Vector& p : own)
        world.push_back(placement.PointTransform(GlimraUtils::DVector(p.x, p.y, p.z)).ToFloat());
    // The vertices are already in world space. The placement goes along so that a hit can be taken
    // back to the square's own coordinates: world x = 2 is u = (2 + 4) / 8 = 0.75, which is cell
    // 24 as in the formula.
    GlimraUtils::TriangleSurface square(world, {}, {0, 1, 2, 0, 2, 3}, GlimraUtils::Color(1, 1, 1), placement);
    ASSERT_TRUE(square.UseTexture(tex));
    ExpectTheSlice(square, plugins, progress, "textured_mesh.png");
}

// Render threads evaluate the textures at once, each through its own
// caches and its own copy of the generator's axes; every thread sees what
// one thread alone sees.
TEST_F(TexturePluginsTest, EightThreadsAtOnceSeeWhatOneThreadSees)
{
    const IntPoint size(16, 16, 16);
    GlimraUtils::GlimraPlugin* sim = SimulationOf([](float x, float y, float z) { return 0.1f * x + 0.2f * y + 0.3f * z; }, size);
    GlimraUtils::GlimraPlugin* smoke = Make("KindralisTex");
    Set(smoke, "kindral_sim", Reference(sim));
    Set(smoke, "channel", Int(KindralTexPlugin::kSmoke));
    // Turned, scaled and offset, so that wrong axes would show. For points within [-1, 1] the
    // largest coordinate is 0.5 + 0.1 + 0.1 = 0.7, which stays inside the simulator box.
    const GlimraUtils::Matrix turned(Vector(0.5f, 0.1f, 0), Vector(-0.1f, 0.5f, 0), Vector(0, 0, 0.5f));
    // Both textures share this generator, so the threads also meet in its data.
    PluginBase* generator = Generator(turned, Vector(0.1f, 0, 0));
    Set(smoke, "uvwgen", Reference(generator));
    GlimraUtils::GlimraPlugin* ocean = Make("KindralisOceanTex");
    Set(ocean, "uvwgen", Reference(generator));
    std::vector<GlimraUtils::TextureInterface*> textures;
    for (PluginBase* p : {static_cast<PluginBase*>(smoke), static_cast<PluginBase*>(ocean)})
        textures.push_back(static_cast<GlimraUtils::TextureInterface*>(p->getInterface(GlimraUtils::InterfaceIds::kTexture)));
    constexpr int kThreads = 8, kPoints = 300;
    // Depends on i alone, so each thread can compute the same points without sharing them.
    auto pointOf = [](int i) { return Vector(std::sin(0.37f * i), std::cos(0.21f * i), std::sin(0.11f * i + 1)); };
    During(kThreads, [&](GlimraRenderer& r) {
        // The reference pass ends before any worker starts. It stores the smoke's points first and
        // then the ocean's, an order the workers repeat so that equal indices can be compared.
        std::vector<AColor> alone;
        for (GlimraUtils::TextureInterface* t : textures)
            for (int i = 0; i < kPoints; ++i)
                alone.push_back(t->getTexColor(kindraltest::ContextAt(r, 0, pointOf(i))));
        // Sized before the threads start. Each worker appends to its own inner vector, so no lock
        // is needed.
        std::vector<std::vector<AColor>> seen(kThreads);
        std::vector<std::thread> workers;
        for (int thread = 0; thread < kThreads; ++thread)
            workers.emplace_back([&, thread] {
                // The index is captured by value, because the loop variable goes on changing while
                // the worker runs.
                GlimraUtils::ThreadData* data = r.Core().getThreadData(thread);
                for (GlimraUtils::TextureInterface* t : textures)
                    for (int i = 0; i < kPoints; ++i) {
                        GlimraContext c = kindraltest::ContextAt(r, thread, pointOf(i), data->NewStamp());
                        // Five slots serve 300 points, so a slot is soon reused for another point.
                        // The new stamp is what keeps the old entry from answering.
                        c.cacheEntryIndex = i % 5;
                        seen[size_t(thread)].push_back(t->getTexColor(c));
                    }
            });
        // Joined before the comparison: the results are complete then, and a failed ASSERT cannot
        // destroy a thread that is still running.
        for (std::thread& w : workers)
            w.join();
        for (int thread = 0; thread < kThreads; ++thread)
            for (size_t i = 0; i < alone.size(); ++i) {
                ASSERT_EQ(seen[size_t(thread)][i].r, alone[i].r) << thread << " " << i;
                ASSERT_EQ(seen[size_t(thread)][i].b, alone[i].b) << thread << " " << i;
            }
    });
}

TEST_F(TexturePluginsTest, AMissingSimulatorOrInterfaceIsReported)
{
    GlimraUtils::GlimraPlugin* tex = Make("KindralisTex");
    tex->setPluginName("smokeTex");
    GlimraUtils::GlimraPlugin* other = Make("KindralisTex");
    // Gives a plug-in that exists but is no simulator, a different error from the empty reference
    // of the first texture.
    Set(other, "kindral_sim", Reference(Make("KindralisTexAlpha")));
    auto* texture = static_cast<GlimraUtils::TextureInterface*>(tex->getInterface(GlimraUtils::InterfaceIds::kTexture));
    During(1, [&](GlimraRenderer& r) {
        // No generator outside 2D mode: the no-uvw colour.
        const AColor c = texture->getTexColor(kindraltest::ContextAt(r, 0, Vector(0, 0, 0)));
        // Evaluation still answers when the simulator is missing. The two messages are checked
        // once the frame is over.
        EXPECT_FLOAT_EQ(c.r, 0.5f);
    });
    EXPECT_TRUE(Logged("[KindralTexPlugin] Kindral simulator not specified for smokeTex.\n"));
    EXPECT_TRUE(Logged("[KindralTexPlugin] The Kindral simulator plugin do not support KindralSimInterface.\n"));
}

using kindraltest::DefaultOcean;

TEST_F(TexturePluginsTest, TheOceanTextureIsTheOceanBitForBit)
{
    GlimraUtils::GlimraPlugin* tex = Make("KindralisOceanTex");
    auto* ocean = static_cast<Kindral::KindralOceanTexPlugin*>(tex);
    auto* texture = static_cast<GlimraUtils::TextureInterface*>(tex->getInterface(GlimraUtils::InterfaceIds::kTexture));
    const Ocean reference = DefaultOcean();
    During(1, [&](GlimraRenderer& r) {
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 32; ++j) {
                // Covers -40 to 37.5 in x and -35 to 36.3 in z. The height 0.7 is not passed to
                // the reference, so it must not influence the texture either.
                const Vector p(-40.0f + 2.5f * i, 0.7f, -35.0f + 2.3f * j);
                GlimraContext c = kindraltest::ContextAt(r, 0, p);
                const AColor got = texture->getTexColor(c);
                Vector want;
                // The time comes from the plug-in itself and is narrowed to float before use. A
                // different time or precision would break the exact comparison.
                reference.Eval(want, p.x, p.z, float(ocean->SecondsAt(c)));
                ASSERT_EQ(got.r, want.x) << i << " " << j;
                ASSERT_EQ(got.g, want.y);
                ASSERT_EQ(got.b, want.z);
                // The alpha is the mean of the three components. The sum and the rounded factor
                // are written out because the comparison is exact.
                EXPECT_EQ(got.a, (want.x + want.y + want.z) * 0.33333334f);
            }
    });
}

// A meter scale that is no positive length is named and replaced by 1: the
// waves are those of the default scale, not a black frame.
TEST_F(TexturePluginsTest, AnOceanScaleThatIsNoLengthIsNamedAndOneIsUsed)
{
    GlimraUtils::GlimraPlugin* tex = Make("KindralisOceanTex");
    auto* ocean = static_cast<Kindral::KindralOceanTexPlugin*>(tex);
    auto* texture = static_cast<GlimraUtils::TextureInterface*>(tex->getInterface(GlimraUtils::InterfaceIds::kTexture));
    Set(tex, "meter_scale", Number(0.0));
    // Built with the default scale and not with the 0 set above, so equality shows that 1 took its
    // place.
    const Ocean reference = DefaultOcean();
    During(1, [&](GlimraRenderer& r) {
        const Vector p(3.5f, 0.7f, -2.25f);
        GlimraContext c = kindraltest::ContextAt(r, 0, p);
        const AColor got = texture->getTexColor(c);
        Vector want;
        reference.Eval(want, p.x, p.z, float(ocean->SecondsAt(c)));
        EXPECT_EQ(got.r, want.x);
        EXPECT_EQ(got.b, want.z);
    });
    EXPECT_TRUE(progress.Logged("[KindralisOceanTex] meter_scale 0 is no positive scale: 1 is used\n"));
}

TEST_F(TexturePluginsTest, TheOceanPlaneFollowsTheUpAxisAndItsBoundsAreFixed)
{
    GlimraUtils::GlimraPlugin* tex = Make("KindralisOceanTex");
    auto* texture = static_cast<GlimraUtils::TextureInterface*>(tex->getInterface(GlimraUtils::InterfaceIds::kTexture));
    const Ocean reference = DefaultOcean();
    // y and z differ clearly, so picking the wrong one as the second plane coordinate changes the
    // wave.
    const Vector p(3.5f, -7.25f, 11.0f);
    for (int up : {0, 1, 2}) {
        Set(tex, "up_vector", Int(up));
        During(1, [&](GlimraRenderer& r) {
            const AColor got = texture->getTexColor(kindraltest::ContextAt(r, 0, p));
            Vector want;
            // Up axis 2 lays the ocean in x and y; 0 and 1 both use x and z.
            reference.Eval(want, p.x, up == 2 ? p.y : p.z, 0.0f);
            EXPECT_EQ(got.r, want.x) << up;
            EXPECT_EQ(got.b, want.z) << up;
        });
    }
    AColor lower, upper;
    // Asked after the frames have ended, so the bounds may not depend on anything a frame sets up.
    texture->getTexColorBounds(lower, upper);
    EXPECT_EQ(lower.r, -20.0f);
    EXPECT_EQ(lower.a, -20.0f);
    EXPECT_EQ(upper.g, 20.0f);
}

TEST_F(TexturePluginsTest, ASingularGeneratorMapsTheOceanAsTheIdentity)
{
    GlimraUtils::GlimraPlugin* tex = Make("KindralisOceanTex");
    // The second axis is zero, so the matrix drops y and has no inverse to turn the waves back
    // with. The identity takes its place, and the wave comes out unturned.
    const GlimraUtils::Matrix flat(Vector(1, 0, 0), Vector(0, 0, 0), Vector(0, 0, 1));
    Set(tex, "uvwgen", Reference(Generator(flat, Vector(0, 0, 0))));
    auto* texture = static_cast<GlimraUtils::TextureInterface*>(tex->getInterface(GlimraUtils::InterfaceIds::kTexture));
    const Ocean reference = DefaultOcean();
    // Evaluates on the second thread, so the fallback has to reach more than the first thread's
    // axes.
    During(2, [&](GlimraRenderer& r) {
        const Vector p(3.0f, 5.0f, -2.0f);
        const AColor got = texture->getTexColor(kindraltest::ContextAt(r, 1, p));
        Vector want;
        // The flattened position is (3, 0, -2), so the ocean is read at x = 3 and z = -2.
        reference.Eval(want, p.x, 0.0f * p.y + p.z, 0.0f);
        EXPECT_TRUE(std::isfinite(got.r));
        EXPECT_EQ(got.r, want.x);
        EXPECT_EQ(got.g, want.y);
        EXPECT_EQ(got.b, want.z);
    });
}

TEST_F(TexturePluginsTest, TheAlphaAdaptorTurnsADensityIntoATransmittance)
{
    GlimraUtils::GlimraPlugin* plugin = Make("KindralisTexAlpha");
    auto* adaptor = dynamic_cast<Kindral::KindralTexAlphaPlugin*>(plugin);
    ASSERT_NE(adaptor, nullptr);
    Set(plugin, "ttex", Number(0.25));
    auto* texture = static_cast<GlimraUtils::TextureInterface*>(plugin->getInterface(GlimraUtils::InterfaceIds::kTexture));
    // getInterface returns an untyped pointer. With several bases the interface can lie at another
    // address than the plug-in, so it must be exactly this subobject for the casts to hold.
    ASSERT_EQ(static_cast<void*>(texture), static_cast<void*>(static_cast<GlimraUtils::TextureInterface*>(adaptor)));
    During(1, [&](GlimraRenderer& r) {
        // The default transparency 0.5 makes every exponent 1.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(adaptor->Exponents()[i], 1.0f);
        const AColor c = texture->getTexColor(kindraltest::ContextAt(r, 0, Vector(0.5f, 0.5f, 0.5f)));
        EXPECT_NEAR(c.r, 0.25f, 1e-7f);
        EXPECT_EQ(c.a, 1.0f);
        // With an exponent of 1 the curve 1 - (1 - t)^e is t itself. The first value sits right on
        // the lower limit and must still pass.
        for (float t : {1e-6f, 0.01f, 0.5f, 0.9999998f}) {
            const AColor m = adaptor->Map(t);
            EXPECT_NEAR(m.r, t, 1.2e-7f) << t;
            EXPECT_EQ(m.a, 1.0f);
        }
        // An input of 1 stops one float epsilon short of 1, so the result is never fully clear.
        EXPECT_EQ(adaptor->Map(1.0f).g, 1.0f - 1.1920929e-7f);
        // Below 1e-6 the answer is zero in all four channels, alpha included.
        const AColor none = adaptor->Map(9e-7f);
        EXPECT_EQ(none.r + none.g + none.b + none.a, 0.0f);
    });
    Set(plugin, "transparency", kindraltest::Rgb(0.25f, 1.0f, 0.0f));
    During(1, [&](GlimraRenderer&) {
        // The exponent is (1 - t) / t for a transparency t: 0.75 / 0.25 = 3. A transparency of 1
        // would give 0 and is raised to the float epsilon.
        EXPECT_FLOAT_EQ(adaptor->Exponents()[0], 3.0f);
        EXPECT_FLOAT_EQ(adaptor->Exponents()[1], 1.1920929e-7f);
        // 1 - (1 - 0.5)^3 = 1 - 0.125 = 0.875.
        EXPECT_NEAR(adaptor->Map(0.5f).r, 1.0f - 0.125f, 1e-6f);
    });
    // A transparency of 0 would divide by zero, so the exponent is held at 100000.
    Set(plugin, "transparency", kindraltest::Rgb(0, 0, 0));
    During(1, [&](GlimraRenderer&) { EXPECT_EQ(adaptor->Exponents()[2], 100000.0f); });
}

}  // namespace

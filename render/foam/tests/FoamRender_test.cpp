// The foam in the stand-in renderer: render threads shade it at once, and
// the picture does not depend on how many.

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/PointLight.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Image.h"
#include "render/bridge/tests/BridgeTestSupport.h"
#include "render/foam/tests/FoamTestSupport.h"

using foam::RenderMode;
using GlimraUtils::Color;
using GlimraUtils::DVector;
using GlimraUtils::Vector;

namespace {

// A cloud of foam over a lit floor, seen from the front.
struct FoamScene {
    // Fills and builds the foam completely before any render. The scene stores pointers to this
    // object's own members, so a FoamScene has to stay where it was constructed: a copy would
    // still point at the first one's light, floor and foam.
    FoamScene(RenderMode mode, bool lightCache, int particles)
    {
        // Only the cacheless case touches this bit; otherwise the flag the foam starts with
        // stands.
        if (!lightCache)
            foam.flags &= ~uint32_t(VolumeShader::lightCacheOn);
        foam.flags |= VolumeShader::pmBounces;
        foam.settings.mode = mode;
        foam.settings.bounces = 1;
        foam.settings.minimumWeight = 0.01f;
        foam.settings.highlightWidth = 0.3f;
        foam.settings.highlightMultiplier = 1.0f;
        foam.settings.colour = Color(0.9f, 0.95f, 1.0f);
        foam.tree.exitBeyondEnd = mode == RenderMode::Bubbles ? 1 : 0;
        // The arguments other than the count are fixed. Comparing pictures from separate scenes
        // rests on this giving the same cloud each time.
        foamtest::AddRandomSpheres(foam, particles, 6.0f, 0.05f, 0.3f, 99);
        if (mode == RenderMode::Point) {
            // Point mode takes its points from the same random spheres and then drops the
            // particles, so only the points are left to render.
            for (int i = 0; i < foam.particles.Count(); ++i)
                foam.AddPoint(foam.particles[i].position, foam.particles[i].radius);
            foam.particles.Free();
        } else {
            // Has to come before BuildTree, because it removes particles and changes radii, which
            // a tree built earlier would not reflect.
            foam.OptimizeSizes(nullptr);
        }
        foam.BuildTree();
        scene.camera.Aim(DVector(3, 3, -12), Vector(3, 3, 3), GlimraUtils::Vector(0, 1, 0), 45.0f);
        scene.lights.push_back(&light);
        scene.primitives.push_back(&floor);
        scene.instances.push_back(&instance);
        scene.background = Color(0.2f, 0.3f, 0.5f);
    }

    // Renders once and returns the bytes of the PNG file, so that two pictures can be compared
    // exactly. The unencoded image stays in last for checks on pixel values.
    std::string RenderPng(int threads, const std::string& name)
    {
        GlimraUtils::RenderSettings settings;
        settings.width = 48;
        settings.height = 32;
        settings.threads = threads;
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        GlimraUtils::Image image;
        EXPECT_TRUE(renderer.Render(0, 0, nullptr, [&](int, const GlimraUtils::Image& i,
                                                       const GlimraUtils::RenderChannels&) { image = i; }));
        last = image;
        // The process id keeps test processes that run side by side from overwriting each other's
        // files.
        const std::string path = ::testing::TempDir() + std::to_string(getpid()) + '_' + name + ".png";
        EXPECT_TRUE(GlimraUtils::SavePng(image, path));
        // If the file cannot be opened, the string stays empty; the caller checks for that.
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        return bytes;
    }

    // The order of the members matters: instance refers to foam and so must follow it, and scene,
    // which points to the others, is destroyed before them.
    foamtest::TestFoam foam;
    bridgetest::BridgeInstance instance{foam};
    GlimraUtils::AnalyticPlane floor{-0.5, 40.0, Color(0.7f, 0.7f, 0.7f)};
    GlimraUtils::PointLight light{DVector(3, 30, -5), Color(1, 1, 1), 1200.0f};
    GlimraUtils::Scene scene;
    GlimraUtils::Image last;
};

// Renders three equal scenes, one with a single thread and two with eight. One against eight shows
// any dependence on the thread count, and eight against eight shows races that change from run to
// run.
void ExpectThreadParity(RenderMode mode, bool lightCache, int particles)
{
    const std::string tag = std::to_string(int(mode)) + (lightCache ? "c" : "n");
    FoamScene s(mode, lightCache, particles);
    const std::string one = s.RenderPng(1, "foam_one_" + tag);
    // Keeps the single-threaded picture for the pixel checks below.
    const GlimraUtils::Image image = s.last;
    // The first render filled the caches; a fresh frame starts them empty.
    FoamScene a(mode, lightCache, particles);
    const std::string eight = a.RenderPng(8, "foam_eight_" + tag);
    FoamScene b(mode, lightCache, particles);
    const std::string again = b.RenderPng(8, "foam_again_" + tag);
    // Two failed renders would compare equal as empty strings, so this has to come first.
    ASSERT_FALSE(one.empty());
    // Comparing inside EXPECT_TRUE keeps the PNG bytes out of the failure message.
    EXPECT_TRUE(one == eight) << tag;
    EXPECT_TRUE(eight == again) << tag;
    // The foam shows: the middle differs from the background.
    const Color mid = image.At(24, 16);
    // Pixel (24, 16) is the middle of the 48 by 32 picture. Without this check a foam that never
    // showed up would pass the comparisons.
    EXPECT_TRUE(std::fabs(mid.r - 0.2f) > 1e-3f || std::fabs(mid.b - 0.5f) > 1e-3f) << tag;
    for (const Color& c : image.pixels)
        ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b)) << tag;
}

}  // namespace

TEST(FoamRender, BubblesRenderTheSameOnAnyThreadCount)
{
    // Runs with and without the light cache, since the cache is state that the render threads
    // share.
    ExpectThreadParity(RenderMode::Bubbles, true, 10000);
    ExpectThreadParity(RenderMode::Bubbles, false, 10000);
}

TEST(FoamRender, SplashesAndCellsRenderTheSameOnAnyThreadCount)
{
    ExpectThreadParity(RenderMode::Splashes, true, 2000);
    ExpectThreadParity(RenderMode::Cellular, false, 2000);
}

TEST(FoamRender, PointsRenderTheSameOnAnyThreadCount)
{
    ExpectThreadParity(RenderMode::Point, true, 10000);
    ExpectThreadParity(RenderMode::Point, false, 10000);
}

TEST(FoamRender, RefractiveIndexOneLeavesEveryPixelFinite)
{
    for (RenderMode mode : {RenderMode::Bubbles, RenderMode::Cellular, RenderMode::Splashes, RenderMode::Point}) {
        FoamScene s(mode, true, 500);
        // At index 1 the reflectance is exactly 0, so any division by it would spread infinities
        // or NaN into the picture.
        s.foam.settings.refractiveIndex = 1.0f;
        // The constructor already built the foam with the earlier index. Values derived during the
        // build, such as the point opacity, follow the new one only after another build.
        s.foam.BuildTree();
        s.RenderPng(2, "foam_ri1");
        for (const Color& c : s.last.pixels)
            ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b)) << int(mode);
    }
}

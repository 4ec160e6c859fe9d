#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/PointLight.h"
#include "platform/glimra/TriangleSurface.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Scene.h"
#include "platform/glimra/sdk/StaticGeometry.h"

// A flat water surface, y = 0 and 40 units square, shaded by the
// dielectric node material in the stand-in renderer: what it reflects of
// the sky straight above it, and what it lets into the shadow it casts.

namespace GlimraUtils {
namespace {

constexpr float kWater = 1.33f;

struct WaterScene {
    explicit WaterScene(const Color& tint) : material(tint, kWater)
    {
        water.ShadeWith(&material);
        scene.primitives = {&water};
        settings.width = settings.height = 9;
        settings.threads = 2;
    }

    Image Render()
    {
        GlimraRenderer renderer(scene, settings);
        Image image;
        EXPECT_TRUE(renderer.Render(0, 0, nullptr, [&](int, const Image& i, const RenderChannels&) { image = i; }));
        return image;
    }

    NodeMaterial material;
    TriangleSurface water{{Vector(-20, 0, -20), Vector(20, 0, -20), Vector(20, 0, 20), Vector(-20, 0, 20)},
                          {},
                          {0, 1, 2, 0, 2, 3},
                          Color(1, 1, 1)};
    Scene scene;
    RenderSettings settings;
};

// Seen straight down against a white sky, water that absorbs all it lets
// in shows only the sky it reflects: ((n - 1) / (n + 1))^2.
TEST(NodeMaterial, WaterSeenFromAboveReflectsTheFresnelShareOfTheSky)
{
    WaterScene w(Color(0, 0, 0));
    w.scene.background = Color(1, 1, 1);
    w.scene.camera.Aim(DVector(0, 100, 0), Vector(0, 0, 0), Vector(0, 0, 1), 1.0f);
    const double expected = std::pow((kWater - 1.0) / (kWater + 1.0), 2.0);
    const Image image = w.Render();
    EXPECT_NEAR(image.At(4, 4).g, expected, 0.01 * expected);
    // Clear water lets the rest of the sky through from below.
    WaterScene clear(Color(1, 1, 1));
    clear.scene.background = Color(1, 1, 1);
    clear.scene.camera = w.scene.camera;
    EXPECT_NEAR(clear.Render().At(4, 4).g, 1.0f, 1e-4f);
}

// A floor under the water, lit from straight above: its shadow passes what
// the surface transmits in the water's tint, not nothing.
TEST(NodeMaterial, TheShadowOfWaterPassesWhatItsSurfaceTransmits)
{
    const Color tint(0.8f, 0.93f, 0.97f);
    AnalyticPlane floor(-5.0, 100.0, Color(1, 1, 1));
    PointLight light(DVector(0, 1000, 0), Color(1, 1, 1), 1e6f);
    WaterScene w(tint);
    w.scene.primitives.push_back(&floor);
    w.scene.lights = {&light};
    w.scene.camera.Aim(DVector(0, -1, 0), Vector(0, -5, 0), Vector(0, 0, 1), 10.0f);
    const Image shaded = w.Render();
    w.scene.primitives = {&floor};
    const Image bare = w.Render();
    const double passed = 1.0 - std::pow((kWater - 1.0) / (kWater + 1.0), 2.0);
    ASSERT_GT(bare.At(4, 4).g, 0.0f);
    EXPECT_NEAR(shaded.At(4, 4).g / bare.At(4, 4).g, tint.g * passed, 1e-3);
    EXPECT_NEAR(shaded.At(4, 4).r / bare.At(4, 4).r, tint.r * passed, 1e-3);
}

}  // namespace
}  // namespace GlimraUtils

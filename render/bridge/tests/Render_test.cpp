// The bridge in the stand-in renderer: render threads cast camera and
// shadow rays at it at once, and the image does not depend on how many.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/PointLight.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "render/bridge/tests/BridgeTestSupport.h"

namespace bridgetest {
namespace {

const IntPoint kGrid(10, 10, 10);

// A glowing ball of smoke over a lit floor, seen from the side, marched as
// shipped: volumetric mode, jittered first steps, shadow rays that may end
// at random, the light cache.
struct SmokeScene {
    SmokeScene()
    {
        MakeReady(bridge, kGrid,
                  VolumeShader::diffuseOn | VolumeShader::emissionOn | VolumeShader::volumetricMode |
                      VolumeShader::jitterOn | VolumeShader::pmBounces | VolumeShader::lightCacheOn);
        const int n = kGrid.x * kGrid.y * kGrid.z;
        density.resize(size_t(n));
        emission.assign(size_t(n), 0.5f);
        for (int i = 0; i < n; ++i) {
            const Vector p(float(i % 10), float(i / 10 % 10), float(i / 100));
            density[size_t(i)] = std::max(0.0f, 1.0f - (p - Vector(4.5f, 4.5f, 4.5f)).Length() / 4.5f);
        }
        emissionTable.assign(8000, Color(0.2f, 0.1f, 0.05f));
        bridge.smokeDensity = std::log(0.5f);
        bridge.samplerMode = kLinearSampler;
        bridge.shadeChannels = SampleFlags::Slot(kTransparencySlot) | SampleFlags::Slot(kEmissionSlot);
        bridge.channels.slot[kTransparencySlot] = density.data();
        bridge.channels.slot[kEmissionSlot] = emission.data();
        bridge.emissionTable = emissionTable.data();
        bridge.noScatter = 0;
        bridge.UpdateBounds();
        scene.camera.Aim(DVector(5, 5, -15), Vector(5, 4, 5), GlimraUtils::Vector(0, 1, 0), 45.0f);
        scene.lights.push_back(&light);
        scene.primitives.push_back(&floor);
        scene.instances.push_back(&instance);
    }

    GlimraUtils::Image Render(int threads)
    {
        GlimraUtils::RenderSettings settings;
        settings.width = 40;
        settings.height = 24;
        settings.threads = threads;
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        GlimraUtils::Image image;
        EXPECT_TRUE(renderer.Render(0, 0, nullptr, [&](int, const GlimraUtils::Image& i,
                                                       const GlimraUtils::RenderChannels&) { image = i; }));
        return image;
    }

    CGlimraBridge::Bridge bridge;
    BridgeInstance instance{bridge};
    std::vector<float> density, emission;
    std::vector<Color> emissionTable;
    GlimraUtils::AnalyticPlane floor{-0.5, 40.0, Color(0.7f, 0.7f, 0.7f)};
    GlimraUtils::PointLight light{DVector(5, 30, 5), Color(1, 1, 1), 900.0f};
    GlimraUtils::Scene scene;
};

TEST(BridgeRender, EightRenderThreadsGiveTheImageOfOne)
{
    SmokeScene s;
    const GlimraUtils::Image one = s.Render(1);
    for (int run = 0; run < 2; ++run) {
        const GlimraUtils::Image eight = s.Render(8);
        ASSERT_EQ(one.pixels.size(), eight.pixels.size());
        for (size_t i = 0; i < one.pixels.size(); ++i) {
            ASSERT_EQ(one.pixels[i].r, eight.pixels[i].r) << i;
            ASSERT_EQ(one.pixels[i].g, eight.pixels[i].g) << i;
            ASSERT_EQ(one.pixels[i].b, eight.pixels[i].b) << i;
        }
    }
    // The volume glows in the middle and shades the floor under it.
    const Color middle = one.At(20, 12);
    EXPECT_GT(middle.r, 0.05f);
    EXPECT_GT(middle.r, middle.b);
}

TEST(BridgeRender, TheVolumesShadowDarkensTheFloor)
{
    SmokeScene lit;
    lit.bridge.FreeVolume();  // not ready: no hits, no shadow
    const GlimraUtils::Image bare = lit.Render(2);
    SmokeScene smoky;
    const GlimraUtils::Image shaded = smoky.Render(2);
    // A floor pixel below the ball, in front of it.
    const int x = 20, y = 23;
    EXPECT_LT(shaded.At(x, y).g, bare.At(x, y).g);
    EXPECT_GT(shaded.At(x, y).g, 0.0f);
}

}  // namespace
}  // namespace bridgetest

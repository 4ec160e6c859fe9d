// Light through the bridge's volume primitive in the stand-in renderer,
// against Beer-Lambert: what a slab lets through to the camera and into
// its shadow, with the march's shipped switches (volumetric mode, jitter,
// the stochastic shadow end) on.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/PointLight.h"
#include "render/bridge/tests/BridgeTestSupport.h"

namespace bridgetest {
namespace {

constexpr int kWide = 12;

// A slab of `thickness` cells along `axis` (1 y, 2 z), kWide cells across,
// whose every cell lets half the light through; no emission, no scattering
// ("darg" 0).
struct Slab {
    Slab(int axis, int thickness, float step) : thickness(thickness)
    {
        const IntPoint n(kWide, axis == 1 ? thickness : kWide, axis == 2 ? thickness : kWide);
        MakeReady(bridge, n,
                  VolumeShader::volumetricMode | VolumeShader::jitterOn | VolumeShader::pmBounces);
        density.assign(size_t(n.x) * n.y * n.z, 1.0f);
        bridge.smokeDensity = std::log(0.5f);
        bridge.samplerMode = kLinearSampler;
        bridge.stepSize = step;
        bridge.skipTransparency = 0.001f;
        bridge.stopTransparency = 0.0f;
        bridge.shadeChannels = SampleFlags::Slot(kTransparencySlot);
        bridge.channels.slot[kTransparencySlot] = density.data();
        bridge.UpdateBounds();
        scene.instances.push_back(&instance);
    }

    GlimraUtils::Image Render(int width, int height, int threads = 2)
    {
        GlimraUtils::RenderSettings settings;
        settings.width = width;
        settings.height = height;
        settings.threads = threads;
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        GlimraUtils::Image image;
        EXPECT_TRUE(renderer.Render(0, 0, nullptr, [&](int, const GlimraUtils::Image& i,
                                                       const GlimraUtils::RenderChannels&) { image = i; }));
        return image;
    }

    int thickness;
    CGlimraBridge::Bridge bridge;
    BridgeInstance instance{bridge};
    std::vector<float> density;
    GlimraUtils::Scene scene;
};

// Seen along z before a white background, every pixel whose ray keeps two
// cells off the slab's sides shows 0.5 to the power of its chord.
TEST(SlabTransport, TheCameraSeesBeerLambertThroughTheSlab)
{
    for (int thickness : {1, 3})
        for (float step : {0.4f, 0.75f}) {
            SCOPED_TRACE(testing::Message() << thickness << " cells, step " << step);
            Slab slab(2, thickness, step);
            slab.scene.background = Color(1, 1, 1);
            slab.scene.camera.Aim(DVector(6, 6, -40), Vector(6, 6, 0), GlimraUtils::Vector(0, 1, 0), 10.0f);
            const int w = 16, h = 12;
            const GlimraUtils::Image image = slab.Render(w, h);
            int checked = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const Vector d = slab.scene.camera.DirectionThrough(x + 0.5, y + 0.5, w, h);
                    const double t0 = 40.0 / d.z, t1 = (40.0 + thickness) / d.z;
                    const double xs[2] = {6 + d.x * t0, 6 + d.x * t1}, ys[2] = {6 + d.y * t0, 6 + d.y * t1};
                    if (std::fmin(xs[0], xs[1]) < 2 || std::fmax(xs[0], xs[1]) > kWide - 2 ||
                        std::fmin(ys[0], ys[1]) < 2 || std::fmax(ys[0], ys[1]) > kWide - 2)
                        continue;
                    const double expected = std::pow(0.5, thickness / double(d.z));
                    EXPECT_NEAR(image.At(x, y).g / expected, 1.0, 0.01) << x << "," << y;
                    ++checked;
                }
            EXPECT_GT(checked, 20);
        }
}

// A floor under a horizontal slab, lit from straight above and seen from
// below the slab: each floor pixel in its shadow gets 0.5^N of the
// light it gets without the slab, smoothly, not all or nothing.
TEST(SlabTransport, TheShadowPassesBeerLambert)
{
    for (int thickness : {1, 3})
        for (float step : {0.4f, 0.75f}) {
            SCOPED_TRACE(testing::Message() << thickness << " cells, step " << step);
            GlimraUtils::AnalyticPlane floor{-10.0, 200.0, Color(1, 1, 1)};
            GlimraUtils::PointLight light{DVector(6, 1000, 6), Color(1, 1, 1), 1e6f};
            Slab slab(1, thickness, step);
            slab.scene.primitives.push_back(&floor);
            slab.scene.lights.push_back(&light);
            slab.scene.camera.Aim(DVector(40, -1, 6), Vector(6, -10, 6), GlimraUtils::Vector(0, 1, 0), 20.0f);
            const int w = 16, h = 12;
            const GlimraUtils::Image shaded = slab.Render(w, h);
            slab.bridge.FreeVolume();
            const GlimraUtils::Image bare = slab.Render(w, h);
            int checked = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const Vector d = slab.scene.camera.DirectionThrough(x + 0.5, y + 0.5, w, h);
                    if (d.y >= 0.0f)
                        continue;
                    const double t = -9.0 / d.y;  // to the floor
                    const double fx = 40 + d.x * t, fz = 6 + d.z * t;
                    if (fx < 2 || fx > kWide - 2 || fz < 2 || fz > kWide - 2)
                        continue;
                    ASSERT_GT(bare.At(x, y).g, 0.0f);
                    EXPECT_NEAR(shaded.At(x, y).g / bare.At(x, y).g, std::pow(0.5, thickness), 0.01 * std::pow(0.5, thickness))
                        << x << "," << y;
                    ++checked;
                }
            EXPECT_GT(checked, 10);
        }
}

}  // namespace
}  // namespace bridgetest

// Shading the volume's hits: the renderer composites them front to back,
// so an absorbing slab follows Beer-Lambert and a thin scattering slab
// returns albedo x optical depth x irradiance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/glimra/PointLight.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "render/bridge/tests/BridgeTestSupport.h"

namespace bridgetest {
namespace {

using CGlimraBridge::Bridge;

// A homogeneous slab of cells with extinction sigma per cell, no emission.
void MakeSlab(Bridge& bridge, const IntPoint& n, std::vector<float>& density, float sigma, uint32_t flags)
{
    MakeReady(bridge, n, flags);
    density.assign(size_t(n.x) * n.y * n.z, 1.0f);
    bridge.smokeDensity = -sigma;
    bridge.samplerMode = kLinearSampler;
    bridge.shadeChannels = SampleFlags::Slot(kTransparencySlot);
    bridge.channels.slot[kTransparencySlot] = density.data();
    bridge.noScatter = 0;
    bridge.UpdateBounds();
}

// A render core with the bridge registered in its ray caster, for tracing
// rays of our own choosing through the renderer.
struct Tracer {
    explicit Tracer(Bridge& bridge) : bridge(bridge)
    {
        bridge.renderCore = &render.core;
        bridge.OnRenderEvent(CGlimraBridge::kRenderBegin, &render.core);
        bridge.OnRenderEvent(CGlimraBridge::kFrameBegin, &render.core);
        bridge.OnRenderEvent(CGlimraBridge::kGeometryRegistration, &render.core);
        render.core.getRayCaster().JoinRegistered();
    }
    ~Tracer() { render.core.getRayCaster().LeaveAll(); }

    // A camera ray, with the channel writer of the renderer's pixels.
    Color Trace(const DVector& from, const Vector& dir)
    {
        render.channels.Reset({}, 1, 1);
        GlimraUtils::PixelChannelWriter writer(render.channels, 0, 0, 1.0f);
        GlimraContext c = render.Context(0, ++stamp);
        c.channelWriter = &writer;
        c.setRay(from, dir, 0.0, 1e18);
        return render.core.trace(c);
    }

    Bridge& bridge;
    Render render;
    uint32_t stamp = 0;
};

TEST(ShadeHits, AnAbsorbingSlabOfDepthOneLetsThroughOneOverE)
{
    Bridge bridge;
    std::vector<float> density;
    MakeSlab(bridge, IntPoint(10, 10, 10), density, 0.1f, 0);  // 10 cells deep
    GlimraUtils::Scene scene;
    scene.background = Color(1, 1, 1);
    scene.camera.Aim(DVector(5, 5, -20), Vector(5, 5, 5), GlimraUtils::Vector(0, 1, 0), 45.0f);
    struct Instance final : GlimraUtils::RenderInstance {
        explicit Instance(Bridge& b) : b(b) {}
        void onRenderEvent(GlimraUtils::RenderEvent e, GlimraUtils::GlimraCore& core) override
        {
            b.renderCore = &core;
            b.OnRenderEvent(int32_t(e), &core);
        }
        Bridge& b;
    } instance(bridge);
    scene.instances.push_back(&instance);
    GlimraUtils::RenderSettings settings;
    settings.width = settings.height = 9;
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    GlimraUtils::Image image;
    ASSERT_TRUE(renderer.Render(0, 0, nullptr, [&](int, const GlimraUtils::Image& i,
                                                   const GlimraUtils::RenderChannels&) { image = i; }));
    const float expected = std::exp(-1.0f);
    EXPECT_NEAR(image.At(4, 4).r, expected, 0.01f * expected);
    EXPECT_NEAR(image.At(4, 4).b, expected, 0.01f * expected);
}

TEST(ShadeHits, AShadowRayIsBlackWithTheSegmentsTransparency)
{
    Bridge bridge;
    std::vector<float> density;
    // Scattering on, though nothing lights it: shadow rays sample the
    // density only of volumes that scatter.
    MakeSlab(bridge, IntPoint(10, 10, 10), density, 0.2f, VolumeShader::diffuseOn);
    Tracer tracer(bridge);
    GlimraContext c = tracer.render.Context(0, 5);
    c.rayTypeBits = GlimraUtils::RayType::kShadow;
    RSRay ray = Ray(DVector(5, 5, -5), Vector(0, 0, 1), &c);
    ASSERT_EQ(bridge.IntersectOne(ray), CGlimraBridge::kVolumeHit);
    GlimraUtils::IntersectionData record;
    bridge.geomGenerator.fillHitRecord(ray, record);
    c.setRayResult(2, &record, nullptr);
    bridge.Shade(c);
    const float opacity = 1.0f - std::exp(-0.2f * bridge.stepSize);
    EXPECT_EQ(c.shadeResult.color.Sum(), 0.0f);
    EXPECT_NEAR(c.shadeResult.alpha.g, opacity, 1e-4f);
    EXPECT_NEAR(c.shadeResult.transparency.g, 1.0f - opacity, 1e-4f);
    EXPECT_EQ(c.shadeResult.alphaTransparency.r, c.shadeResult.transparency.r);
}

// The density of the slab along z: cells 1 to 4 full, ramps to the empty
// cells 0 and 5 under linear sampling.
double SlabDensity(double z) { return std::clamp(std::min(z, 5.0 - z), 0.0, 1.0); }

// The colour of rays through a slab lit by a point light on the camera's
// side: the single-scattering integral of albedo sigma rho I / |p - L|^2
// e^(-optical depth so far) along each ray.
TEST(ShadeHits, AThinScatteringSlabReturnsAlbedoTimesDepthTimesIrradiance)
{
    const float sigma = 0.025f;  // optical depth 0.1 across
    const Color albedo(0.8f, 0.6f, 0.4f);
    const DVector lightAt(8, 12, -25);
    const float intensity = 900.0f;
    const IntPoint grid(20, 20, 6);
    Bridge bridge;
    std::vector<float> density;
    MakeSlab(bridge, grid, density, sigma, VolumeShader::diffuseOn);
    for (size_t i = 0; i < density.size(); ++i)
        density[i] = float(SlabDensity(double(i / size_t(grid.x * grid.y))));
    bridge.diffuseAverage = albedo;
    bridge.skipTransparency = 0.0f;
    bridge.stepSize = 0.125f;
    GlimraUtils::PointLight light(lightAt, Color(1, 1, 1), intensity);
    light.castsShadows = false;
    Tracer tracer(bridge);
    tracer.render.scene.lights.push_back(&light);

    for (int pixel = 0; pixel < 16; ++pixel) {
        const DVector eye(1.5 + (pixel % 4) * 5.0, 1.5 + (pixel / 4) * 5.0, -40.0);
        const DVector to(10.0 + (pixel % 4) * 0.5, 9.0, 6.0);
        Vector dir = (to - eye).ToFloat();
        dir = dir * (1.0f / dir.Length());
        const Color got = tracer.Trace(eye, dir);
        // Simpson's rule across the slab, z from 0 to 6.
        const double t0 = -eye.z / dir.z, t1 = (6.0 - eye.z) / dir.z;
        const int n = 6000;
        const double h = (t1 - t0) / n;
        double sum = 0.0, depth = 0.0;
        for (int i = 0; i <= n; ++i) {
            const DVector p = GlimraUtils::PointAlong(eye, dir, t0 + h * i);
            const DVector d = p - lightAt;
            const double rho = SlabDensity(p.z);
            if (i > 0)
                depth += sigma * h * 0.5 * (rho + SlabDensity(GlimraUtils::PointAlong(eye, dir, t0 + h * (i - 1)).z));
            const double f = sigma * rho * intensity / (d.x * d.x + d.y * d.y + d.z * d.z) * std::exp(-depth);
            sum += f * (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2));
        }
        const double integral = sum * h / 3.0;
        EXPECT_NEAR(got.r, albedo.r * integral, 0.02 * albedo.r * integral) << pixel;
        EXPECT_NEAR(got.b, albedo.b * integral, 0.02 * albedo.b * integral) << pixel;
    }
}

class GatedBridge final : public Bridge {
public:
    int IsShadeable(GlimraContext&) override { return 0; }
};

TEST(ShadeHits, AClosedGateMakesTheHitInvisible)
{
    GatedBridge bridge;
    Render render;
    GlimraContext c = render.Context();
    c.shadeResult.color = Color(1, 1, 1);
    c.shadeResult.transparency = Color(0, 0, 0);
    bridge.Shade(c);
    EXPECT_EQ(c.shadeResult.color.Sum(), 0.0f);
    EXPECT_EQ(c.shadeResult.transparency.Sum(), 3.0f);
    EXPECT_EQ(c.shadeResult.alpha.Sum(), 0.0f);
    EXPECT_EQ(c.shadeResult.alphaTransparency.Sum(), 3.0f);
}

TEST(ShadeHits, AHitTheCacheDoesNotKnowLeavesTheResultAlone)
{
    Bridge bridge;
    std::vector<float> density;
    MakeSlab(bridge, IntPoint(4, 4, 4), density, 0.2f, 0);
    Render render;
    bridge.OnRenderEvent(CGlimraBridge::kRenderBegin, &render.core);
    GlimraContext c = render.Context(0, 123);
    c.shadeResult.color = Color(0.25f, 0.5f, 0.75f);
    bridge.Shade(c);
    EXPECT_EQ(c.shadeResult.color.g, 0.5f);
    EXPECT_EQ(c.shadeResult.alpha.r, 1.0f);  // as the renderer prepared it
}

TEST(ShadeHits, HeatHazeTracesWhatLiesBehindAndIsOpaque)
{
    Bridge bridge;
    std::vector<float> density;
    MakeSlab(bridge, IntPoint(10, 10, 10), density, 0.2f, VolumeShader::heatHazeOn);
    Tracer tracer(bridge);
    tracer.render.scene.background = Color(1, 1, 1);
    GlimraContext c = tracer.render.Context(0, 8);
    c.setRay(DVector(5, 5, -5), Vector(0, 0, 1), 0.0, 1e18);
    RSRay ray = Ray(DVector(5, 5, -5), Vector(0, 0, 1), &c);
    ASSERT_EQ(bridge.IntersectOne(ray), CGlimraBridge::kVolumeHit);
    GlimraUtils::IntersectionData record;
    bridge.geomGenerator.fillHitRecord(ray, record);
    c.setRayResult(2, &record, nullptr);
    c.ClearShadeResult();
    bridge.Shade(c);
    EXPECT_EQ(c.shadeResult.alpha.Sum(), 3.0f);
    EXPECT_EQ(c.shadeResult.transparency.Sum(), 0.0f);
    // Behind the hit: the rest of the slab, then the white background.
    const float rest = std::exp(-0.2f * float(15.0 - ray.hitDistance));
    const float segment = 1.0f - std::exp(-0.2f * bridge.stepSize);
    EXPECT_NEAR(c.shadeResult.color.g, rest * (1.0f - segment), 0.02f);
}

}  // namespace
}  // namespace bridgetest

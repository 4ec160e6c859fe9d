// The fire lights lighting a plane through the stand-in renderer, set up by
// an owner at render begin as the plug-ins do: the picture is the same for
// any number of render threads, and shows the square falloff. And the
// per-thread samplers and pools, used from eight threads at once.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/RenderInstance.h"
#include "render/lights/PointLightSampler.h"
#include "render/lights/tests/FireLightsFixture.h"

namespace firelights_test {
namespace {

using GlimraUtils::GlimraCore;
using GlimraUtils::RenderEvent;

// What the light object does for its fire lights at render begin: a new
// sampling tag, and a shadow sampler and a sampler pool per render thread.
class LightsOwner final : public GlimraUtils::RenderInstance {
public:
    void onRenderEvent(RenderEvent event, GlimraCore& core) override
    {
        if (event != RenderEvent::kRenderBegin)
            return;
        const int32_t threads = core.getRenderThreadCount();
        lights.SetSamplingTag(core.newSamplingTag());
        samplers.reset(new KindralEmLights::PointShadowSampler[size_t(threads)]);
        lights.SetShadowSamplers(samplers.get(), threads);
        lights.FreeSamplerPools();
        lights.CreateSamplerPools(threads);
    }

    std::unique_ptr<KindralEmLights::PointShadowSampler[]> samplers;
    TestLights lights;
};

GlimraUtils::Image RenderLitPlane(KindralEmLights::SamplingMode mode, int threads, bool shadows = true)
{
    LightsOwner owner;
    owner.lights.settings.mode = mode;
    owner.lights.settings.subdivisions = 3;
    owner.lights.lights.Append(MakeLight(Vector(0, 2, 0), 1.0f, Color(1, 0.6f, 0.3f)));
    owner.lights.lights.Append(MakeLight(Vector(1.5f, 1, 0.5f), 0.5f, Color(0.5f, 0.5f, 1)));
    owner.lights.BuildLightCdf();
    GlimraUtils::AnalyticPlane plane(0.0, 5.0, Color(1, 1, 1));
    GlimraUtils::Scene scene;
    scene.camera.Aim(DVector(0, 6, 0), Vector(0, 0, 0), Vector(0, 0, 1), 60.0f);
    scene.primitives = {&plane};
    scene.lights = {&owner.lights};
    scene.instances = {&owner};
    GlimraUtils::RenderSettings settings;
    settings.width = settings.height = 33;
    settings.threads = threads;
    settings.subdivs = 2;
    settings.shadows = shadows;
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    GlimraUtils::Image result;
    EXPECT_TRUE(renderer.Render(0, 0, nullptr,
                                [&](int, const GlimraUtils::Image& image, const auto&) { result = image; }));
    return result;
}

TEST(FireLightsRender, SamePictureForOneAndEightThreads)
{
    for (auto mode : {KindralEmLights::SamplingMode::kDirect, KindralEmLights::SamplingMode::kAdaptive}) {
        const GlimraUtils::Image one = RenderLitPlane(mode, 1), eight = RenderLitPlane(mode, 8);
        ASSERT_EQ(one.pixels.size(), eight.pixels.size());
        for (size_t i = 0; i < one.pixels.size(); ++i) {
            ASSERT_EQ(one.pixels[i].r, eight.pixels[i].r) << i;
            ASSERT_EQ(one.pixels[i].g, eight.pixels[i].g) << i;
            ASSERT_EQ(one.pixels[i].b, eight.pixels[i].b) << i;
        }
    }
}

TEST(FireLightsRender, CentreOfThePlaneGetsTheSquareFalloff)
{
    const GlimraUtils::Image image = RenderLitPlane(KindralEmLights::SamplingMode::kDirect, 2);
    // Lambert reflection of white: (1/2)^2 of the first light over pi,
    // plus the second light's (0.5/d)^2 at its cosine.
    const double d2 = 1.5 * 1.5 + 1 + 0.25, d = std::sqrt(d2);
    const double second = 0.25 / d2 * (1.0 / d) / M_PI;
    EXPECT_NEAR(image.At(16, 16).g, 0.6 * 0.25 / M_PI + 0.5 * second, 0.01 * 0.6 * 0.25 / M_PI);
}

// Shadow rays start on the plane itself and must not find it.
TEST(FireLightsRender, AnUnoccludedPlaneCastsNoShadowOnItself)
{
    const auto a = RenderLitPlane(KindralEmLights::SamplingMode::kDirect, 2, true);
    const auto b = RenderLitPlane(KindralEmLights::SamplingMode::kDirect, 2, false);
    int differ = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        differ += a.pixels[i].g != b.pixels[i].g;
    EXPECT_EQ(differ, 0);
}

// Light samplers and shadow samplers of each thread, asked for the same
// points in the same order, answer the same on every thread.
TEST(FireLightsThreads, EightThreadsAnswerAsOneDoes)
{
    const int threads = 8;
    FireLightsFixture f(threads);
    f.lights.settings.subdivisions = 2;
    f.SetLights({MakeLight(Vector(0, 0, 2), 1, Color(1, 1, 1)), MakeLight(Vector(1, 1, 1), 0.5f, Color(2, 1, 0)),
                 MakeLight(Vector(-1, 0, 3), -1, Color(0, 0, 0))});
    auto work = [&](int t) {
        GlimraContext context = f.MakeContext(t);
        context.sampleSeed = 99;
        WhiteDiffuse brdf;
        Color sum(0, 0, 0);
        for (int i = 0; i < 200; ++i) {
            context.shadingPoint = DVector(0.01 * i, 0, 0);
            KindralEmLights::PointLightSampler* sampler = f.lights.NewLightSampler(context);
            if (!sampler)
                return Color(-1, -1, -1);
            sum += sampler->eval(context, brdf);
            f.lights.DeleteLightSampler(context, sampler);
            sum += f.lights.Illuminate(context, brdf, nullptr);
        }
        return sum;
    };
    const Color alone = work(0);
    ASSERT_GT(alone.r, 0.0f);
    std::vector<Color> sums(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] { sums[size_t(t)] = work(t); });
    for (std::thread& thread : pool)
        thread.join();
    for (const Color& sum : sums) {
        EXPECT_EQ(sum.r, alone.r);
        EXPECT_EQ(sum.g, alone.g);
        EXPECT_EQ(sum.b, alone.b);
    }
}

}  // namespace
}  // namespace firelights_test

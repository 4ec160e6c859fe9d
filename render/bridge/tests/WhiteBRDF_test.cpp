// The white BRDF of points inside a volume and its per-thread pools.

#include <gtest/gtest.h>

#include <random>

#include "render/bridge/WhiteBRDF.h"
#include "render/bridge/tests/BridgeTestSupport.h"

namespace bridgetest {
namespace {

using CGlimraBridge::MyWhiteBRDF;

constexpr int32_t kDiffuse = MyWhiteBRDF::kDiffuseRequest;

GlimraContext FacingUp(Render& render)
{
    // With the normal at +z, the sign of a direction's z tells whether the light is in front or
    // behind.
    GlimraContext c = render.Context();
    c.shadingNormal = Vector(0, 0, 1);
    return c;
}

// A volume point's normal faces back along the ray: light from behind it,
// through the smoke, scatters as light from the front does.
TEST(WhiteBRDF, LightFromBehindTheNormalScattersAsFromTheFront)
{
    Render render;
    GlimraContext c = FacingUp(render);
    const Color diffuse(0.5f, 0.6f, 0.7f);
    // One direction in front, its mirror image behind, and one straight behind. All three must
    // give the same numbers, so neither the side nor the cosine to the normal may enter the
    // result.
    for (const Vector dir : {Vector(0, 0.6f, 0.8f), Vector(0, 0.6f, -0.8f), Vector(0, 0, -1)}) {
        SCOPED_TRACE(dir.z);
        MyWhiteBRDF brdf(diffuse, nullptr, true);
        EXPECT_FLOAT_EQ(brdf.eval(c, dir).b, 0.7f);
        // The colours are set anew for each direction because evalLightSample clears them. The
        // result is the diffuse colour times the lit one, 0.7 * 3 = 2.1 in blue, and the shadow is
        // unlit minus lit, 5 - 2 = 3 in green.
        Color lit(1, 2, 3), unlit(4, 5, 6), out;
        brdf.evalLightSample(out, c, dir, lit, unlit, 1.0f, kDiffuse);
        EXPECT_FLOAT_EQ(out.r, 0.5f);
        EXPECT_FLOAT_EQ(out.b, 2.1f);
        EXPECT_FLOAT_EQ(brdf.currentShadow.g, 3.0f);
    }
}

TEST(WhiteBRDF, LightInFrontIsWeighedByTheDiffuseColourAndKeepsItsShadow)
{
    Render render;
    GlimraContext c = FacingUp(render);
    Vector directions(0, 0, 0);
    // The BRDF writes the light's direction through this pointer, so the vector has to outlive it.
    MyWhiteBRDF brdf(Color(0.5f, 0.25f, 1.0f), &directions, true);
    Color lit(1, 1, 1), unlit(4, 4, 4), out;
    brdf.evalLightSample(out, c, Vector(0, 0, 1), lit, unlit, 1.0f, kDiffuse);
    EXPECT_FLOAT_EQ(out.r, 0.5f);
    EXPECT_FLOAT_EQ(out.g, 0.25f);
    EXPECT_EQ(lit.Sum() + unlit.Sum(), 0.0f) << "the light colours are used up";
    EXPECT_FLOAT_EQ(directions.z, 3.0f);
    // Finishing a light moves its shadow, here 4 - 1 = 3 per channel, into the total and clears
    // the current one for the next light.
    brdf.lightFinished();
    EXPECT_FLOAT_EQ(brdf.totalShadow.r, 3.0f);
    EXPECT_EQ(brdf.currentShadow.Sum(), 0.0f);
}

TEST(WhiteBRDF, CombinedLightSamplesWeighByTheirProbability)
{
    Render render;
    // With this setting on, a light sample is weighed by its squared probability against the
    // squared probability of the BRDF's own sampling.
    render.settings.combineLightSamples = true;
    GlimraContext c = FacingUp(render);
    MyWhiteBRDF brdf(Color(1, 1, 1), nullptr, false);
    Color lit(2, 2, 2), unlit(2, 2, 2), out;
    brdf.evalLightSample(out, c, Vector(0, 0, 1), lit, unlit, 0.5f, kDiffuse);
    EXPECT_FLOAT_EQ(out.g, 1.0f);  // 0.25 / (0.25 + 0.25) = 0.5 of 2
}

TEST(WhiteBRDF, DirectionsSpanTheWholeSphereUniformly)
{
    Render render;
    GlimraContext c = FacingUp(render);
    GlimraContext* spawned = c.newSpawnContext(MyWhiteBRDF::kDiffuseSpawn, Color(1, 1, 1), 0, Vector(0, 0, 1));
    ASSERT_NE(spawned, nullptr);
    MyWhiteBRDF brdf(Color(1, 1, 1), nullptr, false);
    // The sample number sets the height on the sphere: 0 gives z = -1 and 1 gives z = +1. Equal
    // steps in z cover equal areas of a sphere, which is what makes the directions uniform.
    EXPECT_FLOAT_EQ(brdf.SampleDirection(c, *spawned, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(spawned->rayDir.z, -1.0f);
    brdf.SampleDirection(c, *spawned, 1.0f);
    EXPECT_FLOAT_EQ(spawned->rayDir.z, 1.0f);
    EXPECT_FLOAT_EQ(spawned->weight.g, 0.5f);

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    double sum[3] = {0, 0, 0};
    // The mean of 100000 independent uniform directions has a typical length of 1 / sqrt(100000),
    // about 0.003. The limit of 0.01 leaves room for chance but catches a lean to one side.
    constexpr int kSamples = 100000;
    for (int i = 0; i < kSamples; ++i) {
        brdf.SampleDirection(c, *spawned, u(rng));
        const Vector& d = spawned->rayDir;
        ASSERT_NEAR(d.Length(), 1.0f, 1e-5f);
        sum[0] += d.x;
        sum[1] += d.y;
        sum[2] += d.z;
    }
    const double mean = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / kSamples;
    EXPECT_LT(mean, 0.01);
    spawned->releaseContext();
}

TEST(WhiteBRDF, OnlyADiffuseContinuationIsSpawned)
{
    Render render;
    GlimraContext c = FacingUp(render);
    MyWhiteBRDF brdf(Color(1, 1, 1), nullptr, false);
    // Other kinds of continuation get a null pointer, so callers must test the result before using
    // it.
    EXPECT_EQ(brdf.SpawnContext(c, 1), nullptr);
    GlimraContext* child = brdf.SpawnContext(c, MyWhiteBRDF::kDiffuseSpawn);
    ASSERT_NE(child, nullptr);
    // The child keeps the address of c, so c must stay alive until the child is released.
    EXPECT_EQ(child->parent, &c);
    child->releaseContext();
}

TEST(WhiteBRDFPools, ReleasedBSDFsComeBackLastInFirstOut)
{
    Render render(2);
    CGlimraBridge::Bridge bridge;
    // Render begin sets up the pools; a BSDF asked for earlier is refused, as the next test
    // checks.
    bridge.OnRenderEvent(CGlimraBridge::kRenderBegin, &render.core);
    GlimraContext c = render.Context(1);
    GlimraUtils::BRDFSampler* a = bridge.NewBSDF(c);
    GlimraUtils::BRDFSampler* b = bridge.NewBSDF(c);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    bridge.ReleaseBSDF(c, a);
    bridge.ReleaseBSDF(c, b);
    // b was released last and is handed out first, then a. A released BSDF may thus be in use
    // again at once, and its old pointer must be dropped.
    EXPECT_EQ(bridge.NewBSDF(c), b);
    EXPECT_EQ(bridge.NewBSDF(c), a);
    bridge.ReleaseBSDF(c, nullptr);  // ignored
}

TEST(WhiteBRDFPools, AThreadWithoutAPoolGetsNoBSDF)
{
    Render render(2);
    CGlimraBridge::Bridge bridge;
    GlimraContext c = render.Context(0);
    // The capture starts before the first refusal and spans both, so the log line may come from
    // either.
    LogCapture log;
    EXPECT_EQ(bridge.NewBSDF(c), nullptr) << "before render begin";
    bridge.OnRenderEvent(CGlimraBridge::kRenderBegin, &render.core);
    // The pool is found through the context's thread data; without it the call returns null even
    // after render begin.
    c.threadData = nullptr;
    EXPECT_EQ(bridge.NewBSDF(c), nullptr);
    EXPECT_NE(log.Text().find("no BSDF pool"), std::string::npos);
}

TEST(WhiteBRDFPools, TheNoScatterSettingTakesTheScatterWeight)
{
    Render render;
    CGlimraBridge::Bridge bridge;
    bridge.OnRenderEvent(CGlimraBridge::kRenderBegin, &render.core);
    GlimraContext c = render.Context();
    for (int32_t setting : {0, 1, 2}) {
        bridge.noScatter = setting;
        // As the BSDF is released on each pass, the same object can come back. Setting 2 expects a
        // weight of 1 right after setting 1 left 0, so the weight has to be set on each request,
        // not just at construction.
        auto* brdf = dynamic_cast<MyWhiteBRDF*>(bridge.NewBSDF(c));
        ASSERT_NE(brdf, nullptr);
        EXPECT_EQ(brdf->scatterWeight, setting == 1 ? 0.0f : 1.0f) << setting;
        bridge.ReleaseBSDF(c, brdf);
    }
}

}  // namespace
}  // namespace bridgetest

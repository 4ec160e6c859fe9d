// The bridge's illuminator: light queries through the renderer's lights,
// and the render channels of a ray.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/LightInterface.h"
#include "platform/glimra/PointLight.h"
#include "render/bridge/tests/BridgeTestSupport.h"

namespace bridgetest {
namespace {

using CGlimraBridge::Illuminator;

// Records what a ray writes into its channels.
class Channels final : public GlimraUtils::RenderChannelWriter, public GlimraUtils::FragmentWriter {
public:
    // A second write to an id replaces the first, so tests see the last colour written.
    void writeColor(int32_t id, const Color& c) override { colours[id] = c; }
    // Answers from a set that a test may change between two calls, which lets a channel vanish
    // after it was probed.
    int32_t hasChannel(int32_t id) override { return present.count(id) ? 1 : 0; }
    void writeValues(int32_t index, const float* v, int32_t n) override
    {
        // Copies the floats, so the record does not depend on the caller's buffer afterwards.
        values[index] = std::vector<float>(v, v + n);
    }

    std::set<int32_t> present;
    std::map<int32_t, Color> colours;
    std::map<int32_t, std::vector<float>> values;
};

// A volume lit by one point light without shadows, rays along +x.
class LitVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeReady(bridge, IntPoint(10, 10, 10), VolumeShader::diffuseOn);
        light.castsShadows = false;
        render.scene.lights.push_back(&light);
        context = render.Context();
        context.rayDir = Vector(1, 0, 0);
        // The context is set before the shader, because SetShader compares the shader with the
        // context's current object.
        illum.context = &context;
        illum.SetShader(&bridge);
    }

    Render render;
    CGlimraBridge::Bridge bridge;
    GlimraUtils::PointLight light{DVector(-3, 5, 5), Color(1, 1, 1), 8.0f};
    GlimraContext context;
    Illuminator illum;
};

TEST_F(LitVolume, APointLightFallsOffWithTheSquareOfTheDistance)
{
    for (float x : {1.0f, 3.0f, 7.0f}) {
        Color out;
        illum.Illuminate(out, Vector(x, 5, 5), Color(0.5f, 1.0f, 0.25f), nullptr);
        // The light sits at x = -3 with intensity 8, so the distances are 4, 6 and 10 and the
        // green values 0.5, 0.222 and 0.08.
        const float d = x + 3.0f;
        EXPECT_NEAR(out.g, 8.0f / (d * d), 1e-4f * out.g) << x;
        EXPECT_NEAR(out.r, 0.5f * out.g, 1e-6f);
        EXPECT_NEAR(out.b, 0.25f * out.g, 1e-6f);
    }
    // Every context the thread has made must be back on its free list; one still in use makes the
    // counts differ.
    EXPECT_EQ(context.threadData->freeContexts.size(), context.threadData->contexts.size())
        << "a light query kept its clone";
}

// The query faces back along +x; smoke takes light from every side alike.
TEST_F(LitVolume, ALightBehindTheQueryNormalLightsAsOneInFront)
{
    Color front, behind;
    // Both positions, x = -10 and x = 20, are 15 away from the query point, so either side should
    // give 8 / 225 = 0.0356.
    light.position = DVector(-10, 5, 5);
    illum.Illuminate(front, Vector(5, 5, 5), Color(1, 1, 1), nullptr);
    light.position = DVector(20, 5, 5);
    illum.Illuminate(behind, Vector(5, 5, 5), Color(1, 1, 1), nullptr);
    EXPECT_NEAR(front.g, 8.0f / 225.0f, 1e-6f);
    EXPECT_NEAR(behind.g, front.g, 1e-4f * front.g);  // the shadow ray starts a bias off the point
}

TEST_F(LitVolume, TheLightScaleFollowsTheUnitScaleSwitch)
{
    struct Case {
        int32_t unitScale;
        int32_t rayLevel;
        float expected;  // times the unscaled light
    };
    Color plain;
    illum.Illuminate(plain, Vector(5, 5, 5), Color(1, 1, 1), nullptr);
    // A black reference would make all the cases below pass without testing anything.
    ASSERT_GT(plain.g, 0.0f);
    bridge.lightQuery.lightMultiplier = 3.0f;
    context.rayTypeBits = GlimraUtils::RayType::kReflection;
    // With the switch on, the multiplier of 3 is not applied: a reflection ray gets no light at
    // level 2 and the plain light at level 1. With it off, the light is tripled at level 2.
    for (const Case& k : {Case{1, 2, 0.0f}, Case{1, 1, 1.0f}, Case{0, 2, 3.0f}}) {
        bridge.lightQuery.unitLightScale = k.unitScale;
        context.rayLevel = k.rayLevel;
        Color out;
        illum.Illuminate(out, Vector(5, 5, 5), Color(1, 1, 1), nullptr);
        EXPECT_NEAR(out.g, k.expected * plain.g, 1e-5f) << k.unitScale << " " << k.rayLevel;
    }
}

TEST_F(LitVolume, SecondaryIlluminationAddsTheIrradianceTimesTheColour)
{
    // With no lights left, only the ambient term can reach the result. The multiplier 2 and the
    // colour 0.5 cancel out, so blue stays 0.8 and red 0.2.
    render.scene.lights.clear();
    render.scene.ambient = Color(0.2f, 0.4f, 0.8f);
    bridge.lightQuery.secondaryIllumination = true;
    bridge.lightQuery.secondaryMultiplier = 2.0f;
    Color out;
    illum.Illuminate(out, Vector(5, 5, 5), Color(0.5f, 0.5f, 0.5f), nullptr);
    EXPECT_FLOAT_EQ(out.b, 0.8f);
    EXPECT_FLOAT_EQ(illum.elements[Illuminator::kAccGlobalIllumination].r, 0.2f);
    EXPECT_FLOAT_EQ(illum.elements[Illuminator::kAccRawGlobalIllumination].g, 0.4f);
}

TEST_F(LitVolume, TheLightDirectionComesOutNormalised)
{
    Vector dir;
    Color out;
    // The light is 4 away along -x, so a direction left unscaled would have x = -4.
    illum.Illuminate(out, Vector(1, 5, 5), Color(1, 1, 1), &dir);
    EXPECT_NEAR(dir.x, -1.0f, 1e-5f);
    EXPECT_NEAR(dir.Length(), 1.0f, 1e-5f);
}

// A light that shows what its query sees: its first sampling number, the
// number of a shadow ray it would spawn, and the query's normal.
class ProbeLight final : public GlimraUtils::LightInterface {
public:
    Color illuminate(GlimraContext& context, GlimraUtils::BRDFSampler& brdf, void*) override
    {
        // The child is drawn from and released before the light is evaluated, so the query leaves
        // no spawned context behind.
        GlimraContext* shadow = context.newSpawnContext(1, Color(1, 1, 1), GlimraUtils::RayType::kShadow, Vector(0, 0, 1));
        const float spawned = GlimraUtils::BRDFSampler::getDMCParam(*shadow, 3);
        shadow->releaseContext();
        // Red and green carry the two sampling numbers and blue the normal. Adding 2 keeps blue
        // between 1 and 3 for a unit normal, so it cannot be negative.
        Color lit(GlimraUtils::BRDFSampler::getDMCParam(context, 2), spawned, context.shadingNormal.z + 2.0f);
        Color unlit = lit, out;
        // The flag 1 asks for the diffuse part; without it the result would be black. Equal lit
        // and unlit colours leave nothing for the shadow sum.
        brdf.evalLightSample(out, context, Vector(0, 0, 1), lit, unlit, 1.0f, 1);
        return out;
    }
    int32_t getNumEmissionSamples() override { return 0; }
    void sampleEmission(GlimraContext&, float) override {}
    PluginBase* getPlugin() override { return nullptr; }
};

// Two rays of other pixels, directions and paths reach one light-cache
// cell: its query sees the same numbers, from the cell's seed alone, and
// another cell's seed gives other numbers.
TEST(LightCacheQuery, ACellsLightIsAFunctionOfTheCellAlone)
{
    Render render;
    ProbeLight probe;
    render.scene.lights.push_back(&probe);
    CGlimraBridge::Bridge bridge;
    MakeReady(bridge, IntPoint(10, 10, 10), VolumeShader::diffuseOn);
    // Everything that belongs to the ray varies here: pixel seed, offset, direction and counter,
    // which is 4 for seed 11 and 6 for seed 9001. The query point stays the same.
    auto cellLight = [&](uint32_t pixelSeed, int32_t offset, const Vector& dir, uint32_t cellSeed) {
        GlimraContext c = render.Context();
        c.sampleSeed = pixelSeed;
        c.sampleOffset = offset;
        c.dmcCounter = pixelSeed % 7;
        c.rayDir = dir;
        Illuminator illum;
        illum.context = &c;
        illum.SetShader(&bridge);
        illum.requests |= Illuminator::kLightCacheCell;
        illum.seed = cellSeed;
        Color out;
        illum.Illuminate(out, Vector(5, 5, 5), Color(1, 1, 1), nullptr);
        return out;
    };
    const Color a = cellLight(11, 0, Vector(1, 0, 0), 77);
    const Color b = cellLight(9001, 5, Vector(0, -0.6f, 0.8f), 77);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    // Blue is equal only if the query's normal ignores the ray direction, which differs between
    // the two calls.
    EXPECT_EQ(a.b, b.b);
    const Color other = cellLight(11, 0, Vector(1, 0, 0), 78);
    // Only red and green are compared, as they hold the sampling numbers; blue holds the normal,
    // which need not change with the seed.
    EXPECT_NE(other.r, a.r);
    EXPECT_NE(other.g, a.g);
}

// The sample offset moves a context and the rays it spawns onto a sequence
// of their own.
TEST(LightCacheQuery, TheSamplerAndItsSpawnedRaysHonourTheSampleOffset)
{
    Render render;
    auto numbers = [&](int32_t offset) {
        GlimraContext c = render.Context();
        c.sampleSeed = 5;
        c.sampleOffset = offset;
        // The child is spawned after the offset is set, so its numbers show whether it takes the
        // offset over from its parent.
        GlimraContext* child = c.newSpawnContext(1, Color(1, 1, 1), GlimraUtils::RayType::kShadow, Vector(0, 0, 1));
        const std::pair<float, float> n(GlimraUtils::BRDFSampler::getDMCParam(c, 0),
                                        GlimraUtils::BRDFSampler::getDMCParam(*child, 0));
        child->releaseContext();
        return n;
    };
    // Equal results for the same offset come first: they show that the differences below are due
    // to the offset and not to chance.
    EXPECT_EQ(numbers(3), numbers(3));
    EXPECT_NE(numbers(3).first, numbers(4).first);
    EXPECT_NE(numbers(3).second, numbers(4).second);
}

// One recorder serves as both the channel writer and the fragment writer. No shader is set here; a
// test that needs one sets it before BeginChannels.
class ChannelFlush : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = render.Context();
        context.channelWriter = &channels;
        context.fragmentWriter = &channels;
        illum.context = &context;
    }

    Render render;
    CGlimraBridge::Bridge bridge;
    Channels channels;
    GlimraContext context;
    Illuminator illum;
};

TEST_F(ChannelFlush, TheLightSumIsWrittenOnlyWhileTheWriterStillHasIt)
{
    channels.present = {101, 104};
    illum.BeginChannels(true);
    illum.elements[Illuminator::kAccDiffuseFilter] = Color(1, 2, 3);
    illum.elements[Illuminator::kAccSelfIllumination] = Color(4, 5, 6);
    // Channel 101 disappears between probing and flushing. The flush must ask the writer again and
    // leave it out, while 104 is still written.
    channels.present = {104};
    illum.FlushChannels();
    EXPECT_EQ(channels.colours.count(101), 0u);
    ASSERT_EQ(channels.colours.count(104), 1u);
    EXPECT_EQ(channels.colours[104].g, 5.0f);
    channels.present = {101, 104};
    // The accumulated values outlive a flush, so the second one can still write the light sum once
    // its channel is back.
    illum.FlushChannels();
    EXPECT_EQ(channels.colours[101].b, 3.0f);
}

TEST_F(ChannelFlush, LightingChannelsAreProbedOnlyWithLighting)
{
    channels.present = {105, 112, 108, 110, 107};
    illum.BeginChannels(false);
    // All five channels are present, yet without lighting only the direct lighting bit may be set.
    EXPECT_EQ(illum.requests, Illuminator::ElementBit(Illuminator::kAccDirectLighting));
    illum.BeginChannels(true);
    EXPECT_TRUE(illum.requests & Illuminator::ElementBit(Illuminator::kAccRawGlobalIllumination));
}

TEST_F(ChannelFlush, RaysBeyondTheFirstCacheEntryWriteNothing)
{
    channels.present = {104};
    context.cacheEntryIndex = 1;
    illum.BeginChannels(true);
    EXPECT_EQ(illum.requests, 0u);
    // The bit is forced on because BeginChannels left it out. This tests the flush's own check of
    // the entry index, apart from the one made while probing.
    illum.requests = Illuminator::ElementBit(Illuminator::kAccSelfIllumination);
    illum.FlushChannels();
    EXPECT_TRUE(channels.colours.empty());
}

TEST_F(ChannelFlush, AZeroNormalIsWrittenAsTheViewAxis)
{
    // The ray direction and its two derivatives form the axes in which the normal is written, so a
    // zero normal comes out as (0, 0, 1).
    context.rayDir = Vector(0, 0, 1);
    context.rayDerivs[0] = Vector(1, 0, 0);
    context.rayDerivs[1] = Vector(0, 1, 0);
    illum.customA = 3;
    illum.requests = Illuminator::kCustomA;
    illum.elements[Illuminator::kAccNormal] = Color(0, 0, 0);
    illum.FlushChannels();
    ASSERT_EQ(channels.values.count(3), 1u);
    EXPECT_EQ(channels.values[3], (std::vector<float>{0, 0, 1}));
    // A length of 2 shows that the normal is scaled to one before it is written; along the first
    // axis its sign is turned as well.
    illum.elements[Illuminator::kAccNormal] = Color(2, 0, 0);
    illum.FlushChannels();
    EXPECT_EQ(channels.values[3], (std::vector<float>{-1, 0, 0}));
}

TEST_F(ChannelFlush, ACustomChannelWithoutIndexIsNotWritten)
{
    context.rayDepth = GlimraUtils::RayDepth::kCamera;
    bridge.flags &= ~uint32_t(VolumeShader::volumetricMode);
    illum.SetShader(&bridge);
    illum.BeginChannels(true);
    // The request has to be there, or the flush would write nothing for another reason. The bit
    // and the index are separate, and an index of -1 alone must stop the write.
    ASSERT_TRUE(illum.requests & Illuminator::kCustomA) << "the own shader's camera ray asks for the normal";
    EXPECT_EQ(illum.customA, -1);
    illum.FlushChannels();
    EXPECT_TRUE(channels.values.empty());
}

TEST_F(ChannelFlush, AZeroLightSumComponentGivesZero)
{
    illum.requests = Illuminator::ElementBit(Illuminator::kAccRawLighting) | Illuminator::ElementBit(Illuminator::kAccDirectLighting);
    illum.elements[Illuminator::kAccDiffuseFilter] = Color(0, 2, 4);
    illum.elements[Illuminator::kAccRawGlobalIllumination] = Color(0.1f, 0.1f, 0.1f);
    // The raw light is the colour divided by the filter (0, 2, 4), with a zero divisor giving 0
    // instead of infinity: 0, 0.5 and 0.25. Taking off the raw global part leaves 0.5 - 0.1 = 0.4
    // in green.
    illum.ScatterChannels(Color(1, 1, 1));
    const Color& raw = illum.elements[Illuminator::kAccRawLighting];
    EXPECT_EQ(raw.r, 0.0f);
    EXPECT_EQ(raw.g, 0.5f);
    EXPECT_EQ(raw.b, 0.25f);
    EXPECT_FLOAT_EQ(illum.elements[Illuminator::kAccRawDirectLighting].g, 0.4f);
    EXPECT_EQ(illum.elements[Illuminator::kAccDirectLighting].r, 1.0f);
}

// A shader is the ray's own when the context's current object is it or its
// bridge, whichever shader came before, bound or met on the way, and with
// more shaders than the illuminator keeps pairs for.
TEST(ShaderBinding, TheOwnShaderBitFollowsTheCurrentObject)
{
    Render render;
    GlimraContext context = render.Context();
    std::vector<CGlimraBridge::Bridge> bridges(6);
    VolumeShader plain;
    Illuminator illum;
    illum.context = &context;
    // Two bridges are bound in advance and the other four are first met through SetShader, so both
    // ways in are covered.
    illum.BindBridge(&bridges[0]);
    illum.BindBridge(&bridges[1]);
    std::vector<VolumeShader*> shaders = {&plain};
    for (CGlimraBridge::Bridge& b : bridges)
        shaders.push_back(&b);
    auto own = [&](VolumeShader* s) {
        illum.SetShader(s);
        return (illum.requests & Illuminator::kOwnShader) != 0;
    };
    // Later rounds return to shaders whose pairs may have been replaced in the meantime, since
    // seven shaders take turns.
    for (int round = 0; round < 3; ++round)
        for (size_t current = 0; current < bridges.size(); ++current) {
            context.currentObject = static_cast<GlimraUtils::GenericPrimitive*>(&bridges[current]);
            // The plain shader is entry 0, so bridge i stands at i + 1 and only that entry may
            // count as the ray's own.
            for (size_t k = 0; k < shaders.size(); ++k)
                EXPECT_EQ(own(shaders[k]), k == current + 1) << round << " " << current << " " << k;
            context.currentObject = &plain;
            EXPECT_TRUE(own(&plain));
            EXPECT_FALSE(own(&bridges[current]));
        }
    // A null shader must not match, even though a current object is set.
    EXPECT_FALSE(own(nullptr));
}

// Light through the medium a camera ray crossed: a component is raised to
// the power of the distance in steps less one only when its transparency
// lies in [1e-20, 0.9999]; bases at the bounds' single-precision
// neighbours stay out.
TEST(AttenuateInMedium, OnlyTransparenciesFrom1em20To0p9999AreRaised)
{
    Render render;
    GlimraContext context = render.Context();
    context.hit.hitDistance = 2.0;
    Illuminator illum;
    illum.context = &context;
    CGlimraBridge::RayData rd{};
    rd.ray.tMin = 3.0;  // the power 3 / 2 - 1 = 0.5
    // The first two bases are the floats on either side of 1e-20. A base of 0.25 is raised to 0.5
    // and turns the colour 2 into 1, while a base out of range leaves it at 2.
    const struct {
        float base;
        bool raised;
    } cases[] = {{1.0000000490448792e-20f, true}, {9.999999682655225e-21f, false}, {0.99995f, false},
                 {0.9999f, true},                 {0.25f, true},                   {1.0f, false}};
    for (const auto& c : cases) {
        context.volumeAttenuation = Color(c.base, c.base, c.base);
        Color colour(2, 2, 2);
        illum.AttenuateInMedium(colour, rd);
        const float expected = c.raised ? 2.0f * std::pow(c.base, 0.5f) : 2.0f;
        EXPECT_FLOAT_EQ(colour.g, expected) << c.base;
        EXPECT_FLOAT_EQ(colour.r, colour.b);
    }
}

}  // namespace
}  // namespace bridgetest

// The fire lights at one shading point: falloff and the tests that keep a
// light out, both ways of lighting a point, the light samplers, the render
// channels, and the selection table with emission sampling.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/sdk/LightSampler.h"
#include "render/lights/ContextQueries.h"
#include "render/lights/PointLightSampler.h"
#include "render/lights/tests/FireLightsFixture.h"

namespace firelights_test {
namespace {

using Mode = KindralEmLights::SamplingMode;

struct ReachCase {
    const char* name;
    Vector at;
    // Sets the brightness as well as the extent, since the falloff is (size / distance)^2 with a
    // ceiling of 1: size 3 at distance 2 would give 2.25 and counts as 1. A negative size marks an
    // unused record.
    float size;
    Color colour;
    float expected;  // green of the light at the point, either mode
};

// A unit light two units above the point lights it with (1/2)^2; the rest
// must not light it at all, or not beyond the light's own colour.
const ReachCase kReachCases[] = {
    {"two units above", Vector(0, 0, 2), 1.0f, Color(1, 1, 1), 0.25f},
    {"at the point", Vector(0, 0, 0), 1.0f, Color(1, 1, 1), 0.0f},
    {"behind the face", Vector(0, 0, -2), 1.0f, Color(1, 1, 1), 0.0f},
    {"in the face's plane", Vector(2, 0, 0), 1.0f, Color(1, 1, 1), 0.0f},
    {"unused record", Vector(0, 0, 2), -1.0f, Color(1, 1, 1), 0.0f},
    {"black", Vector(0, 0, 2), 1.0f, Color(0, 0, 0), 0.0f},
    {"of size 0", Vector(0, 0, 2), 0.0f, Color(1, 1, 1), 0.0f},
    {"larger than its distance", Vector(0, 0, 2), 3.0f, Color(1, 1, 1), 1.0f},
};

TEST(FireLights, LightAPointByTheSquareFalloffOrNotAtAll)
{
    for (Mode mode : {Mode::kDirect, Mode::kAdaptive}) {
        for (const ReachCase& c : kReachCases) {
            SCOPED_TRACE(std::string(c.name) + (mode == Mode::kDirect ? ", direct" : ", adaptive"));
            FireLightsFixture f;
            f.lights.settings.mode = mode;
            f.lights.settings.subdivisions = 2;
            f.lights.settings.cutoff = 0.0f;  // keeps nothing of no weight either
            f.SetLights({MakeLight(c.at, c.size, c.colour)});
            // Where the expected value is 0 the adaptive tolerance is 0 too, so those lights must
            // add exactly nothing. That includes the one in the face's plane, although half of its
            // sphere rises above the plane: the light is kept out by its centre, before any sample
            // is taken.
            const Color lit = f.Illuminate();
            // Samples see the light as a sphere, not as its centre.
            EXPECT_NEAR(lit.g, c.expected, mode == Mode::kDirect ? 1e-6 : 0.25 * c.expected);
            // The light at the point has distance 0, where size / distance and the direction have
            // no finite value. Such a light has to be dropped before the division, or NaN would
            // spread into the picture.
            EXPECT_TRUE(std::isfinite(lit.r) && std::isfinite(lit.b));
        }
    }
}

// Scatters what reaches it alike from every direction, as smoke does.
class Isotropic final : public GlimraUtils::BRDFSampler {
public:
    // Leaves out the 1 / (4 pi) of the phase function. The value expected below contains it, so
    // Illuminate has to apply that factor itself for a light query.
    Color eval(const GlimraContext&, const Vector&) override { return Color(1, 1, 1); }
};

// A point inside a volume, a light query's context, takes a light two units
// off on any side by the same square falloff, whichever way its hit faces,
// and scatters the isotropic phase's share of it, 1 / (4 pi), towards the
// viewer.
TEST(FireLights, AVolumeSampleIsLitFromEverySide)
{
    // All four lie at distance 2, so each has a falloff of 1/4. A surface facing +z would take
    // only the first and refuse the one behind it and the two in its plane.
    const Vector sides[] = {Vector(0, 0, 2), Vector(0, 0, -2), Vector(2, 0, 0), Vector(0, -2, 0)};
    for (Mode mode : {Mode::kDirect, Mode::kAdaptive})
        for (const Vector& at : sides) {
            SCOPED_TRACE(testing::Message() << at.x << " " << at.y << " " << at.z);
            FireLightsFixture f;
            f.lights.settings.mode = mode;
            f.lights.settings.subdivisions = 2;
            f.SetLights({MakeLight(at, 1.0f, Color(1, 1, 1))});
            // These bits alone turn the fixture's surface point into a volume sample. Its normals
            // still point along +z and must now be ignored.
            f.context.rayTypeBits |= GlimraUtils::RayType::kLightQuery | GlimraUtils::RayType::kLightQueryClone;
            Isotropic brdf;
            const double scattered = 0.25 / (4.0 * M_PI);
            EXPECT_NEAR(f.lights.Illuminate(f.context, brdf, nullptr).g, scattered,
                        mode == Mode::kDirect ? 1e-7 : 0.25 * scattered);
            KindralEmLights::PointLightSampler* sampler = f.lights.NewLightSampler(f.context);
            ASSERT_NE(sampler, nullptr);
            // The light sampler gathers its own candidates, so it has to drop the facing test for
            // a volume as Illuminate does.
            EXPECT_EQ(sampler->candidates.Count(), 1);
            f.lights.DeleteLightSampler(f.context, sampler);
        }
}

TEST(FireLights, AnUnusedRecordAmongLitOnesChangesNothing)
{
    FireLightsFixture f;
    f.lights.settings.mode = Mode::kDirect;
    f.SetLights({MakeLight(Vector(0, 0, 2), 1, Color(1, 1, 1))});
    const Color alone = f.Illuminate();
    // The unused record is nearer and just as bright, so counting it would show: (-1 / 1)^2 is 1,
    // which would raise the result from 0.25 to 1.25. The size has to be tested before it is
    // squared.
    f.SetLights({MakeLight(Vector(0, 0, 1), -1, Color(1, 1, 1)), MakeLight(Vector(0, 0, 2), 1, Color(1, 1, 1))});
    EXPECT_EQ(f.Illuminate().g, alone.g);
}

TEST(FireLights, CutOffKeepsALightAtExactlyItsWeight)
{
    // Falloff 1/4 and mean colour 1: the weight is 1/4, times a scale of 2.
    const float weight = 0.33333334f * 0.25f * 3.0f;
    for (Mode mode : {Mode::kDirect, Mode::kAdaptive}) {
        FireLightsFixture f;
        f.settings.lightCutoffScale = 2.0f;
        f.lights.settings.mode = mode;
        f.SetLights({MakeLight(Vector(0, 0, 2), 1, Color(1, 1, 1))});
        f.lights.settings.cutoff = weight * 2.0f;
        // The bound is loose because the adaptive mode only comes near 0.25. What matters is that
        // a weight equal to the cutoff is kept.
        EXPECT_GT(f.Illuminate().g, 0.2f);
        // The next float above 0.5 is the smallest step that must drop the light, so the
        // comparison has to include equality and nothing beyond it.
        f.lights.settings.cutoff = std::nextafter(weight * 2.0f, 1.0f);
        EXPECT_EQ(f.Illuminate().g, 0.0f);
    }
}

TEST(FireLights, OccluderBlocksTheLightUnlessShadowsAreOff)
{
    for (bool shadows : {true, false}) {
        for (Mode mode : {Mode::kDirect, Mode::kAdaptive}) {
            FireLightsFixture f;
            f.settings.shadows = shadows;
            GlimraUtils::AnalyticSphere occluder(DVector(0, 0, 1), 0.5, Color(1, 1, 1));
            // No renderer builds the scene here, so the occluder goes straight into the core's ray
            // caster, where the shadow rays look for it.
            occluder.addToRayCaster(f.core.getRayCaster(), 0);
            f.lights.settings.mode = mode;
            f.lights.settings.subdivisions = 2;
            f.lights.settings.cutoff = 0.0f;
            // The light is small enough to be hidden entirely behind the sphere of radius 0.5
            // halfway to it. Unblocked it gives (0.1 / 2)^2 = 0.0025, which is 25 times the
            // tolerance.
            f.SetLights({MakeLight(Vector(0, 0, 2), 0.1f, Color(1, 1, 1))});
            EXPECT_NEAR(f.Illuminate().g, shadows ? 0.0f : 0.0025f, 1e-4) << shadows << int(mode);
        }
    }
}

// The adaptive mode estimates what the direct pass sums: for one small
// light, and for two lights of unequal weight chosen by their weights.
TEST(FireLights, EightByEightSamplesMatchTheDirectPass)
{
    // In the second set the weights, falloff times mean colour, are 0.04 / 5 = 0.008 and 0.01 /
    // 2.25 * 2 = 0.0089. The colours differ, so a sample not divided by the probability of its
    // light would shift the three channels by different amounts.
    const std::vector<std::vector<VolumeShader::ALight>> sets = {
        {MakeLight(Vector(0.3f, 0, 2), 0.05f, Color(1, 0.5f, 0.25f))},
        {MakeLight(Vector(1, 0, 2), 0.2f, Color(1, 1, 1)), MakeLight(Vector(-1, 0.5f, 1), 0.1f, Color(3, 2, 1))},
    };
    for (const auto& set : sets) {
        FireLightsFixture f;
        for (const auto& light : set)
            f.lights.lights.Append(light);
        f.lights.settings.cutoff = 0.0f;
        f.lights.settings.mode = Mode::kDirect;
        const Color direct = f.Illuminate();
        // Each Illuminate reads the mode anew, so the same lights and the same point serve both
        // passes.
        f.lights.settings.mode = Mode::kAdaptive;
        f.lights.settings.subdivisions = 8;
        const Color sampled = f.Illuminate();
        // The lights of both sets have some of every colour, so a lit red channel also means that
        // the ratios below do not divide by zero.
        ASSERT_GT(direct.r, 0.0f);
        EXPECT_NEAR(sampled.r / direct.r, 1.0, 0.02);
        EXPECT_NEAR(sampled.g / direct.g, 1.0, 0.02);
        EXPECT_NEAR(sampled.b / direct.b, 1.0, 0.02);
    }
}

TEST(FireLights, NoLightsLeaveThePointAndItsChannelsBlack)
{
    struct Recorder final : GlimraUtils::RenderChannelWriter {
        void writeColor(int32_t, const Color& c) override { written.push_back(c); }
        int32_t hasChannel(int32_t) override { return 1; }
        std::vector<Color> written;
    } recorder;
    for (Mode mode : {Mode::kDirect, Mode::kAdaptive}) {
        FireLightsFixture f;
        f.lights.settings.mode = mode;
        f.lights.AddChannel(1);
        f.lights.rawChannels.Append(2);
        // Only channels added through AddChannel are counted. The raw channel sits in its own
        // list, and an index past the end answers -1.
        EXPECT_EQ(f.lights.GetNumChannels(), 1);
        EXPECT_EQ(f.lights.GetChannel(0), 1);
        EXPECT_EQ(f.lights.GetChannel(1), -1);
        f.context.channelWriter = &recorder;
        // The recorder outlives the loop's fixture, so the writes of the direct mode must not
        // count for the adaptive one.
        recorder.written.clear();
        const Color lit = f.Illuminate();
        EXPECT_EQ(lit.Sum(), 0.0f);
        // Both channels are written once even though there is no light, so a point without light
        // still leaves a black value in them.
        ASSERT_EQ(recorder.written.size(), 2u);
        for (const Color& c : recorder.written)
            EXPECT_EQ(c.Sum(), 0.0f);
    }
}

// A BRDF with a diffuse part (cosine, white) and a specular part (half the
// light), each answered only when asked for.
class TwoPartBRDF final : public GlimraUtils::BRDFSampler {
public:
    Color eval(const GlimraContext& context, const Vector& dir) override
    {
        return Color(1, 1, 1) * std::max(0.0f, Dot(context.shadingNormal, dir));
    }
    // The parts are bits and may be asked for together, in which case their results add up. The
    // light is used up by the call, so a caller that asks for the parts one by one, or needs the
    // light afterwards, has to keep its own copy. out is cleared before light is read, so the two
    // must be different objects.
    Color& evalLightSample(Color& out, const GlimraContext& context, const Vector& dir, Color& light, Color&, float,
                           int32_t parts) override
    {
        out = Color(0, 0, 0);
        if (parts & KindralLights::kDiffusePart)
            out += eval(context, dir) * light;
        if (parts & KindralLights::kSpecularPart)
            out += light * 0.5f;
        light = Color(0, 0, 0);  // used up, as a BRDF may
        return out;
    }
};

TEST(FireLights, ChannelsGetTheTotalRawDiffuseAndSpecularLight)
{
    struct Channels final : GlimraUtils::RenderChannelWriter {
        // Adds instead of storing, so a channel written twice for one point would show as a
        // doubled value.
        void writeColor(int32_t id, const Color& c) override { byId[id] += c.g; }
        int32_t hasChannel(int32_t) override { return 1; }
        float byId[8] = {};
    };
    // Light 0.25 arrives at 60 degrees from the normal.
    const float cosine = 0.5f, light = 0.25f;
    // The distance is sqrt(3 + 1) = 2, which gives the light of 1/4, and the cosine is 1 / 2.
    const Vector at(std::sqrt(3.0f), 0, 1);
    for (bool separate : {true, false}) {
        FireLightsFixture f;
        f.lights.settings.mode = Mode::kDirect;
        f.SetLights({MakeLight(at, 1, Color(1, 1, 1))});
        f.lights.AddChannel(1);
        f.lights.rawChannels.Append(2);
        // Having channels for the parts is what makes the BRDF be asked for them separately.
        // Without them it is asked once for everything.
        if (separate) {
            f.lights.diffuseChannels.Append(3);
            f.lights.specularChannels.Append(4);
        }
        Channels channels;
        f.context.channelWriter = &channels;
        TwoPartBRDF brdf;
        const Color total = f.lights.Illuminate(f.context, brdf, nullptr);
        // The thread's sampler keeps the sums of the last point after Illuminate returns, so they
        // can be read here even where no channel received them.
        const auto& sampler = f.shadowSamplers[0];
        SCOPED_TRACE(separate);
        EXPECT_NEAR(total.g, light * cosine + light * 0.5f, 1e-5);
        EXPECT_NEAR(channels.byId[1], total.g, 1e-6);
        // Raw light includes the cosine at the surface but nothing of the BRDF: 0.25 * 0.5 =
        // 0.125, while the total also has the specular 0.125.
        EXPECT_NEAR(channels.byId[2], light * cosine, 1e-5);
        if (separate) {
            EXPECT_NEAR(channels.byId[3], light * cosine, 1e-5);
            EXPECT_NEAR(channels.byId[4], light * 0.5f, 1e-5);
        } else {
            // With a single question to the BRDF the parts cannot be told apart, so the whole sum
            // is booked as diffuse and specular stays 0.
            EXPECT_NEAR(sampler.diffuse.g, total.g, 1e-6);
            EXPECT_EQ(sampler.specular.g, 0.0f);
        }
    }
}

TEST(FireLights, AnExtraRecordOrAnInactiveContextGetsNoLight)
{
    class Inactive final : public KindralEmLights {
    public:
        PluginBase* getPlugin() override { return nullptr; }
        bool IsActiveFor(GlimraContext&) override { return false; }
    };
    FireLightsFixture f;
    f.lights.settings.mode = Mode::kDirect;
    f.SetLights({MakeLight(Vector(0, 0, 2), 1, Color(1, 1, 1))});
    WhiteDiffuse brdf;
    int extra = 0;
    // Any record passed as the third argument turns the lights off for this call. The same point
    // with null would be lit.
    EXPECT_EQ(f.lights.Illuminate(f.context, brdf, &extra).g, 0.0f);

    Inactive inactive;
    // The samplers are borrowed from the fixture, which is declared first and so outlives this
    // object.
    inactive.SetShadowSamplers(f.shadowSamplers.get(), 1);
    inactive.CreateSamplerPools(1);
    inactive.lights.Append(MakeLight(Vector(0, 0, 2), 1, Color(1, 1, 1)));
    // The light and its table are in place, so an empty list cannot explain the darkness.
    // Illuminate, NewLightSampler and SampleEmission each have to ask IsActiveFor.
    inactive.BuildLightCdf();
    EXPECT_EQ(inactive.Illuminate(f.context, brdf, nullptr).g, 0.0f);
    EXPECT_EQ(inactive.NewLightSampler(f.context), nullptr);
    inactive.SampleEmission(f.context, 1.0f);
    EXPECT_EQ(f.context.light, nullptr);
}

// The renderer's own evaluation of a point-light sampler agrees with the
// direct pass; samplers are recycled, newest first.
TEST(FireLights, PointLightSamplerLightsAsTheDirectPassDoes)
{
    FireLightsFixture f;
    f.lights.settings.mode = Mode::kDirect;
    f.SetLights({MakeLight(Vector(0.5f, 0, 2), 0.5f, Color(1, 1, 1))});
    const Color direct = f.Illuminate();
    WhiteDiffuse brdf;
    KindralEmLights::PointLightSampler* sampler = f.lights.NewLightSampler(f.context);
    ASSERT_NE(sampler, nullptr);
    ASSERT_EQ(sampler->candidates.Count(), 1);
    EXPECT_NEAR(sampler->eval(f.context, brdf).g / direct.g, 1.0, 1e-4);

    GlimraUtils::LightSample sample;
    int32_t tag = -1, flags = 0;
    // Hands out a context to aim the sample with. The caller has to give it back through
    // releaseContext once the sample has been evaluated.
    GlimraContext* aim = sampler->BeginSampling(f.context, tag, flags);
    ASSERT_NE(aim, nullptr);
    EXPECT_EQ(tag, 1);
    EXPECT_EQ(flags, 3);
    // The answer is the probability of the choice. With one candidate it is 1 for whatever u is
    // passed.
    EXPECT_EQ(sampler->ChooseSample(*aim, 0.7f), 1.0f);
    sampler->EvalSample(*aim, sample);
    EXPECT_EQ(sample.count, 1);
    EXPECT_FLOAT_EQ(sample.probability, 1.0f);
    // The sample holds the light before the cosine and the BRDF: 0.5^2 / 4.25 is about 0.0588,
    // with 4.25 = 0.5^2 + 2^2 as the squared distance.
    EXPECT_NEAR(sample.shadowed.g, 0.25f / 4.25f, 1e-6);  // (size/distance)^2
    aim->releaseContext();

    f.lights.DeleteLightSampler(f.context, sampler);
    // The same pointer comes back, so a deleted sampler returns to its thread's pool and must not
    // be used after DeleteLightSampler.
    EXPECT_EQ(f.lights.NewLightSampler(f.context), sampler);
}

TEST(FireLights, PointLightSamplerOfNoLightsHasNothingToSample)
{
    FireLightsFixture f;
    KindralEmLights::PointLightSampler* sampler = f.lights.NewLightSampler(f.context);
    // Having no lights is not a refusal: the sampler exists but has no candidates. A null sampler
    // is the answer for an inactive or stray context.
    ASSERT_NE(sampler, nullptr);
    int32_t tag = 0, flags = 0;
    // With null there is no context to release.
    EXPECT_EQ(sampler->BeginSampling(f.context, tag, flags), nullptr);
    WhiteDiffuse brdf;
    EXPECT_EQ(sampler->eval(f.context, brdf).Sum(), 0.0f);
    f.lights.DeleteLightSampler(f.context, sampler);
    // Null has to be accepted, since NewLightSampler can answer null and callers may pass that on.
    f.lights.DeleteLightSampler(f.context, nullptr);
}

TEST(FireLights, SamplersOfAThreadOutsideTheRenderAreRefused)
{
    FireLightsFixture f;
    f.lights.settings.mode = Mode::kDirect;
    f.SetLights({MakeLight(Vector(0, 0, 2), 1, Color(1, 1, 1))});
    // A copy of a context that works, so the missing thread data is the only difference. Samplers
    // are kept per render thread, and without that data none can be assigned, so the calls answer
    // black and null.
    GlimraContext stray = f.context;
    stray.threadData = nullptr;
    WhiteDiffuse brdf;
    EXPECT_EQ(f.lights.Illuminate(stray, brdf, nullptr).Sum(), 0.0f);
    EXPECT_EQ(f.lights.NewLightSampler(stray), nullptr);
}

}  // namespace
}  // namespace firelights_test

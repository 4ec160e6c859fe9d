/*
 * Checks what the mapped-texture base adds around a subclass's colour: modifiers, alpha rules, a
 * per-thread cache, placement, noise and derived output textures. A probe subclass stands at the
 * end of that path, counting its calls and answering a known colour or the coordinates it
 * received, so a result shows what the base did. The fixture sets parameters by name first and
 * then evaluates the probe inside a frame. A few static helpers of the base are called directly,
 * with no frame at all.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "standalone/library/MappedTexture.h"
#include "standalone/library/ParameterTables.h"
#include "standalone/library/tests/TextureTestSupport.h"

// The texture bases around a subclass whose colour the test chooses.

namespace {

using GlimraUtils::AColor;
using GlimraUtils::GlimraContext;
using GlimraUtils::GlimraRenderer;
using GlimraUtils::Vector;
using kindraltest::Bool;
using kindraltest::Int;
using kindraltest::Number;
using kindraltest::Rgba;

class ProbeTexture;

// A descriptor of the probe that joins no library list.
class ProbeDesc final : public Kindral::KindralPluginDesc {
public:
    ProbeDesc() : KindralPluginDesc("Probe", 1, Kindral::InterfaceGroup::kTexture), rows(2) {}
    GlimraUtils::GlimraPlugin* createPlugin() override;
    void deletePlugin(PluginBase* p) override;
    const GlimraUtils::ParameterListDesc& table() const override { return rows; }

private:
    Kindral::MappedTextureParams rows;
};

// Answers a fixed colour, or the uvw it was given when asked to.
class ProbeTexture final : public Kindral::MappedTexture {
public:
    explicit ProbeTexture(Kindral::KindralPluginDesc* d) : MappedTexture(d, kBind3dMapping) {}

    // The modifier tests derive their expected numbers from this colour: its mean is 0.4 and its
    // weighted luminance 0.362.
    AColor colour{0.2f, 0.4f, 0.6f, 0.5f};
    bool answerUvw = false;
    // Counts the evaluations that reach the subclass, so an answer from the cache shows as an
    // unchanged count.
    std::atomic<int> calls{0};
    Vector lastUvw{0, 0, 0};

protected:
    AColor ColorAtUVW(const GlimraContext&, const Vector& uvw) override
    {
        ++calls;
        lastUvw = uvw;
        return answerUvw ? AColor(uvw.x, uvw.y, uvw.z, 1.0f) : colour;
    }
    void UVWBounds(AColor& l, AColor& u) override
    {
        l = AColor(0, 0, 0, 0);
        u = AColor(1, 1, 1, 1);
    }
};

GlimraUtils::GlimraPlugin* ProbeDesc::createPlugin() { return new ProbeTexture(this); }
// The cast relies on p coming from createPlugin of this descriptor, which makes nothing but
// ProbeTexture.
void ProbeDesc::deletePlugin(PluginBase* p) { delete static_cast<ProbeTexture*>(p); }

class TextureBasesTest : public ::testing::Test {
protected:
    void SetUp() override { probe.reset(static_cast<ProbeTexture*>(descriptor.createPlugin())); }
    void Set(const std::string& name, kindraltest::ParamValue v) { kindraltest::SetParam(parameters, probe.get(), name, v); }

    // The probe's colour at a point (3D mapping on).
    AColor At(const Vector& p, uint32_t stamp = 0)
    {
        // Each call runs a frame of its own, so parameters set since the last call are in place
        // when it begins. The default stamp of 0 bypasses the cache, so a changed probe colour is
        // seen at once.
        AColor out;
        kindraltest::DuringFrame({probe.get()}, 1, &progress, [&](GlimraRenderer& r) {
            GlimraContext c = kindraltest::ContextAt(r, 0, p, stamp);
            out = probe->EvalColor(c);
        });
        return out;
    }
    static void ExpectColour(const AColor& c, float r, float g, float b, float a)
    {
        EXPECT_NEAR(c.r, r, 1e-6f);
        EXPECT_NEAR(c.g, g, 1e-6f);
        EXPECT_NEAR(c.b, b, 1e-6f);
        EXPECT_NEAR(c.a, a, 1e-6f);
    }

    // Declared before the probe and therefore destroyed after it: the probe was constructed with a
    // pointer to this descriptor.
    ProbeDesc descriptor;
    std::unique_ptr<ProbeTexture> probe;
    kindraltest::Parameters parameters;
    kindraltest::RecordingProgress progress;
};

TEST_F(TextureBasesTest, InvertWithoutInvertAlphaKeepsTheAlpha)
{
    Set("use_3d_mapping", Bool(true));
    Set("invert", Bool(true));
    Set("invert_alpha", Bool(false));
    ExpectColour(At(Vector(0, 0, 0)), 0.8f, 0.6f, 0.4f, 0.5f);
}

TEST_F(TextureBasesTest, AlphaFromIntensityFollowsTheCompatibilityRules)
{
    Set("use_3d_mapping", Bool(true));
    Set("alpha_from_intensity", Int(1));
    // Halving gives 0.1, 0.2 and 0.3 with a mean of 0.2. A mean taken before the multiplier would
    // be 0.4, so the expected alpha also fixes the order of the two steps.
    Set("color_mult", Rgba(0.5f, 0.5f, 0.5f, 1.0f));
    // The mean of the modified colour.
    ExpectColour(At(Vector(0, 0, 0)), 0.1f, 0.2f, 0.3f, 0.2f);
    // The luminance of the colour before the modifiers.
    Set("compatibility_with", Int(1));
    // 0.06 + 0.236 + 0.066 = 0.362. The halved colour would give 0.181, so here the alpha must be
    // taken before the multiplier.
    ExpectColour(At(Vector(0, 0, 0)), 0.1f, 0.2f, 0.3f, 0.3f * 0.2f + 0.59f * 0.4f + 0.11f * 0.6f);
}

TEST_F(TextureBasesTest, AnAlphaOfNoSampleIsTransparentBlack)
{
    Set("use_3d_mapping", Bool(true));
    // A hugely negative alpha is the mark for a colour that was never sampled.
    probe->colour = AColor(0.3f, 0.3f, 0.3f, -1e18f);
    ExpectColour(At(Vector(0, 0, 0)), 0, 0, 0, 0);
    // In this mode the mark clears the alpha alone and the colour channels survive.
    Set("compatibility_with", Int(1));
    ExpectColour(At(Vector(0, 0, 0)), 0.3f, 0.3f, 0.3f, 0.0f);
}

TEST_F(TextureBasesTest, TheCacheAnswersWithinAStampAndFrameBeginInvalidatesIt)
{
    Set("use_3d_mapping", Bool(true));
    // Two threads, because the test evaluates under thread index 1 and then under 0.
    kindraltest::DuringFrame({probe.get()}, 2, &progress, [&](GlimraRenderer& r) {
        GlimraContext c = kindraltest::ContextAt(r, 1, Vector(0, 0, 0), 7);
        c.cacheEntryIndex = 3;
        probe->EvalColor(c);
        // Changing the colour behind the cache tells a stored answer from a fresh one: the old
        // colour must come back and the count must stay at 1.
        probe->colour = AColor(1, 1, 1, 1);
        ExpectColour(probe->EvalColor(c), 0.2f, 0.4f, 0.6f, 0.5f);
        EXPECT_EQ(probe->calls.load(), 1);
        // Another thread, slot or stamp is not answered from it.
        GlimraContext other = kindraltest::ContextAt(r, 0, Vector(0, 0, 0), 7);
        other.cacheEntryIndex = 3;
        ExpectColour(probe->EvalColor(other), 1, 1, 1, 1);
        // Same thread and slot as the first call, but a new stamp makes the stored entry stale.
        // The new answer is stored under stamp 8, which the last step of this test relies on.
        c.cacheStamp = 8;
        ExpectColour(probe->EvalColor(c), 1, 1, 1, 1);
        EXPECT_EQ(probe->calls.load(), 3);
        // The no-caching flag and a stamp of 0 skip it.
        c.shadeFlags = Kindral::CommonTexture::kNoTextureCache;
        probe->EvalColor(c);
        c.shadeFlags = 0;
        c.cacheStamp = 0;
        probe->EvalColor(c);
        probe->EvalColor(c);
        // Three more calls reach the probe: one under the flag and two under stamp 0. The second
        // call with stamp 0 repeats the first exactly, so it also shows that such an answer is not
        // stored.
        EXPECT_EQ(probe->calls.load(), 6);
        c.cacheStamp = 8;
        // Slot 3 still holds the answer for stamp 8, so without this call the next evaluation
        // would be a hit and the count would stay at 6.
        probe->pluginInterface().frameBegin(&r);
        probe->EvalColor(c);
        EXPECT_EQ(probe->calls.load(), 7);
    });
}

TEST_F(TextureBasesTest, CropAndPlaceMapIntoTheUnitSquare)
{
    Set("use_3d_mapping", Bool(true));
    probe->answerUvw = true;
    Set("placement_type", Int(1));
    Set("u", Number(0.25));
    Set("w", Number(0.5));
    // Cropping maps x to u + x * w: 0 becomes 0.25 and 1 becomes 0.25 + 0.5 = 0.75.
    EXPECT_NEAR(At(Vector(0, 0.5f, 0)).r, 0.25f, 1e-7f);
    EXPECT_NEAR(At(Vector(1, 0.5f, 0)).r, 0.75f, 1e-7f);

    // Placing is the inverse of cropping: the sector from 0.25 to 0.75 shows the whole texture, so
    // x = 0.5 becomes (0.5 - 0.25) / 0.5 = 0.5.
    Set("placement_type", Int(2));
    Set("v", Number(0));
    Set("h", Number(1));
    Set("jitter", Number(0));
    // Outside the placed sector: the no-uvw colour.
    ExpectColour(At(Vector(0.2f, 0.5f, 0)), 0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_NEAR(At(Vector(0.5f, 0.5f, 0)).r, 0.5f, 1e-7f);
    // A sector of no width places nothing, not a coordinate of 0 / 0.
    Set("w", Number(0));
    // The point lies exactly on the sector's left edge at 0.25, which is where the division would
    // be zero by zero.
    ExpectColour(At(Vector(0.25f, 0.5f, 0)), 0.5f, 0.5f, 0.5f, 1.0f);
}

TEST_F(TextureBasesTest, TheNoUvwColourAndItsLuminance)
{
    // No 3D mapping, no generator and no mapped surface: no coordinates.
    ExpectColour(At(Vector(0, 0, 0)), 0.5f, 0.5f, 0.5f, 1.0f);
    Set("nouvw_color", Rgba(0.2f, 0.4f, 0.6f, 0.9f));
    ExpectColour(At(Vector(0, 0, 0)), 0.2f, 0.4f, 0.6f, 0.9f);
    Set("compatibility_with", Int(1));
    // The compatibility mode replaces the alpha of 0.9 by the luminance 0.362, even for this
    // fallback colour.
    ExpectColour(At(Vector(0, 0, 0)), 0.2f, 0.4f, 0.6f, 0.3f * 0.2f + 0.59f * 0.4f + 0.11f * 0.6f);
    bool warned = false;
    for (const auto& m : progress.Messages())
        warned |= m.text == "[CommonMappedTexture] No uvw generator specified.\n";
    EXPECT_TRUE(warned);
}

TEST_F(TextureBasesTest, TheRemainderOctaveIsWeightedByTheRemainder)
{
    const std::vector<float> w = Kindral::MappedTexture::OctaveWeights(2.5f, 2.0f);
    // 2.5 levels make two full octaves and one for the remaining 0.5. The stored weights are 2, 1
    // and 0.125, since the size factor is already applied.
    ASSERT_EQ(w.size(), 3u);
    // Each octave halves in size; beside that the weights are 2, 2 and 0.5.
    EXPECT_FLOAT_EQ(w[0], 2.0f);
    EXPECT_FLOAT_EQ(w[1] * 2, 2.0f);
    // The last octave takes the remainder itself, 0.5 / 4 = 0.125, without the factor 2 of the
    // full octaves.
    EXPECT_FLOAT_EQ(w[2] * 4, 0.5f);
    // A whole number of levels leaves no remainder and so adds no octave of weight 0.
    EXPECT_EQ(Kindral::MappedTexture::OctaveWeights(2.0f, 1.0f).size(), 2u);
    EXPECT_TRUE(Kindral::MappedTexture::OctaveWeights(0.0f, 1.0f).empty());
    // A level count beyond what floats count down stops at the octave limit.
    EXPECT_LE(Kindral::MappedTexture::OctaveWeights(1e30f, 1.0f).size(), 64u);
    EXPECT_TRUE(Kindral::MappedTexture::OctaveWeights(std::nanf(""), 1.0f).empty());
}

TEST_F(TextureBasesTest, UvNoiseMovesTheCoordinatesUnlessItsSizeIsZero)
{
    Set("use_3d_mapping", Bool(true));
    probe->answerUvw = true;
    Set("uv_noise_on", Bool(true));
    Set("uv_noise_size", Number(0.1));
    const AColor noisy = At(Vector(0.31f, 0.47f, 0));
    EXPECT_GT(noisy.r, 0.31f);  // the noise only adds
    // A size of 0 switches the noise off although uv_noise_on is still set, and the coordinates
    // must come back finite and unchanged.
    Set("uv_noise_size", Number(0));
    const AColor off = At(Vector(0.31f, 0.47f, 0));
    EXPECT_FLOAT_EQ(off.r, 0.31f);
    EXPECT_FLOAT_EQ(off.g, 0.47f);
    EXPECT_TRUE(std::isfinite(off.r));
}

TEST_F(TextureBasesTest, TexturesShareOneNoiseThatTheLastReleaseFrees)
{
    std::unique_ptr<ProbeTexture> second(static_cast<ProbeTexture*>(descriptor.createPlugin()));
    GlimraRenderer* seen = nullptr;
    kindraltest::DuringFrame({probe.get(), second.get()}, 1, &progress, [&](GlimraRenderer& r) {
        seen = &r;
        // A failed ASSERT leaves this lambda and not the test, so the check after the frame still
        // runs.
        ASSERT_NE(probe->SharedNoise(), nullptr);
        EXPECT_EQ(probe->SharedNoise(), second->SharedNoise());
        // One reference for each of the two textures in the frame. The renderer's shared list must
        // hold the same object under the noise's id.
        EXPECT_EQ(probe->SharedNoise()->references, 2);
        EXPECT_EQ(r.Shared().find(Kindral::NoiseInterface::kId), probe->SharedNoise());
    });
    // Ending the frame releases the noise, and the texture must not keep a pointer to it.
    EXPECT_EQ(probe->SharedNoise(), nullptr);
}

TEST_F(TextureBasesTest, TheOutputTexturesDeriveFromTheColour)
{
    Set("use_3d_mapping", Bool(true));
    kindraltest::DuringFrame({probe.get()}, 1, &progress, [&](GlimraRenderer& r) {
        GlimraContext c = kindraltest::ContextAt(r, 0, Vector(0, 0, 0));
        ExpectColour(probe->TransparencyOutput().getTexColor(c), 0.5f, 0.5f, 0.5f, 1.0f);
        // getInterface gives an untyped pointer, so the cast type has to match the requested id.
        auto* alpha = static_cast<GlimraUtils::TextureFloatInterface*>(
            probe->AlphaOutput().getInterface(GlimraUtils::InterfaceIds::kTextureFloat));
        auto* intensity = static_cast<GlimraUtils::TextureFloatInterface*>(
            probe->IntensityOutput().getInterface(GlimraUtils::InterfaceIds::kTextureFloat));
        ASSERT_NE(alpha, nullptr);
        ASSERT_NE(intensity, nullptr);
        EXPECT_FLOAT_EQ(alpha->getTexFloat(c), 0.5f);
        EXPECT_FLOAT_EQ(intensity->getTexFloat(c), (0.2f + 0.4f + 0.6f) * 0.33333334f);
        auto* rt = static_cast<GlimraUtils::RTTexInterface*>(
            probe->IntensityOutput().getInterface(GlimraUtils::InterfaceIds::kRTTex));
        std::string source;
        // An unknown descriptor name is refused with 0; the known one answers 1 and fills in the
        // source text.
        EXPECT_EQ(rt->getRTTexInterfaceSource("OtherDescriptor", source), 0);
        EXPECT_EQ(rt->getRTTexInterfaceSource("MaterialDescriptor", source), 1);
        EXPECT_EQ(source, "subtex\nbitmap -973\n");
    });
}

TEST_F(TextureBasesTest, TileJitterStaysInTheUnitInterval)
{
    // The tiles run over negative and positive, even and odd numbers. The upper bound is
    // exclusive, so a result that rounds up to 1 fails.
    for (int fx = -20; fx <= 20; fx += 3)
        for (int fy = -20; fy <= 20; fy += 7) {
            float r1, r2;
            Kindral::MappedTexture::TileJitter(float(fx), float(fy), r1, r2);
            EXPECT_GE(r1, 0.0f);
            EXPECT_LT(r1, 1.0f);
            EXPECT_GE(r2, 0.0f);
            EXPECT_LT(r2, 1.0f);
        }
}

TEST_F(TextureBasesTest, ASingularMatrixHasNoInverse)
{
    using GlimraUtils::Matrix;
    Matrix inverse;
    // The second axis is twice the first, so the determinant is 0. The call must return false and
    // leave 0 in the output, not an infinity.
    EXPECT_FALSE(Kindral::MappedTexture::InvertAxes(Matrix(Vector(1, 0, 0), Vector(2, 0, 0), Vector(0, 0, 1)), inverse));
    EXPECT_EQ(inverse.axis[0].x, 0.0f);
    // Triangular with determinant 2 * 3 * 4 = 24. It is not symmetric, so a transposed inverse
    // would fail the round trip below.
    const Matrix m(Vector(2, 0, 0), Vector(1, 3, 0), Vector(0, 1, 4));
    ASSERT_TRUE(Kindral::MappedTexture::InvertAxes(m, inverse));
    const Vector p(0.3f, -1.2f, 2.5f);
    const Vector back = inverse.Apply(m.Apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-6f);
    EXPECT_NEAR(back.y, p.y, 1e-6f);
    EXPECT_NEAR(back.z, p.z, 1e-6f);
}

}  // namespace

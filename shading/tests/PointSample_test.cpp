/*
 * Follows a point through VolumeShader's Sample: it may be moved by motion blur and displacement,
 * and the requested slots are then read at the place it ends up, which the record returns beside
 * the slot values. HookedShader stands in for an owner by answering the texture and motion hooks
 * with constants, so each shift can be worked out by hand. Some tests call SampleDisplacement
 * directly to see the offset before it is applied. The last one feeds points that are not finite
 * or far too large through three sampler modes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "shading/DisplacementModes.h"
#include "shading/VolumeShader.h"
#include "shading/tests/TestVolume.h"

using GlimraUtils::AColor;

using GlimraUtils::Vector;
using shadingtest::LinearField;
using shadingtest::MakeField;
using shadingtest::SampleOne;

namespace {

const IntPoint kGrid(7, 5, 4);

// A shader whose owner supplies motion and texture maps, as the simulator's does.
class HookedShader : public VolumeShader {
public:
    Vector motion{0, 0, 0};
    AColor surfaceMap{0, 0, 0, 0};
    AColor displacementMap{0, 0, 0, 0};

    // The point arguments are ignored: a map of one colour everywhere keeps texture lookup out of
    // the expected numbers. Maps other than these two read as 0.
    AColor SampleTexture(int map, const Vector&, const Vector&) const override
    {
        if (map == kSurfaceMap)
            return surfaceMap;
        if (map == kRenderDisplacementMap)
            return displacementMap;
        return AColor(0, 0, 0, 0);
    }
    Vector GetCellMotion(const Vector&) const override { return motion; }
};

// Entries 7 to 9 of the record hold the point that was really sampled, after any shift. The
// default tolerance of 0 demands that it is unchanged to the last bit.
void ExpectPoint(const SampleRecord& r, const Vector& p, float tolerance = 0.0f)
{
    EXPECT_NEAR(r.value[7], p.x, tolerance);
    EXPECT_NEAR(r.value[8], p.y, tolerance);
    EXPECT_NEAR(r.value[9], p.z, tolerance);
}

class PointSampleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(shader.InitVolume(kGrid)); }
    HookedShader shader;
};

}  // namespace

TEST_F(PointSampleTest, StopsEarly)
{
    SampleRecord r;
    const Vector p(1.5f, 2.5f, 0.5f);
    shader.flags |= VolumeShader::displacementOn | VolumeShader::motionBlurOn;
    shader.motion = Vector(1, 1, 1);
    shader.frameTimeStep = 1;
    // An empty slot mask ends the work before motion or displacement, although both are switched
    // on, so the point comes back as given.
    shader.Sample(p, r, 0, nullptr, 0.7f, kDefaultSampler);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(r.value[k], 0.0f);
    ExpectPoint(r, p);

    shader.FreeVolume();
    // The record still holds p from the call above, so the zeros in entries 7 to 9 show that a
    // shader without a volume clears the whole record, even with every slot asked for.
    shader.Sample(p, r, 0xFF, nullptr, 0.7f, kDefaultSampler);
    for (float v : r.value)
        EXPECT_EQ(v, 0.0f);
}

TEST_F(PointSampleTest, MotionBlurMovesThePointBackAlongTheMotion)
{
    shader.flags |= VolumeShader::motionBlurOn;
    shader.motion = Vector(0.4f, -0.2f, 1.0f);
    shader.frameTimeStep = 0.5f;
    shader.motionBlurDuration = 0.8f;
    const Vector p(3, 2, 1.5f);
    const uint32_t surface = SampleFlags::Slot(kSurfaceSlot);
    SampleRecord r;
    // Time 0 means no blur at all and is not the limit of small times: at t = 1e-6 the point
    // already moves by 0.05 of the motion.
    shader.Sample(p, r, surface, nullptr, 0.0f, kDefaultSampler);
    ExpectPoint(r, p);
    for (float t : {1e-6f, 0.25f, 1.0f}) {
        shader.Sample(p, r, surface, nullptr, t, kDefaultSampler);
        // The duration shrinks the shutter around mid-frame: with 0.8, times 0 to 1 become 0.1 to
        // 0.9. At t = 1 the shift is 0.5 * 0.9 = 0.45 of the motion, and x goes from 3 to 2.82.
        const float s = 0.5f + (t - 0.5f) * 0.8f;
        ExpectPoint(r, p - shader.motion * (0.5f * s), 1e-6f);
    }
}

TEST_F(PointSampleTest, ChannelMappingAppliesToRequestedSlotsUnlessRaw)
{
    // The pair is an offset and a scale. A slot without data reads 0 and is still mapped, hence
    // -0.25; the raw flag leaves the 0 alone.
    shader.channelMap[0] = {-0.25f, 2.0f};
    EXPECT_EQ(SampleOne(shader, Vector(1, 1, 1), kEmissionSlot, kLinearSampler), -0.25f);
    EXPECT_EQ(SampleOne(shader, Vector(1, 1, 1), kEmissionSlot, kLinearSampler, SampleFlags::kRaw), 0.0f);
    const std::vector<float> data = MakeField(kGrid, LinearField{1, 1, 0, 0});
    shader.channels.slot[kEmissionSlot] = data.data();
    EXPECT_FLOAT_EQ(SampleOne(shader, Vector(2.5f, 1, 1), kEmissionSlot, kLinearSampler), 3.5f * 2.0f - 0.25f);
    // slots 4 to 6 are never mapped
    shader.channelMap[0] = {5.0f, 1.0f};
    shader.channels.slot[kRedSlot] = data.data();
    EXPECT_FLOAT_EQ(SampleOne(shader, Vector(2.5f, 1, 1), kRedSlot, kLinearSampler), 3.5f);
}

TEST_F(PointSampleTest, SurfaceFromMapIsTheMapsMeanColour)
{
    // The slot's own field would give 9 + 2 + 2 + 2 = 15 at this point, so the map must replace
    // it. The mean is (0.3 + 0.6 + 1.2) / 3 = 0.7; counting alpha would give 0.775.
    const std::vector<float> data = MakeField(kGrid, LinearField{9, 1, 1, 1});
    shader.channels.slot[kSurfaceSlot] = data.data();
    shader.flags |= VolumeShader::surfaceFromMap;
    shader.surfaceMap = AColor(0.3f, 0.6f, 1.2f, 1.0f);
    EXPECT_FLOAT_EQ(SampleOne(shader, Vector(2, 2, 2), kSurfaceSlot, kLinearSampler), 0.7f);
}

TEST_F(PointSampleTest, ConstantSurfaceIsNotDisplaced)
{
    const std::vector<float> flat = MakeField(kGrid, [](float, float, float) { return 4.0f; });
    shader.channels.slot[kSurfaceSlot] = flat.data();
    // The map is white, so only the missing slope can keep the offset at 0. A flat field has no
    // direction, and normalizing its zero gradient must not produce NaN.
    shader.displacementMap = AColor(1, 1, 1, 1);
    DisplacementSample d;
    shader.SampleDisplacement(Vector(2, 2, 1), d);
    const float* f = &d.offset.x;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(f[i], 0.0f);
}

TEST_F(PointSampleTest, SurfaceSlopeDisplacesAlongItsDirection)
{
    // The surface is 2y, so its slope points along +y. The grey 0.3 times the multiplier 2 moves
    // the point by 0.6, from y = 1.4 to 2.0, where the field reads 4. The linear sampler
    // reproduces this field exactly up to rounding.
    const std::vector<float> ramp = MakeField(kGrid, LinearField{0, 0, 2, 0});
    shader.channels.slot[kSurfaceSlot] = ramp.data();
    shader.displacementMap = AColor(0.3f, 0.3f, 0.3f, 1);
    shader.displacementMultiplier = 2.0f;
    shader.samplerMode = kLinearSampler;
    shader.flags |= VolumeShader::displacementOn;
    const Vector q(2.2f, 1.4f, 1.6f);
    SampleRecord r;
    DisplacementSample d;
    shader.Sample(q, r, SampleFlags::Slot(kSurfaceSlot), &d, 0.0f, kDefaultSampler);
    EXPECT_NEAR(d.direction.y, 1.0f, 1e-6f);
    EXPECT_NEAR(d.amount, 0.6f, 1e-6f);
    ExpectPoint(r, q + Vector(0, 0.6f, 0), 1e-6f);
    EXPECT_NEAR(r.value[kSurfaceSlot], 2.0f * (1.4f + 0.6f), 1e-5f);
}

TEST_F(PointSampleTest, DisplacementGridInVectorModeAlwaysDisplaces)
{
    shader.displacementGrid.reset(new Vector[shader.CellCount()]);
    // The grid holds texture coordinates, the same in each cell, so blending at a point between
    // cells returns them unchanged.
    for (int64_t i = 0; i < shader.CellCount(); ++i)
        shader.displacementGrid[i] = Vector(0.5f, 0.25f, 0.0f);
    shader.displacement2D = kVectorDisplacement;
    shader.displacementMultiplier = 0.5f;
    shader.displacementMap = AColor(0.2f, 0.0f, -0.4f, 1.0f);
    DisplacementSample d;
    shader.SampleDisplacement(Vector(3.3f, 2.1f, 0.7f), d);
    EXPECT_NEAR(d.texturePoint.x, 0.5f, 1e-6f);
    EXPECT_NEAR(d.texturePoint.y, 0.25f, 1e-6f);
    // The map's colour is the vector itself, scaled by 0.5 and negated: 0.2 becomes -0.1 and -0.4
    // becomes 0.2. The direction carries this full length, and the amount is therefore 1.
    EXPECT_FLOAT_EQ(d.offset.x, -0.1f);
    EXPECT_FLOAT_EQ(d.offset.z, 0.2f);
    EXPECT_FLOAT_EQ(d.direction.z, 0.2f);
    EXPECT_EQ(d.amount, 1.0f);
}

// Surface mode (the default "displ2d" 1) moves a point along the cells'
// surface normal by the map's grey times the multiplier; the map's colour
// is no vector there.
TEST_F(PointSampleTest, SurfaceModeMovesAlongTheNormalNotAlongTheMapsColour)
{
    shader.displacementGrid.reset(new Vector[shader.CellCount()]);
    shader.displacementDirGrid.reset(new Vector[shader.CellCount()]);
    for (int64_t i = 0; i < shader.CellCount(); ++i) {
        shader.displacementGrid[i] = Vector(0.5f, 0.25f, 0.0f);
        shader.displacementDirGrid[i] = Vector(0, 0, -1);  // the normal, negated as stored
    }
    shader.displacement2D = kSurfaceDisplacement;
    shader.displacementMultiplier = 2.0f;
    // Grey 0.5 times the multiplier 2 gives a shift of 1 along +z once the stored normal is
    // negated back. Read as a vector, this colour would give -1 on all three axes.
    shader.displacementMap = AColor(0.5f, 0.5f, 0.5f, 1.0f);
    DisplacementSample d;
    shader.SampleDisplacement(Vector(3.3f, 2.1f, 0.7f), d);
    EXPECT_FLOAT_EQ(d.offset.x, 0.0f);
    EXPECT_FLOAT_EQ(d.offset.y, 0.0f);
    EXPECT_FLOAT_EQ(d.offset.z, 0.5f * 2.0f);
}

TEST_F(PointSampleTest, OddPointsGiveFiniteSamples)
{
    // All seven slots hold finite data, so a result that is not finite can only come from the
    // weights or from a cell index outside the grid. The huge coordinates do not fit an int and
    // have to be brought into range before conversion.
    const std::vector<float> data = MakeField(kGrid, LinearField{1, 1, 1, 1});
    for (int k = 0; k < 7; ++k)
        shader.channels.slot[k] = data.data();
    for (uint32_t wrap : {0u, uint32_t(SampleFlags::kWrapMask)})
        for (int mode : {kBoxSampler, kLinearSampler, kSphericalSampler}) {
            shader.wrapBits = wrap;
            for (const Vector& p : {Vector(NAN, 1, 1), Vector(INFINITY, -INFINITY, NAN), Vector(3e38f, -3e38f, 1e10f)}) {
                SampleRecord r;
                shader.Sample(p, r, 0x7F, nullptr, 0.0f, mode);
                for (int k = 0; k < 7; ++k)
                    EXPECT_TRUE(std::isfinite(r.value[k])) << "mode " << mode << " slot " << k;
            }
        }
}

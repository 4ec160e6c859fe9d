/*
 * Checks the box, trilinear and spherical samplers on small fields whose exact value at a point is
 * known. Most tests go through VolumeShader::Sample: Use points a slot at the test's data,
 * wrapBits selects which axes repeat, and SampleOne reads one slot back. The last test calls the
 * sampler functions directly to see which slots they write. Together they fix the edge rules:
 * clamped and wrapped axes, axes of one cell, non-finite coordinates and density weighting.
 */
#include "shading/TrilinearSampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "shading/VolumeShader.h"
#include "shading/tests/TestVolume.h"

using GlimraUtils::Vector;
using shadingtest::LinearField;
using shadingtest::MakeField;
using shadingtest::SampleOne;

namespace {

// The three sizes differ, so a mix-up of axes or strides changes the results.
const IntPoint kGrid(7, 5, 4);

// Bit 0 of the combination wraps x, bit 1 y and bit 2 z, so counting from 0 to 7 covers every
// choice; 5 wraps x and z.
uint32_t WrapBitsOf(uint32_t combination) { return combination << SampleFlags::kWrapShift; }

// GoogleTest builds a new fixture for each test, so wrap bits and slots set in one test do not
// reach the next.
class SamplerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(shader.InitVolume(kGrid)); }

    // Only the address is stored. The vector must outlive the sampling and must not be
    // reallocated, so a temporary cannot be passed here.
    void Use(int slot, const std::vector<float>& data) { shader.channels.slot[slot] = data.data(); }

    VolumeShader shader;
};

}  // namespace

TEST_F(SamplerTest, TrilinearReproducesLinearFields)
{
    const LinearField f{0.5f, 1.25f, -2.0f, 0.75f};
    const std::vector<float> data = MakeField(kGrid, f);
    Use(kEmissionSlot, data);
    std::mt19937 rng(1);
    // The ranges end at the last cell centre of each axis, so no edge rule takes part. Inside them
    // trilinear interpolation reproduces a linear field up to rounding.
    std::uniform_real_distribution<float> ux(0, 6), uy(0, 4), uz(0, 3);
    for (int i = 0; i < 1000; ++i) {
        Vector p(ux(rng), uy(rng), uz(rng));
        EXPECT_NEAR(SampleOne(shader, p, kEmissionSlot, kLinearSampler), f.At(p), 1e-5f);
    }
}

TEST_F(SamplerTest, ConstantFieldComesBackEverywhereForEveryWrapCombination)
{
    const float c = 0.3f;
    const std::vector<float> data = MakeField(kGrid, [&](float, float, float) { return c; });
    Use(kDiffuseSlot, data);
    std::mt19937 rng(2);
    // The range runs well past the grid on both sides, so wrapped axes are crossed more than once.
    // The weights must still add up to 1, and the tolerance of about 1.4e-7 leaves room only for
    // rounding.
    std::uniform_real_distribution<float> u(-15, 25);
    for (uint32_t w = 0; w < 8; ++w) {
        shader.wrapBits = WrapBitsOf(w);
        for (int i = 0; i < 300; ++i) {
            Vector p(u(rng), u(rng), u(rng));
            for (int mode : {kBoxSampler, kLinearSampler})
                EXPECT_NEAR(SampleOne(shader, p, kDiffuseSlot, mode), c, 4 * c * 1.2e-7f);
        }
        // integer points: every weight is 0 or 1
        EXPECT_EQ(SampleOne(shader, Vector(3, 2, 1), kDiffuseSlot, kLinearSampler), c);
    }
    shader.wrapBits = 0;
    EXPECT_EQ(SampleOne(shader, Vector(-3.3f, 40.5f, -0.2f), kDiffuseSlot, kLinearSampler), c);
}

TEST_F(SamplerTest, TrilinearEdgeRules)
{
    // The slopes make each cell's value readable as digits: f(4, 3, 2) is 235, so a wrong result
    // shows which axis picked the wrong cell.
    const LinearField f{1.0f, 1.0f, 10.0f, 100.0f};
    const std::vector<float> data = MakeField(kGrid, f);
    Use(kEmissionSlot, data);
    // integer point: exactly the cell
    EXPECT_EQ(SampleOne(shader, Vector(4, 3, 2), kEmissionSlot, kLinearSampler), f(4, 3, 2));
    // beyond the last centre and below 0 on clamped axes
    EXPECT_EQ(SampleOne(shader, Vector(9.5f, 3, 2), kEmissionSlot, kLinearSampler), f(6, 3, 2));
    EXPECT_EQ(SampleOne(shader, Vector(-2.5f, 3, 2), kEmissionSlot, kLinearSampler), f(0, 3, 2));
    // a NaN coordinate reads cell 0 of its axis
    EXPECT_EQ(SampleOne(shader, Vector(NAN, 3, 2), kEmissionSlot, kLinearSampler), f(0, 3, 2));
    EXPECT_EQ(SampleOne(shader, Vector(NAN, 3, 2), kEmissionSlot, kBoxSampler), f(0, 3, 2));
    shader.wrapBits = SampleFlags::kWrapX;
    // On a wrapped axis neither NaN nor infinity has a usable remainder, so both must end at cell
    // 0 instead of becoming an index outside the data.
    EXPECT_EQ(SampleOne(shader, Vector(NAN, 3, 2), kEmissionSlot, kLinearSampler), f(0, 3, 2));
    EXPECT_EQ(SampleOne(shader, Vector(INFINITY, 3, 2), kEmissionSlot, kLinearSampler), f(0, 3, 2));
}

TEST_F(SamplerTest, WrappedAxisJoinsTheLastCellToTheFirst)
{
    const LinearField f{1.0f, 1.0f, 10.0f, 100.0f};
    const std::vector<float> data = MakeField(kGrid, f);
    Use(kEmissionSlot, data);
    shader.wrapBits = SampleFlags::kWrapX;
    // 6.5 lies halfway between the last centre, 6, and the repeated first one at 7, so the result
    // is the mean of 127 and 121, which is 124. The points -0.5 and 13.5 are the same place one
    // period away.
    const float seam = SampleOne(shader, Vector(6.5f, 2, 1), kEmissionSlot, kLinearSampler);
    EXPECT_FLOAT_EQ(seam, 0.5f * (f(6, 2, 1) + f(0, 2, 1)));
    EXPECT_FLOAT_EQ(SampleOne(shader, Vector(-0.5f, 2, 1), kEmissionSlot, kLinearSampler), seam);
    EXPECT_FLOAT_EQ(SampleOne(shader, Vector(13.5f, 2, 1), kEmissionSlot, kLinearSampler), seam);
}

TEST_F(SamplerTest, EachWrapCombinationRepeatsExactlyItsOwnAxes)
{
    // A field that is not periodic: along a wrapped axis sample(p) = sample(p + n),
    // along a clamped one it is not.
    const std::vector<float> data = MakeField(kGrid, [](float x, float y, float z) {
        return std::sin(x) + 2.0f * std::cos(y) + z * z;
    });
    Use(kSurfaceSlot, data);
    const int n[3] = {kGrid.x, kGrid.y, kGrid.z};
    // The point lies between cell centres on every axis, so the comparison involves interpolation
    // and not just a cell lookup.
    const Vector p(2.3f, 1.6f, 1.2f);
    for (int mode : {kLinearSampler, kSphericalSampler})
        for (uint32_t w = 0; w < 8; ++w) {
            shader.wrapBits = WrapBitsOf(w);
            const float here = SampleOne(shader, p, kSurfaceSlot, mode);
            for (int a = 0; a < 3; ++a) {
                Vector shifted = p;
                // Moving by a whole period leads back to the same place on a wrapped axis. On a
                // clamped one it lands past the end: x = 9.3 reads the last cell, 6.
                shifted[a] += float(n[a]);
                const float there = SampleOne(shader, shifted, kSurfaceSlot, mode);
                if (w & (1u << a))
                    EXPECT_NEAR(there, here, 1e-5f) << "mode " << mode << " wrap " << w << " axis " << a;
                else
                    EXPECT_GT(std::fabs(there - here), 1e-3f) << "mode " << mode << " wrap " << w << " axis " << a;
            }
        }
}

TEST_F(SamplerTest, BoxPicksTheNearestCellWhateverTheWrapBits)
{
    const std::vector<float> data = MakeField(kGrid, [](float x, float y, float z) { return x + 10 * y + 100 * z; });
    Use(kEmissionSlot, data);
    struct Case {
        float x;
        // Halves round up, so 2.5 gives cell 3 and -0.5 gives cell 0. The third case, x = 10,
        // would be cell 3 if it wrapped, but the box sampler clamps to 6 for any wrap bits. The
        // values of 1e30 do not fit an int, so clamping has to come before the conversion.
        float cell;
    } cases[] = {{2.5f, 3}, {-0.5f, 0}, {float(kGrid.x + 3), float(kGrid.x - 1)}, {2.49f, 2}, {1e30f, 6}, {-1e30f, 0}};
    for (uint32_t w = 0; w < 8; ++w) {
        shader.wrapBits = WrapBitsOf(w);
        for (const Case& c : cases)
            EXPECT_EQ(SampleOne(shader, Vector(c.x, 1, 2), kEmissionSlot, kBoxSampler), c.cell + 10 + 200)
                << c.x << " wrap " << w;
    }
}

TEST_F(SamplerTest, AxisOfOneCellDoesNotInterpolate)
{
    const IntPoint flat(4, 1, 3);
    ASSERT_TRUE(shader.InitVolume(flat));
    const std::vector<float> data = MakeField(flat, [](float x, float, float z) { return x + 10 * z; });
    Use(kEmissionSlot, data);
    // Wrap value 2 wraps y, the axis with one cell. A read of a second y cell would step 4 values
    // ahead into the next z layer and add 10 to the result; with y ignored it is 1.5 + 10 = 11.5.
    for (uint32_t w : {0u, 2u}) {
        shader.wrapBits = WrapBitsOf(w);
        EXPECT_FLOAT_EQ(SampleOne(shader, Vector(1.5f, 0.7f, 1), kEmissionSlot, kLinearSampler), 11.5f);
        EXPECT_FLOAT_EQ(SampleOne(shader, Vector(1.5f, -3.2f, 1), kEmissionSlot, kLinearSampler), 11.5f);
    }
}

TEST_F(SamplerTest, ColourSlotsAreWeightedByDensity)
{
    const std::vector<float> colour = MakeField(kGrid, [](float x, float y, float z) { return x * y + z; });
    const std::vector<float> positive = MakeField(kGrid, [](float, float, float) { return 2.5f; });
    const std::vector<float> empty = MakeField(kGrid, [](float, float, float) { return 0.0f; });
    // density only at cell (3, 2, 1): the weighted average is that cell's colour
    std::vector<float> single = empty;
    // The index is 3 + 7 * 7 = 52, which is cell (3, 2, 1).
    single[3 + 7 * (2 + 5 * 1)] = 1.0f;
    Use(kRedSlot, colour);
    const uint32_t densityAndRed = SampleFlags::Slot(kTransparencySlot) | SampleFlags::Slot(kRedSlot);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(0, 3);
    for (int i = 0; i < 100; ++i) {
        const Vector p(u(rng), u(rng), u(rng));
        // The density slot is not requested here, so the colour keeps its plain weights whatever
        // that slot points to.
        const float plain = SampleOne(shader, p, kRedSlot, kLinearSampler);
        Use(kTransparencySlot, positive);
        // A constant density cancels out of the weighted average, so the result matches the plain
        // sample.
        EXPECT_NEAR(SampleOne(shader, p, kRedSlot, kLinearSampler, densityAndRed), plain, 1e-5f);
        Use(kTransparencySlot, empty);
        // With no density the weights add up to 0; the result is defined as 0 and not the NaN of 0
        // / 0.
        EXPECT_EQ(SampleOne(shader, p, kRedSlot, kLinearSampler, densityAndRed), 0.0f);
    }
    // At the point sampled next, the cell has the weight 0.6 * 0.3 * 0.8 = 0.144. It is the only
    // one with density, so the weight divides out and its colour, 7, is left.
    Use(kTransparencySlot, single);
    EXPECT_FLOAT_EQ(SampleOne(shader, Vector(2.6f, 1.3f, 0.8f), kRedSlot, kLinearSampler, densityAndRed), 3 * 2 + 1);
    // slot 7 alone with the density is not a colour request: plain weights
    Use(kSpareSlot, colour);
    SampleRecord r;
    const Vector p(2.6f, 1.3f, 0.8f);
    shader.Sample(p, r, SampleFlags::Slot(kTransparencySlot) | SampleFlags::Slot(kSpareSlot), nullptr, 0, kLinearSampler);
    EXPECT_FLOAT_EQ(r.value[kSpareSlot], SampleOne(shader, p, kRedSlot, kLinearSampler));
}

TEST(NearestAndTrilinear, AbsentOrUnrequestedSlotsAreLeftAlone)
{
    VolumeShader shader;
    const std::vector<float> data = MakeField(kGrid, [](float x, float, float) { return x; });
    ChannelSet set;
    set.slot[1] = data.data();
    // The conversion to ChannelSampler picks one instance of each template, so all three samplers
    // run through the same calls.
    for (ChannelSampler sampler : {ChannelSampler(NearestSampler), ChannelSampler(TrilinearSampler<Clamp, Clamp, Clamp>),
                                   ChannelSampler(TrilinearSampler<Wrap, Wrap, Wrap>)}) {
        SampleRecord r;
        for (float& v : r.value)
            v = -7.0f;
        // The mask 0x03 requests slots 0 and 1, but only slot 1 has data. The field holds values
        // from 0 to 6, so a slot that still reads -7 was not written.
        sampler(shader, set, kGrid, Vector(2, 2, 2), r, 0x03);
        EXPECT_EQ(r.value[0], -7.0f);  // requested, absent
        EXPECT_EQ(r.value[1], 2.0f);
        for (int k = 2; k < 10; ++k)
            EXPECT_EQ(r.value[k], -7.0f);
    }
}

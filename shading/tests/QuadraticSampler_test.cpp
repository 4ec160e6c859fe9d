/*
 * Tests the quadratic filter against a second, slower calculation of the same result. BSpline
 * gives the basis, AxisWeight adds the wrapping and border rules, and TensorProduct sums over the
 * whole grid in double precision. The samplers are mostly called directly through the local Sample
 * helper, which bypasses the shader's own point handling. Further tests pin down single properties
 * by hand: linear fields, borders, periodicity, odd coordinates and independent slots. The last
 * goes through the shader to check which filter it picks by default.
 */
#include "shading/QuadraticSampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "shading/VolumeShader.h"
#include "shading/tests/TestVolume.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;
using shadingtest::LinearField;
using shadingtest::MakeField;
using shadingtest::SampleOne;

namespace {

const IntPoint kGrid(7, 5, 4);

// The index is a bit mask: bit 0 wraps x, bit 1 y and bit 2 z, so entry 5 wraps x and z.
// TensorProduct and QuadraticColorSamplerFor are given the same number, so reordering the table
// would compare different filters.
const ChannelSampler kScalarMembers[8] = {
    QuadraticSampler<Clamp, Clamp, Clamp>, QuadraticSampler<Wrap, Clamp, Clamp>, QuadraticSampler<Clamp, Wrap, Clamp>,
    QuadraticSampler<Wrap, Wrap, Clamp>,   QuadraticSampler<Clamp, Clamp, Wrap>, QuadraticSampler<Wrap, Clamp, Wrap>,
    QuadraticSampler<Clamp, Wrap, Wrap>,   QuadraticSampler<Wrap, Wrap, Wrap>};

// The uniform quadratic B-spline basis centred on 0.
double BSpline(double x)
{
    // The basis is even, so one side is enough. Both pieces give 0.5 at a distance of 0.5, and the
    // outer one falls to 0 at 1.5. At whole distances the weights are 0.75 and 0.125 on either
    // side, which add up to 1.
    x = std::fabs(x);
    if (x < 0.5)
        return 0.75 - x * x;
    if (x < 1.5)
        return 0.5 * (1.5 - x) * (1.5 - x);
    return 0.0;
}

// The weight of cell i along an axis of n cells, from the basis itself: on a
// wrapping axis every periodic image of the cell counts; on a clamped axis the
// filter is the basis away from the borders, and the linear blend of the two
// border cells within 1.5 cells of either end (a flat axis below 3 cells).
double AxisWeight(double p, int i, int n, bool wrap)
{
    if (wrap) {
        // fmod keeps the sign of p, so -1 on 7 cells stays -1 until n is added to make it 6.
        p = std::fmod(p, double(n));
        if (p < 0)
            p += n;
        double w = 0;
        // Two images matter on very short axes. With n = 1 and p = 0.9, images 0, 1 and 2 lie 0.9,
        // 0.1 and 1.1 away and weigh 0.18, 0.74 and 0.08; without the last the sum would fall
        // short of 1.
        for (int image = -2; image <= 2; ++image)
            w += BSpline(p - (i + image * n));
        return w;
    }
    if (n <= 2)
        return i == 0 ? 1.0 : 0.0;
    // Beyond these limits the basis would reach a cell outside the axis. With 7 cells, p = 5.75
    // lies only 1.25 from a cell 7 that does not exist, so cells 5 and 6 are blended with 0.25 and
    // 0.75. Clamping t then holds the border value for any point farther out.
    if (p < 0.5 || p >= n - 1.5) {
        const int first = p < 0.5 ? 0 : n - 2;
        const double t = std::clamp(p - first, 0.0, 1.0);
        return i == first ? 1 - t : (i == first + 1 ? t : 0.0);
    }
    return BSpline(p - i);
}

double TensorProduct(const std::vector<float>& data, const IntPoint& n, const Vector& p, uint32_t wrap)
{
    double sum = 0;
    // Visits every cell instead of only the few near the point, so a wrong choice of neighbours in
    // the sampler cannot be repeated here. Cells are stored with x running fastest, then y, then
    // z.
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x)
                sum += AxisWeight(p.x, x, n.x, wrap & 1) * AxisWeight(p.y, y, n.y, wrap & 2) *
                       AxisWeight(p.z, z, n.z, wrap & 4) * data[x + n.x * (y + n.y * z)];
    return sum;
}

float Sample(ChannelSampler sampler, const std::vector<float>& data, const IntPoint& n, const Vector& p, int slot = 0)
{
    // The shader gets no volume: grid size and data reach the sampler as arguments. Only the
    // requested slot carries data, and the record is cleared first.
    VolumeShader shader;
    ChannelSet set;
    set.slot[slot] = data.data();
    SampleRecord r;
    r.Clear();
    sampler(shader, set, n, p, r, SampleFlags::Slot(slot));
    return r.value[slot];
}

}  // namespace

TEST(QuadraticSampler, ReproducesLinearFieldsInsideTheGrid)
{
    const LinearField f{-1.5f, 0.8f, 1.7f, -0.6f};
    const std::vector<float> data = MakeField(kGrid, f);
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> ux(0, 6), uy(0, 4), uz(0, 3);
    for (int i = 0; i < 1000; ++i) {
        // The symmetric weights add up to 1 and balance around p, and the border blend is linear,
        // so straight ramps survive in both zones. At x = 2 the x term is 0.125 * 1 + 0.75 * 2 +
        // 0.125 * 3 = 2. Points stay between the outermost cell centres, since clamping flattens
        // the ramp beyond them.
        const Vector p(ux(rng), uy(rng), uz(rng));
        EXPECT_NEAR(Sample(kScalarMembers[0], data, kGrid, p), f.At(p), 1e-5f);
    }
}

TEST(QuadraticSampler, InteriorIntegerPointWeighsOneEighthThreeQuartersOneEighth)
{
    // 1 on the plane x = 3, 0 elsewhere: the x weights show alone
    const std::vector<float> plane = MakeField(kGrid, [](float x, float, float) { return x == 3 ? 1.0f : 0.0f; });
    const float y = 2, z = 1.7f;
    // The y and z weights each add up to 1 and drop out of the result. A linear filter would give
    // 1 here and 0 at the neighbours.
    EXPECT_FLOAT_EQ(Sample(kScalarMembers[0], plane, kGrid, Vector(3, y, z)), 0.75f);
    EXPECT_FLOAT_EQ(Sample(kScalarMembers[0], plane, kGrid, Vector(2, y, z)), 0.125f);
    EXPECT_FLOAT_EQ(Sample(kScalarMembers[0], plane, kGrid, Vector(4, y, z)), 0.125f);
    EXPECT_EQ(Sample(kScalarMembers[0], plane, kGrid, Vector(1, y, z)), 0.0f);
}

TEST(QuadraticSampler, EveryMemberAgreesWithTheTensorProductOfTheBasis)
{
    const std::vector<float> data = MakeField(kGrid, [](float x, float y, float z) {
        return std::sin(1.3f * x) + std::cos(0.7f * y * z) + 0.1f * x * y;
    });
    std::mt19937 rng(22);
    // The range runs past both ends of each axis, by more than a whole period even in x, so
    // clamping far outside and repeated wrapping are covered too.
    std::uniform_real_distribution<float> u(-9, 16);
    for (uint32_t w = 0; w < 8; ++w)
        for (int i = 0; i < 200; ++i) {
            const Vector p(u(rng), u(rng), u(rng));
            EXPECT_NEAR(Sample(kScalarMembers[w], data, kGrid, p), TensorProduct(data, kGrid, p, w), 2e-5)
                << "wrap " << w << " at " << p.x << " " << p.y << " " << p.z;
        }
}

TEST(QuadraticSampler, ClampedBorders)
{
    const std::vector<float> data = MakeField(kGrid, [](float x, float y, float z) { return x * x + y + z; });
    const ChannelSampler clamped = kScalarMembers[0];
    auto at = [&](float x) { return Sample(clamped, data, kGrid, Vector(x, 2, 2)); };
    const float c0 = 0 + 4, c1 = 1 + 4, c5 = 25 + 4, c6 = 36 + 4;
    // Gives 8.25, while the cell itself holds 8: the filter smooths and does not pass through the
    // data, and it lifts a square by 0.25.
    EXPECT_FLOAT_EQ(at(2), 0.125f * (1 + 4) + 0.75f * (4 + 4) + 0.125f * (9 + 4));
    for (float x : {0.0f, -0.3f, -40.0f})
        EXPECT_FLOAT_EQ(at(x), c0);
    for (float x : {6.0f, 6.2f, 60.0f})
        EXPECT_FLOAT_EQ(at(x), c6);
    EXPECT_FLOAT_EQ(at(0.5f), 0.5f * c0 + 0.5f * c1);
    EXPECT_FLOAT_EQ(at(5.5f - 0.0f) , 0.5f * c5 + 0.5f * c6);
    // continuous across the border zones
    EXPECT_NEAR(at(0.5f - 1e-4f), at(0.5f + 1e-4f), 1e-3f);
    // The tolerance is ten times wider than at the lower end because the field is steep here: a
    // slope of 11 over 2e-4 cells already makes a difference of 0.0022.
    EXPECT_NEAR(at(5.5f - 1e-4f), at(5.5f + 1e-4f), 1e-2f);
    // an axis of two cells reads cell 0 all along it
    const IntPoint two(2, 5, 4);
    const std::vector<float> small = MakeField(two, [](float x, float, float) { return 1 + x; });
    for (float x : {-1.0f, 0.0f, 0.7f, 1.0f, 3.0f})
        EXPECT_FLOAT_EQ(Sample(clamped, small, two, Vector(x, 2, 2)), 1.0f);
}

TEST(QuadraticSampler, WrappedAxisIsPeriodic)
{
    // The sine does not repeat every 7 cells, so values jump between cell 6 and cell 0, and the
    // samples near that seam show whether the neighbours really wrap.
    const std::vector<float> data = MakeField(kGrid, [](float x, float y, float z) { return std::sin(x) + y * z; });
    const ChannelSampler wrapX = kScalarMembers[1];
    const float n = float(kGrid.x);
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(0, n);
    for (int i = 0; i < 200; ++i) {
        const Vector p(u(rng), 2.2f, 1.4f);
        const float here = Sample(wrapX, data, kGrid, p);
        EXPECT_NEAR(Sample(wrapX, data, kGrid, Vector(p.x + n, p.y, p.z)), here, 1e-5f);
        EXPECT_NEAR(Sample(wrapX, data, kGrid, Vector(p.x - n, p.y, p.z)), here, 1e-5f);
    }
    // Exact equality: x = 7 has to reduce to 0 and read the same cells with the same weights.
    EXPECT_EQ(Sample(wrapX, data, kGrid, Vector(n, 2, 1)), Sample(wrapX, data, kGrid, Vector(0, 2, 1)));
    // a wrapping axis of one cell reads that cell
    const IntPoint one(1, 5, 4);
    const std::vector<float> thin = MakeField(one, [](float, float y, float) { return 3 + y; });
    for (float x : {-2.3f, 0.0f, 0.4f, 1.0f, 7.7f})
        EXPECT_FLOAT_EQ(Sample(wrapX, thin, one, Vector(x, 2, 2)), 5.0f);
}

TEST(QuadraticSampler, ConstantFieldAndOddCoordinates)
{
    const float c = 0.7f;
    const std::vector<float> data = MakeField(kGrid, [&](float, float, float) { return c; });
    std::mt19937 rng(24);
    std::uniform_real_distribution<float> u(-20, 30);
    for (uint32_t w = 0; w < 8; ++w) {
        // On a constant field the result is c times the sum of the weights, so this bounds how far
        // that sum strays from 1: about four float epsilons, relative to c.
        for (int i = 0; i < 100; ++i)
            EXPECT_NEAR(Sample(kScalarMembers[w], data, kGrid, Vector(u(rng), u(rng), u(rng))), c, 4 * c * 1.2e-7f);
        // Whatever weights such coordinates lead to, they must still add up to 1 and fall on cells
        // inside the grid.
        for (float odd : {NAN, INFINITY, -INFINITY, 3e38f})
            EXPECT_NEAR(Sample(kScalarMembers[w], data, kGrid, Vector(odd, odd, 1)), c, 1e-6f);
    }
    // where every weight is 0 or 1 (outside a clamped corner), exactly
    EXPECT_EQ(Sample(kScalarMembers[0], data, kGrid, Vector(-1, -1, -1)), c);
    EXPECT_EQ(Sample(kScalarMembers[0], data, kGrid, Vector(9, 9, 9)), c);
}

TEST(QuadraticSampler, SlotsAreFilteredIndependently)
{
    const std::vector<float> density = MakeField(kGrid, [](float x, float, float) { return x > 3 ? 1.0f : 0.0f; });
    const std::vector<float> red = MakeField(kGrid, [](float x, float y, float) { return x + y; });
    VolumeShader shader;
    ChannelSet set;
    set.slot[kTransparencySlot] = density.data();
    set.slot[kRedSlot] = red.data();
    // At x = 3.2 the filter spans cells 2 to 4, of which only cell 4 has density. If red were
    // weighted by the other slot, or shared its state, the two results would differ.
    const Vector p(3.2f, 2.6f, 1.1f);
    SampleRecord both, alone;
    both.Clear();
    alone.Clear();
    kScalarMembers[0](shader, set, kGrid, p, both, SampleFlags::Slot(kTransparencySlot) | SampleFlags::Slot(kRedSlot));
    kScalarMembers[0](shader, set, kGrid, p, alone, SampleFlags::Slot(kRedSlot));
    EXPECT_EQ(both.value[kRedSlot], alone.value[kRedSlot]);
}

TEST(QuadraticColorSampler, FiltersEachComponentLikeTheScalarSampler)
{
    const std::vector<float> r = MakeField(kGrid, [](float x, float y, float z) { return std::sin(x + y) + z; });
    const std::vector<float> g = MakeField(kGrid, [](float x, float y, float z) { return x * y - z; });
    const std::vector<float> b = MakeField(kGrid, [](float x, float, float z) { return std::cos(x * z); });
    std::vector<Color> colours(r.size());
    for (size_t i = 0; i < r.size(); ++i)
        colours[i] = Color(r[i], g[i], b[i]);
    ColorChannelSet set;
    set.slot[0] = colours.data();
    VolumeShader shader;
    std::mt19937 rng(25);
    std::uniform_real_distribution<float> u(-5, 12);
    for (uint32_t w = 0; w < 8; ++w)
        for (int i = 0; i < 50; ++i) {
            const Vector p(u(rng), u(rng), u(rng));
            Color out;
            // Only one colour slot is passed, so a single Color receives the result. The three
            // fields differ, so swapped components would show.
            QuadraticColorSamplerFor(w)(shader, set, kGrid, p, &out, 1);
            EXPECT_FLOAT_EQ(out.r, Sample(kScalarMembers[w], r, kGrid, p));
            EXPECT_FLOAT_EQ(out.g, Sample(kScalarMembers[w], g, kGrid, p));
            EXPECT_FLOAT_EQ(out.b, Sample(kScalarMembers[w], b, kGrid, p));
        }
}

TEST(QuadraticSampler, IsTheDefaultModeOfTheShader)
{
    VolumeShader shader;
    ASSERT_TRUE(shader.InitVolume(kGrid));
    const std::vector<float> plane = MakeField(kGrid, [](float x, float, float) { return x == 3 ? 1.0f : 0.0f; });
    shader.channels.slot[kSurfaceSlot] = plane.data();
    // The value tells the filters apart: at the centre of cell 3 the quadratic one gives 0.75,
    // where a linear blend would return the cell's own 1.
    EXPECT_FLOAT_EQ(SampleOne(shader, Vector(3, 2, 2), kSurfaceSlot, kDefaultSampler), 0.75f);
    // a mode outside the table falls back to it rather than calling outside
    shader.samplerMode = 7;
    EXPECT_FLOAT_EQ(SampleOne(shader, Vector(3, 2, 2), kSurfaceSlot, kDefaultSampler), 0.75f);
    // The shader's own mode is still 7 here, so a bad mode given with the call ends at the
    // quadratic filter even when the stored one is no use either.
    EXPECT_FLOAT_EQ(SampleOne(shader, Vector(3, 2, 2), kSurfaceSlot, -5), 0.75f);
    EXPECT_FLOAT_EQ(SampleOne(shader, Vector(3, 2, 2), kSurfaceSlot, 3), 0.75f);
}

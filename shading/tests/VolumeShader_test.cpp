/*
 * Unit tests that pin down how a VolumeShader starts out, how it allocates and drops its per-cell
 * buffers, and how it stores, inverts and blends its grid transforms. Each test builds its own
 * shader and reads its public fields directly, so nothing carries over between tests. The
 * transform tests draw random affine matrices from engines with fixed seeds and compare results
 * through a flat list of twelve floats. Exact comparison is used where a value must be passed
 * through untouched, and a tolerance where it is the result of arithmetic.
 */
#include "shading/VolumeShader.h"

#include <gtest/gtest.h>

#include <random>

using GlimraUtils::AColor;

using GlimraUtils::Color;
using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

// The order in which the arguments call the generator is left to the compiler, so a seed does not
// fix the same matrix everywhere. Tests may rely on the ranges only, not on particular values.
Transform RandomAffine(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto v = [&] { return Vector(u(rng), u(rng), u(rng)); };
    Matrix m(v(), v(), v());
    // Each diagonal entry ends up in 2 to 4, while the other two entries of its axis add up to at
    // most 2 in magnitude, which keeps the matrix well away from singular in practice.
    m.axis[0].x += 3.0f;  // well conditioned
    m.axis[1].y += 3.0f;
    m.axis[2].z += 3.0f;
    return Transform(m, v() * 50.0f);
}

// The twelve floats of a transform, in storage order.
std::vector<float> Floats(const Transform& t)
{
    // Vectors compare element by element, so EXPECT_EQ on two of these lists demands exact
    // equality of all twelve floats.
    std::vector<float> f;
    for (const Vector& a : t.matrix.axis)
        f.insert(f.end(), {a.x, a.y, a.z});
    f.insert(f.end(), {t.offset.x, t.offset.y, t.offset.z});
    return f;
}

}  // namespace

TEST(VolumeShader, FreshShaderHasTheDefaults)
{
    VolumeShader s;
    EXPECT_EQ(s.samplerMode, kSphericalSampler);
    EXPECT_EQ(s.stepSize, 0.5f);
    EXPECT_EQ(s.surfaceLevel, 1500.0f);
    EXPECT_EQ(s.smokeDensity, -0.6931472f);
    EXPECT_EQ(s.stopTransparency, 0.01f);
    EXPECT_EQ(s.skipTransparency, 0.01f);
    EXPECT_EQ(s.heatHazeStrength, 0.00001f);
    EXPECT_EQ(s.diffuseMultiplier, 1.0f);
    EXPECT_EQ(s.displacementMultiplier, 1.0f);
    EXPECT_EQ(s.gridReductionFactor, 1.0f);
    EXPECT_EQ(s.selfIllumMinPower, 0.1f);
    EXPECT_EQ(s.noScatter, 2);
    EXPECT_EQ(s.rayOptions, 3u);
    EXPECT_EQ(s.flags, uint32_t(VolumeShader::lightCacheOn | VolumeShader::liquid));
    // Without InitVolume there is no volume: the checks from here on expect neutral channel maps,
    // no channel data, no cells and no buffers.
    EXPECT_FALSE(s.Has(VolumeShader::volumeReady));
    EXPECT_EQ(s.selfIllumMap.Count(), 0);
    EXPECT_EQ(s.selfIllumMap.GrowDivisor(), 4);
    for (const auto& m : s.channelMap) {
        EXPECT_EQ(m.offset, 0.0f);
        EXPECT_EQ(m.scale, 1.0f);
    }
    for (const float* slot : s.channels.slot)
        EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(s.CellCount(), 0);
    EXPECT_EQ(s.lightCache, nullptr);
    EXPECT_EQ(s.cellFlags, nullptr);
}

TEST(VolumeShader, BaseHooksDoNothing)
{
    VolumeShader s;
    EXPECT_EQ(s.ReportProgress(1, 2), 0);
    EXPECT_EQ(s.BeginProgress(), nullptr);
    EXPECT_FALSE(s.HasMap(kSurfaceMap));
    AColor c = s.SampleTexture(kSurfaceMap, Vector(1, 2, 3), Vector(1, 2, 3));
    // The colour must be zero in alpha too, not just black.
    EXPECT_EQ(c.r + c.g + c.b + c.a, 0.0f);
    Vector m = s.GetCellMotion(Vector(1, 1, 1));
    EXPECT_EQ(m.LengthSquared(), 0.0f);
    EXPECT_EQ(s.GetOwner(1), nullptr);
}

TEST(VolumeShader, InitVolumeAllocatesZeroedBuffersAndFreeVolumeReleasesThem)
{
    VolumeShader s;
    // Three different sizes, 7 * 5 * 4 = 140 cells, so that swapped axes would show up in the
    // boxMax checks below.
    ASSERT_TRUE(s.InitVolume(IntPoint(7, 5, 4)));
    EXPECT_TRUE(s.Has(VolumeShader::volumeReady));
    EXPECT_EQ(s.CellCount(), 140);
    ASSERT_NE(s.lightCache, nullptr);
    ASSERT_NE(s.cellFlags, nullptr);
    for (int i = 0; i < 140; ++i) {
        EXPECT_EQ(s.cellFlags[i].load(), 0);
        EXPECT_EQ(s.lightCache[i].r + s.lightCache[i].g + s.lightCache[i].b, 0.0f);
    }
    // The box spans the grid in cell units, from the origin to the cell counts.
    EXPECT_EQ(s.boxMax.x, 7.0f);
    EXPECT_EQ(s.boxMax.y, 5.0f);
    EXPECT_EQ(s.boxMax.z, 4.0f);
    EXPECT_EQ(s.boxMin.LengthSquared(), 0.0f);

    // Filled by hand so that FreeVolume has these optional buffers to release as well; the baked
    // channels take four floats per cell.
    s.displacementGrid.reset(new Vector[140]);
    s.bakedChannels.reset(new float[4 * 140]);
    s.FreeVolume();
    EXPECT_FALSE(s.Has(VolumeShader::volumeReady));
    EXPECT_EQ(s.lightCache, nullptr);
    EXPECT_EQ(s.cellFlags, nullptr);
    EXPECT_EQ(s.displacementGrid, nullptr);
    EXPECT_EQ(s.displacementDirGrid, nullptr);
    EXPECT_EQ(s.bakedChannels, nullptr);
    // A second release of an already empty volume must be harmless.
    s.FreeVolume();
    EXPECT_FALSE(s.Has(VolumeShader::volumeReady));
}

TEST(VolumeShader, InitVolumeBuffersFollowTheModes)
{
    VolumeShader solid;
    // The light cache flag is on by default and stays set here, so solid mode has to win over it.
    solid.flags |= VolumeShader::solidMode;
    ASSERT_TRUE(solid.InitVolume(IntPoint(4, 4, 4)));
    EXPECT_EQ(solid.cellFlags, nullptr);
    EXPECT_EQ(solid.lightCache, nullptr);

    VolumeShader noCache;
    // Only the light cache depends on this flag; the cell flags are still allocated.
    noCache.flags &= ~uint32_t(VolumeShader::lightCacheOn);
    ASSERT_TRUE(noCache.InitVolume(IntPoint(4, 4, 4)));
    EXPECT_NE(noCache.cellFlags, nullptr);
    EXPECT_EQ(noCache.lightCache, nullptr);
}

TEST(VolumeShader, GridsThatCannotBeHeldLeaveTheVolumeEmpty)
{
    struct Case {
        IntPoint size;
        int64_t cells;
    } cases[] = {
        {IntPoint(7, 0, 4), 0},                   // no cells to sample
        {IntPoint(2048, 2048, 1024), 0},          // 2^32 cells, over INT32_MAX
        {IntPoint(65536, 65536, 65536), 0},       // 2^48: the 32-bit product would be 0
        {IntPoint(-3, 5, 4), 0},                  // negative
    };
    for (const Case& c : cases) {
        VolumeShader s;
        // Starts from a working 2 x 2 x 2 volume, so a refusal must also drop the buffers and the
        // ready flag of the earlier one.
        ASSERT_TRUE(s.InitVolume(IntPoint(2, 2, 2)));
        EXPECT_FALSE(s.InitVolume(c.size)) << c.size.x << " " << c.size.y << " " << c.size.z;
        EXPECT_FALSE(s.Has(VolumeShader::volumeReady));
        // A refused size must not linger in the grid size, or the count would not be 0.
        EXPECT_EQ(s.CellCount(), c.cells);
        EXPECT_EQ(s.cellFlags, nullptr);
        EXPECT_EQ(s.lightCache, nullptr);
        // Sampling an empty volume must return without touching the missing buffers and leave
        // every value at 0.
        SampleRecord r;
        s.Sample(Vector(1, 1, 1), r, 0xFF, nullptr, 0.0f, kDefaultSampler);
        for (float v : r.value)
            EXPECT_EQ(v, 0.0f);
    }
}

TEST(VolumeShader, CellCountCountsIn64Bits)
{
    VolumeShader s;
    // Set directly, without InitVolume, so nothing is allocated. The product 2^11 * 2^11 * 2^10
    // would wrap to 0 in 32 bits.
    s.gridSize = IntPoint(2048, 2048, 1024);
    EXPECT_EQ(s.CellCount(), int64_t(1) << 32);
}

TEST(VolumeShader, SetTransformsInvertsRandomAffineTransforms)
{
    std::mt19937 rng(11);
    for (int trial = 0; trial < 100; ++trial) {
        VolumeShader s;
        Transform start = RandomAffine(rng), end = RandomAffine(rng);
        ASSERT_TRUE(s.SetTransforms(start, &end));
        for (int e = 0; e < 2; ++e) {
            // gridTm after gridInvTm, on the unit axes and the origin
            const Transform& tm = s.gridTm[e];
            const Transform& inv = s.gridInvTm[e];
            // The inverse followed by the transform must bring the origin back. The tolerance
            // grows with the offsets, which reach 50 per axis.
            Vector origin = tm.PointTransform(inv.PointTransform(Vector(0, 0, 0)));
            EXPECT_NEAR(origin.Length(), 0.0f, 1e-5f * 50.0f);
            for (int a = 0; a < 3; ++a) {
                // Vectors ignore the offset, so this checks the matrix part alone: each axis of
                // the inverse must map back to a unit axis.
                Vector axis = tm.VectorTransform(inv.matrix.axis[a]);
                Vector expected(a == 0, a == 1, a == 2);
                EXPECT_NEAR((axis - expected).Length(), 0.0f, 1e-5f);
            }
        }
    }
}

TEST(VolumeShader, SetTransformsWithoutEndUsesStartForBoth)
{
    std::mt19937 rng(3);
    VolumeShader s;
    Transform start = RandomAffine(rng);
    ASSERT_TRUE(s.SetTransforms(start, nullptr));
    EXPECT_EQ(Floats(s.gridTm[1]), Floats(start));
    EXPECT_EQ(Floats(s.gridInvTm[1]), Floats(s.gridInvTm[0]));
    // With blur on, two equal ends must still give the start bit for bit; a blend such as a * (1 -
    // t) + b * t could fail here through rounding.
    s.flags |= VolumeShader::motionBlurOn;
    Transform mid;
    s.GetTransform(0.37f, mid, 0);
    EXPECT_EQ(Floats(mid), Floats(start));
}

TEST(VolumeShader, SingularTransformIsRefusedAndKeepsTheOldOnes)
{
    std::mt19937 rng(5);
    VolumeShader s;
    Transform good = RandomAffine(rng);
    ASSERT_TRUE(s.SetTransforms(good, nullptr));
    // The third axis is the sum of the first two, so the determinant is 0 and no inverse exists.
    Transform flat(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0)), Vector(0, 0, 0));
    EXPECT_FALSE(s.SetTransforms(good, &flat));
    // The first call had put good into the end slot, and the refused call must not have replaced
    // it with flat.
    EXPECT_EQ(Floats(s.gridTm[1]), Floats(good));
}

TEST(VolumeShader, GetTransformBlendsOverTheFrameInterval)
{
    std::mt19937 rng(9);
    VolumeShader s;
    Transform start = RandomAffine(rng), end = RandomAffine(rng);
    ASSERT_TRUE(s.SetTransforms(start, &end));
    Transform out;

    s.GetTransform(0.7f, out, 0);  // motion blur off: the start
    EXPECT_EQ(Floats(out), Floats(start));
    s.GetTransform(0.7f, out, 1);
    EXPECT_EQ(Floats(out), Floats(s.gridInvTm[0]));

    s.flags |= VolumeShader::motionBlurOn;
    // Both ends of the interval must be exact, not merely close.
    s.GetTransform(0.0f, out, 0);
    EXPECT_EQ(Floats(out), Floats(start));
    s.GetTransform(1.0f, out, 0);
    EXPECT_EQ(Floats(out), Floats(end));
    // The inverse is blended from the two stored inverses, float by float. That is not the inverse
    // of the blended transform, so the two results at 0.5 need not undo each other.
    for (int inverse = 0; inverse < 2; ++inverse) {
        s.GetTransform(0.5f, out, inverse);
        std::vector<float> a = Floats(inverse ? s.gridInvTm[0] : start), b = Floats(inverse ? s.gridInvTm[1] : end);
        std::vector<float> got = Floats(out);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], (a[i] + b[i]) * 0.5f);
    }

    // Motion blur is still on, so this also checks that the identity flag takes precedence at
    // every time and in both directions.
    s.flags |= VolumeShader::identityTransform;
    Transform identity(1);
    for (float t : {0.0f, 0.3f, 1.0f})
        for (int inverse = 0; inverse < 2; ++inverse) {
            s.GetTransform(t, out, inverse);
            EXPECT_EQ(Floats(out), Floats(identity));
        }
}

/*
 * Checks a noise field built from a table of lattice values and a number of rotated, scaled
 * octaves. Build fills both from its arguments, after which SampleValue and SampleGradient read
 * them. The tests look at the table's statistics, the field's period, the gradient against finite
 * differences, the geometry of the octaves and repeatability for equal arguments. The last ones
 * cover refused arguments, which must leave an earlier build in place, and points that are not
 * finite.
 */
#include "foundation/TurbulenceNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using GlimraUtils::Vector;

namespace {

constexpr int kValues = TurbulenceNoise::kLatticeValues;

struct Moments {
    double mean, variance;
};

// The variance is taken over the whole table, so it is divided by the number of values and not by
// one less. The second loop needs the finished mean.
Moments LatticeMoments(const TurbulenceNoise& noise)
{
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < kValues; ++i)
        sum += noise.Value(i);
    const double mean = sum / kValues;
    for (int i = 0; i < kValues; ++i)
        squares += (noise.Value(i) - mean) * (noise.Value(i) - mean);
    return {mean, squares / kValues};
}

// Points that are multiples of 1/256, so p + 1 and p - 1 are exact floats
// and period checks can ask for identical bits.
Vector DyadicPoint(int i)
{
    // The products are reduced modulo 256, so each coordinate lies in [0, 1). Point 1 is (37, 104,
    // 154) / 256.
    return Vector(float((i * 37) % 256) / 256.0f, float((i * 91 + 13) % 256) / 256.0f,
                  float((i * 53 + 101) % 256) / 256.0f);
}

Vector Shifted(const Vector& p, int axis, float by)
{
    Vector q = p;
    q[axis] += by;
    return q;
}

TEST(TurbulenceNoise, LatticeHasZeroMeanAndUnitTotalVariance)
{
    struct Case {
        int octaves;
        float frequencyRatio, amplitudeRatio;
        int32_t seed;
        float phase;
    };
    // Without octaves the lattice itself must have unit variance. The last seed lies 47 below the
    // int32_t maximum.
    for (const Case& c : {Case{0, 0.3f, 0.045f, 4576, 0.0f}, Case{0, 0.5f, 0.2f, -17, 0.37f},
                          Case{5, 0.3f, 0.045f, 4576, 0.0f}, Case{3, 0.5f, 0.25f, 2147483600, 1.5f}}) {
        TurbulenceNoise noise;
        ASSERT_TRUE(noise.Build(c.octaves, c.frequencyRatio, c.amplitudeRatio, c.seed, c.phase));
        // Octave i carries amplitude A^((i+1)/n); the base field and the
        // octaves together have unit variance.
        double weightSum = 1.0;
        // For 3 octaves and a ratio of 0.25 the squared weights are 0.397, 0.157 and 0.0625, so
        // the sum is 1.617 and the lattice variance must be about 0.618.
        for (int i = 1; i <= c.octaves; ++i)
            weightSum += std::pow(double(c.amplitudeRatio), 2.0 * i / c.octaves);
        const Moments m = LatticeMoments(noise);
        EXPECT_NEAR(m.mean, 0.0, 1e-6) << c.octaves << " " << c.seed;
        EXPECT_NEAR(m.variance * weightSum, 1.0, 1e-4) << c.octaves << " " << c.seed;
    }
}

TEST(TurbulenceNoise, BaseFieldHasPeriodOneOnEveryAxisAndForNegativePoints)
{
    TurbulenceNoise noise;
    // Built without octaves, because a rotated and scaled octave does not repeat with period one
    // along the axes.
    ASSERT_TRUE(noise.Build(0, 0.3f, 0.045f, 4576, 0.0f));
    for (int i = 0; i < 64; ++i) {
        const Vector p = DyadicPoint(i);
        const float v = noise.SampleValue(p);
        for (int axis = 0; axis < 3; ++axis) {
            // The negative shifts take the points below zero, where truncating instead of rounding
            // down would pick the wrong cell.
            for (float by : {1.0f, -1.0f, -3.0f}) {
                const Vector q = Shifted(p, axis, by);
                ASSERT_EQ(noise.SampleValue(q), v) << "point " << i << " axis " << axis << " by " << by;
                // memcmp asks for identical bits, so even a zero of the other sign would fail.
                const Vector gp = noise.SampleGradient(p), gq = noise.SampleGradient(q);
                ASSERT_EQ(std::memcmp(&gp, &gq, sizeof gp), 0) << "point " << i << " axis " << axis;
            }
        }
    }
}

// Finite differences of SampleValue, with and without octaves; across the
// spline's knots the gradient is continuous but not smooth, so the central
// difference is allowed an error of the order of its step.
TEST(TurbulenceNoise, GradientAgreesWithFiniteDifferences)
{
    for (int octaves : {0, 5}) {
        TurbulenceNoise noise;
        ASSERT_TRUE(noise.Build(octaves, 0.3f, 0.045f, 4921, 0.25f));
        // A much smaller step would drown the difference of two float samples in rounding error,
        // and a larger one would blur the slope.
        const float h = 1e-3f;
        for (int i = 0; i < 40; ++i) {
            // The points run from -2.9 to about 3.8 in x and up to about 12.2 in y, so several
            // periods and negative coordinates are covered.
            const Vector p(0.173f * i - 2.9f, 0.311f * i + 0.05f, -0.057f * i + 0.7f);
            const Vector g = noise.SampleGradient(p);
            const float analytic[3] = {g.x, g.y, g.z};
            for (int axis = 0; axis < 3; ++axis) {
                const double numeric =
                    (double(noise.SampleValue(Shifted(p, axis, h))) - noise.SampleValue(Shifted(p, axis, -h))) /
                    (2.0 * h);
                // The bound has a fixed part for slopes near zero and a part of one percent for
                // steep ones.
                EXPECT_NEAR(analytic[axis], numeric, 0.02 + 0.01 * std::fabs(numeric))
                    << "octaves " << octaves << " point " << i << " axis " << axis;
            }
        }
    }
}

// The frequency step (1/0.3)^(1/5) and the amplitude step 0.045^(1/5); each
// octave's frame is a rotation scaled by its frequency, and its
// back-rotation is that frame's transpose at the same scale.
TEST(TurbulenceNoise, OctavesAreScaledRotationsWithTheirSteps)
{
    TurbulenceNoise noise;
    ASSERT_TRUE(noise.Build(5, 0.3f, 0.045f, 4576, 0.0f));
    ASSERT_EQ(noise.OctaveCount(), 5);
    EXPECT_NEAR(noise.Gain(), 0.5378, 1e-4);
    for (int i = 0; i < 5; ++i) {
        // Octave 0 is already scaled by one step. Octave 4 reaches 1.2723^5, about 3.33, which is
        // 1 / 0.3: the frequency ratio is spread over the five octaves.
        const double scale = std::pow(1.2723, i + 1);
        const auto& f = noise.Forward(i).matrix;
        const auto& b = noise.Backward(i).matrix;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // The dot products of the axes form a table with scale squared on the diagonal and
                // zero elsewhere exactly when the frame is a uniformly scaled orthogonal one. The
                // tolerance grows with scale squared, as the entries do.
                const double dot = double(f.axis[r].x) * f.axis[c].x + double(f.axis[r].y) * f.axis[c].y +
                                   double(f.axis[r].z) * f.axis[c].z;
                EXPECT_NEAR(dot, r == c ? scale * scale : 0.0, 2e-3 * scale * scale) << i << r << c;
            }
        const float fAt[3][3] = {{f.axis[0].x, f.axis[0].y, f.axis[0].z},
                                 {f.axis[1].x, f.axis[1].y, f.axis[1].z},
                                 {f.axis[2].x, f.axis[2].y, f.axis[2].z}};
        const float bAt[3][3] = {{b.axis[0].x, b.axis[0].y, b.axis[0].z},
                                 {b.axis[1].x, b.axis[1].y, b.axis[1].z},
                                 {b.axis[2].x, b.axis[2].y, b.axis[2].z}};
        // A transpose keeps the scale, so the frame times its back-rotation gives scale squared
        // times the identity. A true inverse would give the identity and fail here for these
        // scales.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(bAt[r][c], fAt[c][r], 1e-5 * scale) << i << r << c;
        const Vector o = noise.Forward(i).offset;
        // The offset's length is limited to 8; the small margin allows for rounding.
        EXPECT_LE(o.Length(), 8.0f + 1e-5f) << i;
    }
}

TEST(TurbulenceNoise, SameArgumentsGiveTheSameTableAndOtherSeedsOthers)
{
    TurbulenceNoise a, b, c;
    ASSERT_TRUE(a.Build(5, 0.3f, 0.045f, 4576, 0.0f));
    // This first build has other arguments and fewer octaves, so anything left from it would make
    // b differ from a after the rebuild.
    ASSERT_TRUE(b.Build(2, 0.7f, 0.1f, 99, 0.5f));
    ASSERT_TRUE(b.Build(5, 0.3f, 0.045f, 4576, 0.0f));  // rebuilt over another table
    ASSERT_TRUE(c.Build(5, 0.3f, 0.045f, 4921, 0.0f));
    int sameAsOtherSeed = 0;
    for (int i = 0; i < kValues; ++i) {
        ASSERT_EQ(a.Value(i), b.Value(i)) << i;
        sameAsOtherSeed += a.Value(i) == c.Value(i);
    }
    // Not one entry may agree between the two seeds. The inputs are fixed, so the outcome does not
    // vary from run to run.
    EXPECT_EQ(sameAsOtherSeed, 0);
    for (int i = 0; i < 5; ++i) {
        // The bytes of the whole Transform are compared, so the offset is covered as well as the
        // matrix.
        EXPECT_EQ(std::memcmp(&a.Forward(i), &b.Forward(i), sizeof(GlimraUtils::Transform)), 0) << i;
        EXPECT_EQ(std::memcmp(&a.Backward(i), &b.Backward(i), sizeof(GlimraUtils::Transform)), 0) << i;
        EXPECT_NE(std::memcmp(&a.Forward(i), &c.Forward(i), sizeof(GlimraUtils::Transform)), 0) << i;
    }
}

// The lattice values move continuously with the phase argument.
TEST(TurbulenceNoise, SmallPhaseChangeMovesValuesSlightly)
{
    TurbulenceNoise a, b;
    ASSERT_TRUE(a.Build(0, 0.3f, 0.045f, 4576, 0.0f));
    ASSERT_TRUE(b.Build(0, 0.3f, 0.045f, 4576, 0.001f));
    double largest = 0.0;
    bool moved = false;
    for (int i = 0; i < kValues; ++i) {
        // Keeps the largest change of a single value; an average could hide a jump in a few of
        // them.
        largest = std::fmax(largest, std::fabs(double(a.Value(i)) - b.Value(i)));
        moved = moved || a.Value(i) != b.Value(i);
    }
    // Both bounds are needed: an ignored phase would pass the upper one, and a reshuffled table
    // would pass this one.
    EXPECT_TRUE(moved);
    EXPECT_LT(largest, 0.1);
}

TEST(TurbulenceNoise, BadArgumentsAreRefusedAndKeepTheTable)
{
    TurbulenceNoise noise;
    ASSERT_TRUE(noise.Build(2, 0.3f, 0.045f, 4576, 0.0f));
    const float before = noise.Value(7);
    struct Case {
        int octaves;
        float frequencyRatio, amplitudeRatio, phase;
    };
    // The cases are a count outside the range on either side, a frequency ratio that is zero,
    // negative or NAN, an amplitude ratio that is negative or infinite, and a NAN phase.
    for (const Case& c : {Case{-1, 0.3f, 0.1f, 0.0f}, Case{TurbulenceNoise::kMaxOctaves + 1, 0.3f, 0.1f, 0.0f},
                          Case{3, 0.0f, 0.1f, 0.0f}, Case{3, -0.3f, 0.1f, 0.0f}, Case{3, NAN, 0.1f, 0.0f},
                          Case{3, 0.3f, -0.1f, 0.0f}, Case{3, 0.3f, INFINITY, 0.0f}, Case{3, 0.3f, 0.1f, NAN}}) {
        // The seed 1 differs from the one used above, so a table overwritten before the refusal
        // would show in Value(7).
        EXPECT_FALSE(noise.Build(c.octaves, c.frequencyRatio, c.amplitudeRatio, 1, c.phase)) << c.octaves;
        EXPECT_EQ(noise.OctaveCount(), 2);
        EXPECT_EQ(noise.Value(7), before);
    }
}

TEST(TurbulenceNoise, NonFinitePointsSampleFinitelyAndFreeingDropsTheOctaves)
{
    TurbulenceNoise noise;
    ASSERT_TRUE(noise.Build(5, 0.3f, 0.045f, 4576, 0.0f));
    // 1e30 is finite but far outside the range of an integer cell index, so it needs the same care
    // as NAN and infinity.
    for (const Vector& p : {Vector(NAN, 0.2f, 0.3f), Vector(INFINITY, -INFINITY, 1e30f)}) {
        EXPECT_TRUE(std::isfinite(noise.SampleValue(p)));
        EXPECT_TRUE(std::isfinite(noise.SampleGradient(p).Length()));
    }
    // Only the octaves go; the lattice stays, and the field can still be sampled from it.
    noise.FreeOctaves();
    EXPECT_EQ(noise.OctaveCount(), 0);
    EXPECT_TRUE(std::isfinite(noise.SampleValue(Vector(0.1f, 0.2f, 0.3f))));
}

}  // namespace

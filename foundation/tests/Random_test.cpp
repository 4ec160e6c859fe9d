/*
 * Pins the random number functions to exact states where the sequence matters and to statistical
 * bounds where it does not. The generators keep their state in a variable the caller owns, so a
 * test can count the draws a function made by stepping a second state alongside and comparing the
 * two.
 */
#include "foundation/Random.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(RandomUniform, FirstStepFromZero)
{
    uint32_t state = 0;
    EXPECT_EQ(RandomUniform(state), 12345 / 4294967295.0);
    EXPECT_EQ(state, 12345u);
    RandomUniform(state);
    EXPECT_EQ(state, 12345u * 1103515245u + 12345u);
}

TEST(SeedFromIndex, GivesEachIndexItsStream)
{
    struct Case {
        uint32_t i, expected;
    };
    // The starting state 123 must leave no trace: index 0 gives 7 and index 1 gives 9222, whatever
    // was there before.
    for (Case c : {Case{0, 7}, {1, 9222}}) {
        uint32_t state = 123;
        SeedFromIndex(state, c.i);
        EXPECT_EQ(state, c.expected) << c.i;
    }
}

TEST(RandomInUnitBall, PointsLieInTheBall)
{
    uint32_t state = 1;
    for (int i = 0; i < 1000; ++i) {
        GlimraUtils::Vector p;
        RandomInUnitBall(state, p);
        ASSERT_LE(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f);
    }
}

TEST(PoissonRandom, NoEventRateGivesMinusOneAndKeepsTheState)
{
    // NAN is listed because it fails every ordered comparison, so a plain check for m <= 0 would
    // let it through.
    for (float m : {0.0f, -2.0f, NAN}) {
        uint32_t state = 42;
        EXPECT_EQ(PoissonRandom(state, m, 1.0f), -1);
        EXPECT_EQ(state, 42u);
    }
}

TEST(PoissonRandom, DrawsOneLogarithmPerCountBelowFifteenAndTwentyFiveAbove)
{
    uint32_t small = 5, reference = 5;
    int n = PoissonRandom(small, 14.9f, 1.0f);
    // A count of n uses n + 1 draws, since the draw that ends the counting is spent too.
    for (int i = 0; i < n + 1; ++i)
        RandomUniform(reference);
    EXPECT_EQ(small, reference);

    uint32_t large = 5;
    reference = 5;
    PoissonRandom(large, 15.0f, 1.0f);
    // From a mean of 15 on, the number of draws is fixed at 25 and no longer depends on the
    // result.
    for (int i = 0; i < 25; ++i)
        RandomUniform(reference);
    EXPECT_EQ(large, reference);
}

// The mean must be a * b on both sides of the switch to the normal
// approximation; a rounding bias there shows as a shift of half a count.
TEST(PoissonRandom, MeanMatchesTheRateWithinThreeSigma)
{
    constexpr int kDraws = 20000;
    struct Case {
        float a, b, sigmaPerDraw;  // the large branch spreads 0.65 * sqrt(2) * sqrt(m)
    };
    for (Case c : {Case{0.7f, 5.0f, std::sqrt(3.5f)}, {40.0f, 1.0f, 0.9192f * std::sqrt(40.0f)}}) {
        uint32_t state;
        SeedFromIndex(state, 77);
        double sum = 0;
        for (int i = 0; i < kDraws; ++i)
            sum += PoissonRandom(state, c.a, c.b);
        double mean = c.a * c.b;
        // For the mean of 40 the bound is 3 * 5.81 / 141.4, about 0.12, so a bias of half a count
        // fails clearly.
        EXPECT_NEAR(sum / kDraws, mean, 3 * c.sigmaPerDraw / std::sqrt(double(kDraws))) << mean;
    }
}

TEST(Random48, SeedZeroAndFirstSteps)
{
    Random48 r;
    r.Seed(0);
    EXPECT_EQ(r.state, 11);
    EXPECT_EQ(r.lastSine, 0.0);
    EXPECT_EQ(r.Uniform(), 0.0f);

    for (int i = 0; i < 1000; ++i) {
        r.Next();
        ASSERT_EQ(r.state >> 48, 0);
        ASSERT_GE(r.Uniform(), 0.0f);
        ASSERT_LT(r.Uniform(), 1.0f);
    }
}

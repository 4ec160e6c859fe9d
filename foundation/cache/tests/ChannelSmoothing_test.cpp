#include "foundation/cache/ChannelSmoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/Random.h"

using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

constexpr double kInverseSqrt27 = 0.19245008972987526;

struct Grid {
    IntPoint size;
    std::vector<float> values;

    explicit Grid(IntPoint s) : size(s), values(size_t(s.x) * s.y * s.z, 0.0f) {}

    size_t Index(int x, int y, int z) const { return IntPoint(x, y, z).LinearIndex(size); }
    float& At(int x, int y, int z) { return values[Index(x, y, z)]; }

    bool IsBorder(size_t i) const
    {
        IntPoint c = CellFromIndex(int32_t(i), size);
        return c.x == 0 || c.y == 0 || c.z == 0 || c.x == size.x - 1 || c.y == size.y - 1 || c.z == size.z - 1;
    }

    template <typename Value>
    void Fill(Value value)
    {
        for (int z = 0; z < size.z; ++z)
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                    At(x, y, z) = value(x, y, z);
    }
};

// Empty cells with value 0 for x below 4, smoke of value 1 from there on.
Grid SmokeFrontAlongX()
{
    Grid grid(IntPoint(8, 5, 5));
    grid.Fill([](int x, int, int) { return x < 4 ? 0.0f : 1.0f; });
    return grid;
}

// A jittered ball of smoke in empty space: sharp edges all round.
Grid SmokeBall()
{
    Grid grid(IntPoint(13, 11, 10));
    uint32_t state = 1;
    grid.Fill([&](int x, int y, int z) {
        float r = std::hypot(x - 6.0f, y - 5.0f, z - 4.5f);
        float jitter = float(RandomUniform(state));
        return r < 4.0f ? 1.0f + 0.3f * jitter : 0.0f;
    });
    return grid;
}

Transform RotatedAndMoved()
{
    return Transform(Matrix(Vector(0.0f, 0.5f, 0.0f), Vector(-0.5f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.25f)),
                     Vector(-3.0f, 7.5f, 1.25f));
}

const Transform kIdentity(1);

TEST(Sobel, GradientOfALinearRampIsItsSlopeTimes32OverSqrt27)
{
    Grid grid(IntPoint(7, 6, 5));
    grid.Fill([](int x, int y, int z) { return 10.0f + 0.5f * x + 0.25f * y - 0.125f * z; });
    std::vector<float> before = grid.values;
    Sobel sobel(grid.values.data(), grid.size, 0.01f);
    sobel.Run(0.0f, 0.0f, kIdentity);

    // Each axis kernel sums its weights 16 on either side of the cell, one
    // cell apart: 32 times the slope along that axis.
    double expected = 32.0 * std::sqrt(0.5 * 0.5 + 0.25 * 0.25 + 0.125 * 0.125) * kInverseSqrt27;
    for (size_t i = 0; i < grid.values.size(); ++i) {
        if (grid.IsBorder(i)) {
            EXPECT_EQ(sobel.Gradient()[i], 0.0f) << i;
        } else {
            EXPECT_NEAR(sobel.Gradient()[i], expected, 1e-4) << i;
        }
    }
    EXPECT_EQ(grid.values, before) << "no noise amount, no change";
}

// Neighbours at or below the floor count as the centre's value, so smoke
// shows no edge against empty cells; the empty cell beside it does.
TEST(Sobel, NeighboursAtOrBelowTheFloorCountAsTheCentre)
{
    const float floor = 0.01f;
    Grid grid = SmokeFrontAlongX();
    for (float& v : grid.values)
        if (v == 0.0f)
            v = floor;
    Sobel sobel(grid.values.data(), grid.size, floor);
    sobel.Run(0.0f, 0.0f, kIdentity);

    // At x = 3 the smoke side weighs 16, the empty side 16 times its own value.
    const double emptySideEdge = (16.0 - 16.0 * floor) * kInverseSqrt27;
    for (int z = 1; z < 4; ++z)
        for (int y = 1; y < 4; ++y) {
            EXPECT_NEAR(sobel.Gradient()[grid.Index(2, y, z)], 0.0, 1e-6);  // float residue of 0.01s
            EXPECT_NEAR(sobel.Gradient()[grid.Index(3, y, z)], emptySideEdge, 1e-5);
            EXPECT_EQ(sobel.Gradient()[grid.Index(4, y, z)], 0.0f);
        }
}

// Noise goes only to cells whose gradient (from the values before noise)
// reaches the threshold, and moves each by at most half the amount of its
// value; far-away or broken transforms still place it without harm.
TEST(Sobel, NoiseTouchesOnlyEdgesAndStaysWithinItsAmount)
{
    const float threshold = 0.3f, amount = 0.5f;
    Transform farAway(Matrix(Vector(1e9f, 0, 0), Vector(0, 1e9f, 0), Vector(0, 0, 1e9f)), Vector(0, 0, 0));
    Transform broken(Matrix(Vector(NAN, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
    for (const Transform& inverse : {RotatedAndMoved(), farAway, broken}) {
        Grid clean = SmokeBall();
        Sobel cleanSobel(clean.values.data(), clean.size, 0.01f);
        cleanSobel.Run(threshold, 0.0f, inverse);

        Grid noisy = SmokeBall();
        Sobel(noisy.values.data(), noisy.size, 0.01f).Run(threshold, amount, inverse);

        int changed = 0;
        for (size_t i = 0; i < clean.values.size(); ++i) {
            float before = clean.values[i], after = noisy.values[i];
            if (cleanSobel.Gradient()[i] < threshold || clean.IsBorder(i)) {
                EXPECT_EQ(after, before) << i;
                continue;
            }
            EXPECT_LE(std::fabs(after - before), 0.5f * amount * std::fabs(before) * 1.0001f) << i;
            changed += after != before;
        }
        EXPECT_GT(changed, 50);
    }
}

// Only the empty plane at x = 3 is an edge (gradient 16 / sqrt(27), about
// 3.08); with threshold 2 it is blended toward its smoothed value on each
// pass, less on each as the threshold grows by 1.2.
TEST(ChannelSmoothing, EdgeCellsBlendTowardTheirSmoothedValue)
{
    Grid grid = SmokeFrontAlongX();
    std::vector<float> before = grid.values;
    const float ratio = 0.5f;
    SmoothingSettings settings{2.0f, ratio, 0.0f};
    ASSERT_TRUE(SmoothChannel(grid.values.data(), grid.size, 0.01f, settings, kIdentity));

    // The smoke plane at x = 4 weighs 2 + 4 * 1 + 4 * 0.5 = 8 of 32; every
    // other neighbour is at or below the floor and counts as the cell's value.
    const double gradient = 16.0 * kInverseSqrt27;
    double value = 0.0, threshold = 2.0;
    for (int pass = 0; pass < 3; ++pass) {
        double smoothed = (24.0 * value + 8.0) / (32.0 + ratio);
        double e = std::min(1.0, (gradient - threshold) / threshold);
        value = value * (1.0 - e) + smoothed * e;
        threshold *= 1.2;
    }
    for (size_t i = 0; i < grid.values.size(); ++i) {
        IntPoint c = CellFromIndex(int32_t(i), grid.size);
        if (c.x == 3 && !grid.IsBorder(i)) {
            EXPECT_NEAR(grid.values[i], value, 1e-5) << i;
        } else {
            EXPECT_EQ(grid.values[i], before[i]) << i;
        }
    }
}

// A uniform channel has no gradient: above a threshold of 0 it stays as it
// is, at 0 every interior cell is scaled by 32 / (32 + ratio) per pass.
// Three passes reach in from the unchanged border, so the scaling is exact
// only three cells in.
TEST(ChannelSmoothing, UniformChannel)
{
    struct Case {
        float value, floor;
        SmoothingSettings settings;
        double scale;  // of the deep interior; 1 for an unchanged grid
    };
    const Case cases[] = {
        {2.0f, 0.01f, {0.5f, 0.5f, 0.1f}, 1.0},
        {0.0f, 0.01f, {0.0f, 0.5f, 0.0f}, 1.0},
        {2.0f, 0.01f, {0.0f, 0.5f, 0.0f}, std::pow(32.0 / 32.5, 3)},
        {300.5f, 300.1f, {0.0f, 0.25f, 0.0f}, std::pow(32.0 / 32.25, 3)},
    };
    for (const Case& c : cases) {
        Grid grid(IntPoint(9, 9, 9));
        grid.Fill([&](int, int, int) { return c.value; });
        ASSERT_TRUE(SmoothChannel(grid.values.data(), grid.size, c.floor, c.settings, kIdentity));
        for (size_t i = 0; i < grid.values.size(); ++i) {
            IntPoint p = CellFromIndex(int32_t(i), grid.size);
            bool deep = std::min({p.x, p.y, p.z}) >= 3 && std::max({p.x, p.y, p.z}) <= 5;
            if (c.scale == 1.0 || grid.IsBorder(i)) {
                EXPECT_EQ(grid.values[i], c.value) << i;
            } else if (deep) {
                EXPECT_FLOAT_EQ(grid.values[i], float(c.value * c.scale)) << i;
            }
        }
    }
}

// The noise depends on the cell position alone and every pass reads only
// values fixed before it, so any worker count gives the same bits. Border
// cells never change.
TEST(ChannelSmoothing, SameResultForAnyWorkerCountAndBordersKept)
{
    const SmoothingSettings settingsCases[] = {{0.0f, 0.5f, 0.1f}, {0.2f, 0.7f, 0.3f}};
    for (const SmoothingSettings& settings : settingsCases) {
        const Grid original = SmokeBall();
        Grid reference = original;
        ASSERT_TRUE(SmoothChannel(reference.values.data(), reference.size, 0.01f, settings, RotatedAndMoved(), 1));
        for (int threads : {0, 3, 8}) {
            Grid grid = original;
            ASSERT_TRUE(SmoothChannel(grid.values.data(), grid.size, 0.01f, settings, RotatedAndMoved(), threads));
            EXPECT_EQ(0, std::memcmp(grid.values.data(), reference.values.data(), grid.values.size() * sizeof(float)))
                << threads << " workers";
        }
        int changed = 0;
        for (size_t i = 0; i < original.values.size(); ++i) {
            if (original.IsBorder(i)) {
                EXPECT_EQ(reference.values[i], original.values[i]) << i;
            }
            changed += reference.values[i] != original.values[i];
        }
        EXPECT_GT(changed, 100);
    }
}

TEST(ChannelSmoothing, GridsWithoutInteriorAndBadInputAreSafe)
{
    const SmoothingSettings settings;
    EXPECT_FALSE(SmoothChannel(nullptr, IntPoint(5, 5, 5), 0.01f, settings, kIdentity));
    EXPECT_FALSE(SmoothChannel(std::vector<float>(1).data(), IntPoint(INT_MAX, INT_MAX, INT_MAX), 0.01f, settings,
                               kIdentity));
    for (IntPoint size : {IntPoint(2, 5, 5), IntPoint(5, 5, 1), IntPoint(-4, 5, 5), IntPoint(5, 0, 5)}) {
        std::vector<float> values(50, 1.0f);
        values[7] = 9.0f;
        std::vector<float> before = values;
        EXPECT_TRUE(SmoothChannel(values.data(), size, 0.01f, settings, kIdentity));
        EXPECT_EQ(values, before);
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "shading/Illuminator.h"
#include "shading/VolumeShader.h"
#include "shading/tests/TestIlluminator.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;
using shadingtest::TestIlluminator;
using Illuminator = VolumeShader::Illuminator;

namespace {

const IntPoint kGrid(7, 5, 4);

using Cell = std::tuple<int, int, int>;

Cell CellOf(const Vector& centre) { return {int(centre.x), int(centre.y), int(centre.z)}; }

// Points strictly inside the last cell centres: all eight corners are real cells.
std::vector<Vector> InteriorPoints(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> ux(0, 5.999f), uy(0, 3.999f), uz(0, 2.999f);
    std::vector<Vector> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(ux(rng), uy(rng), uz(rng));
    return points;
}

std::set<Cell> CornerCells(const std::vector<Vector>& points)
{
    std::set<Cell> cells;
    for (const Vector& p : points)
        for (int c = 0; c < 8; ++c)
            cells.insert({int(std::floor(p.x)) + (c & 1), int(std::floor(p.y)) + ((c >> 1) & 1),
                          int(std::floor(p.z)) + (c >> 2)});
    return cells;
}

class LightCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(shader.InitVolume(kGrid)); }

    VolumeShader shader;
    TestIlluminator linear{Color(0.5f, 1.0f, 2.0f), Color(0.25f, -0.125f, 0.5f)};
};

}  // namespace

TEST_F(LightCacheTest, BlendsCellCentreLightByItsOpticalDepthAndAsksOncePerCell)
{
    // A far light through uniform smoke, down to a tenth per cell in blue:
    // blended from the cell centres by optical depth, the light at the point
    // itself, where a linear blend of the light would be a third too bright.
    TestIlluminator smoke(TestIlluminator::Kind::ThroughSmoke, Color(0.5f, 1.0f, 2.0f), Color(0.05f, 0.3f, 2.3f / 3.0f));
    const std::vector<Vector> points = InteriorPoints(500, 31);
    for (const Vector& p : points) {
        const Color got = shader.SampleLightCache(p, smoke);
        const Color want = smoke.LightAt(p);
        EXPECT_NEAR(got.r, want.r, 1e-5f * want.r);
        EXPECT_NEAR(got.g, want.g, 1e-5f * want.g);
        EXPECT_NEAR(got.b, want.b, 1e-5f * want.b);
    }
    std::map<Cell, int> asked;
    for (const Vector& centre : smoke.points) {
        EXPECT_EQ(centre.x, std::floor(centre.x));  // always a cell centre
        ++asked[CellOf(centre)];
    }
    const std::set<Cell> corners = CornerCells(points);
    EXPECT_EQ(asked.size(), corners.size());
    for (const auto& [cell, times] : asked) {
        EXPECT_EQ(times, 1);
        EXPECT_TRUE(corners.count(cell));
    }
    EXPECT_EQ(smoke.calls, int(corners.size()));

    // warm: no more calls, the same answers
    const int calls = smoke.calls;
    std::vector<Color> first;
    for (const Vector& p : points)
        first.push_back(shader.SampleLightCache(p, smoke));
    EXPECT_EQ(smoke.calls, calls);
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(first[i].r, shader.SampleLightCache(points[i], smoke).r);
}

TEST_F(LightCacheTest, CellCentreReturnsTheCellAndTheUpperFaceStaysInside)
{
    TestIlluminator light(Vector(-3, -2, -1), 40.0f);  // inverse-square point light
    const Color centre = shader.SampleLightCache(Vector(2, 3, 1), light);
    EXPECT_FLOAT_EQ(centre.g, light.LightAt(Vector(2, 3, 1)).g);
    for (const Vector& p : {Vector(6, 2.5f, 1.5f), Vector(6.7f, 4, 3), Vector(100, 100, 100), Vector(-5, 4.5f, 3)})
        shader.SampleLightCache(p, light);
    for (const Vector& asked : light.points) {
        EXPECT_GE(asked.x, 0.0f);
        EXPECT_LE(asked.x, 6.0f);
        EXPECT_GE(asked.y, 0.0f);
        EXPECT_LE(asked.y, 4.0f);
        EXPECT_GE(asked.z, 0.0f);
        EXPECT_LE(asked.z, 3.0f);
    }
    const Color corner = shader.SampleLightCache(Vector(100, 100, 100), light);
    EXPECT_FLOAT_EQ(corner.r, light.LightAt(Vector(6, 4, 3)).r);
}

TEST_F(LightCacheTest, LeavesTheRequestsAndSeedAsTheyWere)
{
    for (uint32_t before : {0u, uint32_t(Illuminator::kLightCacheCell) | 0x40u, uint32_t(Illuminator::kDirectLightOnly)}) {
        linear.requests = before;
        linear.seed = 0xDEADBEEFu;
        shader.SampleLightCache(Vector(1.5f, 2.5f, 0.5f + 0.3f * float(linear.calls)), linear);
        EXPECT_EQ(linear.requests, before);
        EXPECT_EQ(linear.seed, 0xDEADBEEFu);
    }
    // while a cell is evaluated: direct light only, the cell mark, and a cell seed
    ASSERT_FALSE(linear.requestsSeen.empty());
    for (uint32_t seen : linear.requestsSeen) {
        EXPECT_TRUE(seen & Illuminator::kDirectLightOnly);
        EXPECT_TRUE(seen & Illuminator::kLightCacheCell);
    }
    for (uint32_t seed : linear.seedsSeen)
        EXPECT_NE(seed, 0xDEADBEEFu);
}

TEST_F(LightCacheTest, SuppressedLookupReadsOnlyWhatANormalOneStored)
{
    const Vector p(2.5f, 1.5f, 1.5f);
    linear.requests = Illuminator::kLightingSuppressed;
    const Color none = shader.SampleLightCache(p, linear);
    EXPECT_EQ(none.r + none.g + none.b, 0.0f);  // nothing stored yet reads as the zeroed cache
    linear.requests = 0;
    const int before = linear.calls;
    const Color lit = shader.SampleLightCache(p, linear);  // the suppressed pass stored nothing
    EXPECT_EQ(linear.calls, before + 8);
    linear.requests = Illuminator::kLightingSuppressed;
    const Color again = shader.SampleLightCache(p, linear);
    EXPECT_EQ(again.r, lit.r);
    EXPECT_EQ(linear.calls, before + 8);
}

TEST(LightCache, WithoutBuffersAsksTheIlluminatorDirectly)
{
    VolumeShader solid;
    solid.flags |= VolumeShader::solidMode;
    ASSERT_TRUE(solid.InitVolume(kGrid));
    TestIlluminator light(Color(0.2f, 0.4f, 0.6f));
    const Color c = solid.SampleLightCache(Vector(1.2f, 1.3f, 1.4f), light);
    EXPECT_EQ(light.calls, 1);
    EXPECT_FLOAT_EQ(c.b, 0.6f);
    EXPECT_EQ(light.requests, 0u);
}

TEST(LightCache, EightThreadsGetTheSameLightAsOne)
{
    // Each cell's light carries a jitter drawn from its seed, so the answers
    // agree only if every cell gets its own seed whichever thread fills it.
    const std::vector<Vector> points = InteriorPoints(4000, 32);
    const Color base(0.5f, 1.0f, 2.0f), slope(0.25f, -0.125f, 0.5f);
    const float jitter = 0.1f;

    VolumeShader reference;
    ASSERT_TRUE(reference.InitVolume(kGrid));
    TestIlluminator single(base, slope);
    single.jitter = jitter;
    std::vector<Color> expected;
    for (const Vector& p : points)
        expected.push_back(reference.SampleLightCache(p, single));

    VolumeShader shared;
    ASSERT_TRUE(shared.InitVolume(kGrid));
    constexpr int kThreads = 8;
    std::vector<std::vector<Color>> results(kThreads, std::vector<Color>(points.size()));
    std::vector<int> calls(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            TestIlluminator light(base, slope);
            light.jitter = jitter;
            std::vector<size_t> order(points.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::shuffle(order.begin(), order.end(), std::mt19937(100 + t));
            for (size_t i : order)
                results[t][i] = shared.SampleLightCache(points[i], light);
            calls[t] = light.calls;
        });
    for (std::thread& th : threads)
        th.join();

    for (int t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < points.size(); ++i) {
            ASSERT_EQ(results[t][i].r, expected[i].r) << "thread " << t << " point " << i;
            ASSERT_EQ(results[t][i].g, expected[i].g);
            ASSERT_EQ(results[t][i].b, expected[i].b);
        }
    int total = 0;
    for (int c : calls)
        total += c;
    EXPECT_GE(total, single.calls);
    EXPECT_LE(total, kThreads * single.calls);
}

// An axis of one cell has no upper neighbour at any point, below the grid
// included: every cell asked lies inside, and the light of any point is the
// light of the cell centres of the other axes (AddressSanitizer sees any cell
// stored outside the arrays).
TEST(LightCache, AxesOfOneCellTouchOnlyCellsOfTheGrid)
{
    for (const IntPoint& grid : {IntPoint(20, 20, 1), IntPoint(1, 20, 20), IntPoint(1, 1, 1), IntPoint(1, 5, 1)}) {
        VolumeShader shader;
        ASSERT_TRUE(shader.InitVolume(grid));
        TestIlluminator light(Vector(-3, -2, -1), 40.0f);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-3.0f, 23.0f);
        for (int i = 0; i < 400; ++i)
            shader.SampleLightCache(Vector(u(rng), u(rng), u(rng)), light);
        for (const Vector& asked : light.points) {
            EXPECT_GE(std::min({asked.x, asked.y, asked.z}), 0.0f);
            EXPECT_LE(asked.x, float(grid.x - 1));
            EXPECT_LE(asked.y, float(grid.y - 1));
            EXPECT_LE(asked.z, float(grid.z - 1));
        }
        const Color below = shader.SampleLightCache(Vector(-0.5f, -0.5f, -0.5f), light);
        EXPECT_FLOAT_EQ(below.g, light.LightAt(Vector(0, 0, 0)).g) << grid.x << " " << grid.y << " " << grid.z;
    }
}

// A cell's light carries the error of its own samples (here a jitter drawn
// from the cell's seed), fixed for the frame: what keeps it from showing as
// a pattern is that neighbouring cells err apart. Along every axis the
// cells of a row must scatter as widely as the cells of the whole grid;
// seeds blind to an axis gave each row along it one error, straight streaks
// that no number of samples per pixel takes away.
TEST(LightCache, CellsAlongEveryAxisErrApart)
{
    constexpr int kSide = 12;
    VolumeShader shader;
    ASSERT_TRUE(shader.InitVolume(IntPoint(kSide, kSide, kSide)));
    TestIlluminator light(Color(1.0f, 1.0f, 1.0f));
    light.jitter = 1.0f;
    std::vector<double> error(size_t(kSide * kSide * kSide));
    double mean = 0.0;
    for (int z = 0; z < kSide; ++z)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double e = shader.SampleLightCache(Vector(float(x), float(y), float(z)), light).g - 1.0;
                error[size_t(x + kSide * (y + kSide * z))] = e;
                mean += e / double(error.size());
            }
    double variance = 0.0;
    for (double e : error)
        variance += (e - mean) * (e - mean) / double(error.size());
    ASSERT_GT(variance, 0.0);
    const int strides[3] = {1, kSide, kSide * kSide};
    for (int axis = 0; axis < 3; ++axis) {
        // The mean variance within the rows along the axis.
        double within = 0.0;
        int rows = 0;
        for (int start = 0; start < kSide * kSide * kSide; ++start) {
            if ((start / strides[axis]) % kSide != 0)
                continue;
            double m = 0.0, v = 0.0;
            for (int k = 0; k < kSide; ++k)
                m += error[size_t(start + k * strides[axis])] / kSide;
            for (int k = 0; k < kSide; ++k)
                v += std::pow(error[size_t(start + k * strides[axis])] - m, 2) / kSide;
            within += v;
            ++rows;
        }
        EXPECT_GT(within / rows / variance, 0.8) << "axis " << axis;
    }
}

/*
 * Checks the threaded reduction of a volume's emission onto a coarser grid: its size, its total,
 * its independence of the thread count and the result when nothing is emitted. The tests fill an
 * EmissiveVolume and pass it to Downsample, which sets up and runs one job and returns three
 * floats per reduced cell. Expected sums and copies come from EmissiveVolume::Emission, so they
 * follow the shader's own per-cell result.
 */
#include "shading/EmissiveDownsample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "shading/tests/EmissiveVolume.h"

using GlimraUtils::Color;
using shadingtest::EmissiveVolume;

namespace {

// Random emission in the cells at least `margin` cells below the grid's
// upper faces; a margin of ceil(f) keeps every splat corner inside the
// reduced grid.
void FillInterior(EmissiveVolume& v, unsigned seed, int margin = 1)
{
    // The seed is fixed and one generator serves both the skip and the entry, so changing the loop
    // order changes which cells emit.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> entry(0, 7999);
    // About one cell in three stays at zero. With margin 1 an axis of 6 cells is filled from 0 to
    // 4.
    for (int z = 0; z + margin < v.size.z; ++z)
        for (int y = 0; y + margin < v.size.y; ++y)
            for (int x = 0; x + margin < v.size.x; ++x)
                if (random() % 3 != 0)
                    v.SetEntry(x, y, z, entry(random));
}

std::vector<float> Downsample(EmissiveVolume& v, float ratio, int threads)
{
    // The ratio is one of volumes, so each axis shrinks by its cube root: 8 gives f = 2, an
    // inverse factor of 0.5 and a weight of 1/8.
    const float f = std::cbrt(ratio);
    MTDownsampleEmissive job;
    job.shader = &v.shader;
    job.gridSize = &v.shader.gridSize.x;
    job.gizmoTM = GlimraUtils::Transform(1);
    job.reducedSize = ReducedGridSize(v.size, f);
    job.invFactor = 1.0f / f;
    job.weight = 1.0f / ratio;
    // The leading size_t keeps the whole product out of int arithmetic. The job only borrows this
    // buffer, which must stay unresized until Run returns.
    std::vector<float> target(size_t(3) * job.reducedSize.x * job.reducedSize.y * job.reducedSize.z, 0.0f);
    job.target = target.data();
    job.Start(threads);
    // The work is split over the source cells, not the reduced ones.
    job.Split(int(v.shader.CellCount()));
    job.Run(0, nullptr);
    return target;
}

TEST(EmissiveDownsample, ReducedSizeRoundsUp)
{
    // The cube root of 10 is about 2.154, so 10 cells give 4.64 and round up to 5, 7 give 3.25 and
    // round up to 4, and a single cell stays one.
    const IntPoint r = ReducedGridSize(IntPoint(10, 1, 7), std::cbrt(10.0f));
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.y, 1);
    EXPECT_EQ(r.z, 4);
}

TEST(EmissiveDownsample, RatioOneCopiesEveryCellsEmission)
{
    EmissiveVolume v(IntPoint(6, 5, 4));
    FillInterior(v, 3);
    v.SetEntry(5, 4, 3, 4000);  // the upper corner too: f = 1 needs no neighbour
    const std::vector<float> target = Downsample(v, 1.0f, 3);
    for (int i = 0; i < int(v.shader.CellCount()); ++i) {
        const Color c = v.Emission(i);
        // Exact equality holds because factor and weight are both 1 here, so source and reduced
        // cells share the index i.
        EXPECT_EQ(target[3 * i], c.r) << i;
        EXPECT_EQ(target[3 * i + 1], c.g) << i;
        EXPECT_EQ(target[3 * i + 2], c.b) << i;
    }
}

// The trilinear weights of a cell sum to one, so the reduced grid holds the
// emission over the ratio.
TEST(EmissiveDownsample, KeepsTheEmissionOverTheRatio)
{
    for (float ratio : {8.0f, 10.0f, 27.0f}) {
        EmissiveVolume v(IntPoint(17, 12, 9));
        FillInterior(v, 5, int(std::ceil(std::cbrt(ratio))));
        // Summed in double so that rounding over 1836 cells does not use up the relative tolerance
        // of 1e-5.
        double full[3] = {0, 0, 0};
        for (int i = 0; i < int(v.shader.CellCount()); ++i) {
            const Color c = v.Emission(i);
            full[0] += c.r;
            full[1] += c.g;
            full[2] += c.b;
        }
        const std::vector<float> target = Downsample(v, ratio, 4);
        double reduced[3] = {0, 0, 0};
        for (size_t i = 0; i < target.size(); ++i)
            reduced[i % 3] += target[i];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(reduced[k], full[k] / ratio, 1e-5 * full[k] / ratio) << "ratio " << ratio << " channel " << k;
    }
}

TEST(EmissiveDownsample, SameGridBitForBitOnAnyThreadCount)
{
    for (float ratio : {1.0f, 8.0f, 10.0f}) {
        EmissiveVolume v(IntPoint(23, 14, 19));
        FillInterior(v, 7);
        const std::vector<float> one = Downsample(v, ratio, 1);
        for (int threads : {2, 3, 8}) {
            const std::vector<float> many = Downsample(v, ratio, threads);
            ASSERT_EQ(one.size(), many.size());
            // Float sums depend on the order of the additions, so a split that reorders them can
            // fail here even when the values agree closely.
            EXPECT_EQ(0, std::memcmp(one.data(), many.data(), one.size() * sizeof(float)))
                << "ratio " << ratio << ", " << threads << " threads";
        }
    }
}

TEST(EmissiveDownsample, NothingEmittedLeavesTheGridZero)
{
    EmissiveVolume v(IntPoint(8, 8, 8));
    for (float value : Downsample(v, 8.0f, 4))
        EXPECT_EQ(value, 0.0f);
}

}  // namespace

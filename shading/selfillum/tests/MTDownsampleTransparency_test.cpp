/*
 * Checks how cell opacities are gathered into a coarser grid and how a gizmo limits them. The
 * first test drives MTDownsampleTransparency directly, comparing one thread with five and the sum
 * with a total worked out here. The second goes through SelfIllumInput, with a closed cube mesh as
 * the gizmo.
 */
#include "shading/selfillum/MTDownsampleTransparency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/FastExp.h"
#include "foundation/TriangleTree.h"
#include "shading/EmissiveDownsample.h"
#include "shading/selfillum/SelfIllumPass.h"
#include "shading/selfillum/tests/FireVolume.h"

using GlimraUtils::Vector;
using selfillumtest::FireVolume;

namespace {

// The ratio is by volume: 8 gives a factor of 2 per axis and a weight of 1/8 per cell. Start takes
// the thread count before Split divides the full grid's cells, and Run comes last.
std::vector<float> Downsample(FireVolume& v, float ratio, int threads)
{
    const float f = std::cbrt(ratio);
    MTDownsampleTransparency job;
    const IntPoint reduced = ReducedGridSize(v.size, f);
    std::vector<float> target(size_t(reduced.x) * reduced.y * reduced.z, 0.0f);
    job.shader = &v;
    job.target = target.data();
    job.gridSize = &v.gridSize.x;
    job.gizmoTM = GlimraUtils::Transform(1);
    job.reducedSize = reduced;
    job.invFactor = 1.0f / f;
    job.weight = 1.0f / ratio;
    job.Start(threads);
    job.Split(int(v.CellCount()));
    job.Run(0, nullptr);
    return target;
}

}  // namespace

TEST(MTDownsampleTransparencyTest, KeepsEveryShareOnAnyThreadCount)
{
    FireVolume v(IntPoint(23, 17, 29), 1.0f);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    double expected = 0.0;
    for (int z = 0; z < 29; ++z)
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) {
                // 0.001 * ln 0.5 gives an opacity near 0.0007, under the skip limit of 0.01, so
                // such a cell must add nothing.
                const float value = random() % 4 == 0 ? 0.001f : d(random);  // some cells below the skip
                v.density[v.Index(x, y, z)] = value;
                const float w = value * v.smokeDensity;
                if (1.0f - FastExp(w) > v.skipTransparency)
                    expected += double(w) / 8.0;
            }
    const std::vector<float> one = Downsample(v, 8.0f, 1);
    const std::vector<float> five = Downsample(v, 8.0f, 5);
    double total = 0.0;
    for (size_t i = 0; i < one.size(); ++i) {
        // The thread count may not change even the last bit of an entry; only the total below is
        // allowed a rounding error.
        ASSERT_EQ(one[i], five[i]) << i;
        total += one[i];
    }
    // Cell coordinates / 2 put every corner of non-zero share inside the
    // 12 x 9 x 15 grid.
    EXPECT_NEAR(total, expected, 1e-4 * std::fabs(expected));
}

TEST(MTDownsampleTransparencyTest, CellsOutsideTheGizmoCountAsClear)
{
    const Vector c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Each face is wound so that its normal points out of the cube, and is split below into two
    // triangles along one diagonal.
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    iArray<TriangleTree::Triangle> cube;
    for (const auto& q : quads) {
        cube.Append(TriangleTree::Triangle{{c[q[0]], c[q[1]], c[q[2]]}});
        cube.Append(TriangleTree::Triangle{{c[q[0]], c[q[2]], c[q[3]]}});
    }
    TriangleTree tree;
    ASSERT_TRUE(tree.SetTriangles(cube));
    FireVolume v(IntPoint(8, 8, 8), 1.0f);
    v.gizmo = &tree;
    // World (cells) to gizmo space: cells 0 ... 4 map to 0.1 ... 0.9.
    v.gizmoTm[0] = GlimraUtils::Transform(1);
    // Cell 5 lands at 0.2 * 5 + 0.1 = 1.1, outside the unit cube.
    v.gizmoTm[0].matrix *= 0.2f;
    v.gizmoTm[0].offset = Vector(0.1f, 0.1f, 0.1f);
    SelfIllumInput in;
    // No cell burns here, yet the search for sources must succeed before the extinction is built.
    ASSERT_TRUE(in.FindSources(v, 1.0f));
    in.BuildExtinction(v);
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = x <= 4 && y <= 4 && z <= 4;
                EXPECT_EQ(in.extinction[v.Index(x, y, z)] != 0.0f, inside) << x << " " << y << " " << z;
            }
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(in.box.lower[a], 0);
        EXPECT_EQ(in.box.upper[a], 4);
    }
}

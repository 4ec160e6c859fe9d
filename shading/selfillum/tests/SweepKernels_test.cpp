#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "shading/selfillum/FastExp2.h"
#include "shading/selfillum/SweepKernels.h"
#include "shading/selfillum/tests/SweepFixture.h"

using GlimraUtils::Color;
using selfillumtest::SweepFixture;

TEST(FastExp2Test, KeepsTheBitPatternsOfTheApproximation)
{
    const struct {
        float x;
        uint32_t bits;
    } cases[] = {{0.0f, 0x3F800080u}, {-0.5f, 0x3F350540u}, {-1.0f, 0x3F0000C0u}, {-10.0f, 0x3A8000C0u}};
    for (const auto& c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(FastExp2(c.x)), c.bits) << c.x;
}

TEST(FastExp2Test, PassesPracticallyNothingFarBelowTheNormalRange)
{
    // Unclamped, -130 gave -8.5e37 and -128 NaN.
    for (float x : {-126.0f, -128.0f, -130.0f, -1000.0f, -INFINITY, NAN}) {
        const float t = FastExp2(x);
        EXPECT_GE(t, 0.0f) << x;
        EXPECT_LE(t, 1.2e-38f) << x;
    }
    for (float x = -125.0f; x <= 0.0f; x += 0.37f)
        EXPECT_NEAR(FastExp2(x) / std::exp2(x), 1.0f, 1e-4f) << x;
}

namespace {

// A fixture with one worker's arrays, the job prepared without runs.
struct KernelBench {
    explicit KernelBench(const IntPoint& n) : grid(n)
    {
        grid.Fill(-1.0f);
    }
    void Ready(bool withRuns = false)
    {
        grid.Prepare(job, withRuns);
        ws.Allocate(job);
    }
    SweepFixture grid;
    MTCalcSelfIllumMap job;
    SweepWorkspace ws;
};

}  // namespace

TEST(MarchRowTest, FollowsTheWorkedExampleExactly)
{
    KernelBench b(IntPoint(8, 1, 1));
    b.grid.shader.stopTransparency = 0.01f;
    b.Ready();
    b.ws.scratch[1] = 0.70711136f;  // the light cell at x = 1
    const DirectionSweep<3, false> sweep(b.job, b.ws, Color(1.0f, 1.0f, 1.0f));
    int32_t walked = -1;
    const int32_t lit = sweep.MarchRow(0, Roles{{2, 0, 0}}, Roles{{1, 0, 0}}, &walked);
    EXPECT_EQ(lit, 3);
    EXPECT_EQ(walked, 4);
    const float stored[4] = {0.35356379f, 0.17678595f, 0.0883950f, 0.044198513f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.ws.scratch[size_t(2 + i)], stored[i]) << i;
    EXPECT_EQ(b.ws.scratch[6], 0.0f);
    const float added[3] = {0.35356379f, 0.044196487f, 0.0098216664f};
    for (int i = 0; i < 3; ++i) {
        const Color& c = b.ws.light[size_t(2 + i)];
        EXPECT_EQ(c.r, added[i]) << i;
        EXPECT_EQ(c.g, added[i]) << i;
        EXPECT_EQ(c.b, added[i]) << i;
    }
    EXPECT_EQ(b.ws.light[5].r, 0.0f);
}

TEST(MarchRowTest, FloorAndBoxBoundTheWalk)
{
    KernelBench b(IntPoint(12, 1, 1));
    b.grid.shader.stopTransparency = 10.0f;  // nothing is lit
    b.Ready();
    b.ws.scratch[0] = 1.0f;
    const DirectionSweep<3, false> sweep(b.job, b.ws, Color(1.0f, 1.0f, 1.0f));
    const struct {
        int32_t floor, walked;
    } cases[] = {{0, 1}, {3, 4}, {100, 11}};
    for (const auto& c : cases) {
        int32_t walked = -1;
        EXPECT_EQ(sweep.MarchRow(c.floor, Roles{{1, 0, 0}}, Roles{{1, 0, 0}}, &walked), 0);
        EXPECT_EQ(walked, c.walked) << c.floor;
    }
    // A start outside the box along the sweep axis writes nothing.
    int32_t walked = -1;
    b.ws.scratch.assign(b.ws.scratch.size(), 0.0f);
    EXPECT_EQ(sweep.MarchRow(0, Roles{{12, 0, 0}}, Roles{{12, 0, 0}}, &walked), 0);
    EXPECT_EQ(walked, 0);
}

// A cell on an edge of the pyramid is reached by two pyramids and a corner
// cell by three: at equal light and distance each takes that share.
TEST(MarchRowTest, EdgeAndCornerCellsTakeTheirShare)
{
    KernelBench b(IntPoint(16, 16, 16));
    b.grid.Fill(0.0f);
    b.Ready();
    b.ws.scratch.assign(b.ws.scratch.size(), 1.0f);  // equal light behind every cell
    const DirectionSweep<3, false> sweep(b.job, b.ws, Color(1.0f, 2.0f, 3.0f));
    // The light at (0, 0, 0); each pair at one squared distance.
    const struct {
        Roles interior, shared;
        float share;
    } cases[] = {{{{5, 3, 4}}, {{5, 5, 0}}, 2.0f}, {{{5, 4, 3}}, {{5, 0, 5}}, 2.0f}, {{{7, 5, 1}}, {{5, 5, 5}}, 3.0f}};
    auto received = [&](const Roles& q) {
        int32_t walked;
        b.ws.light.assign(b.ws.light.size(), SweepFixture::Black());
        sweep.MarchRow(0, q, q, &walked);
        return b.ws.light[size_t(b.grid.Index(q.c[0], q.c[1], q.c[2]))];
    };
    for (const auto& c : cases) {
        const Color inner = received(c.interior);
        const Color outer = received(c.shared);
        EXPECT_GT(inner.g, 0.0f);
        EXPECT_NEAR(outer.r * c.share / inner.r, 1.0f, 1e-6f);
        EXPECT_NEAR(outer.b * c.share / inner.b, 1.0f, 1e-6f);
    }
}

namespace {

// Light at (2, 8, 8) in a 16^3 grid of smoke; direction +x, quadrant
// (+y, +z) started at its first diagonal row.
struct QuadrantBench : KernelBench {
    QuadrantBench() : KernelBench(IntPoint(16, 16, 16))
    {
        grid.Fill(-0.05f);
        grid.shader.stopTransparency = 1e-6f;
    }
    void Run()
    {
        Ready();
        ws.scratch[size_t(grid.Index(2, 8, 8))] = 1.0f;
        const DirectionSweep<3, false> sweep(job, ws, Color(1.0f, 1.0f, 1.0f));
        sweep.PropagateQuadrant<1, 1>(Roles{{3, 9, 9}}, Roles{{1, 1, 1}});
        ws.scratch[size_t(grid.Index(2, 8, 8))] = 0.0f;
    }
    bool LitOutside(bool (*inside)(int x, int y, int z)) const
    {
        for (int z = 0; z < 16; ++z)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    if (!inside(x, y, z) && ws.light[size_t(grid.Index(x, y, z))].r != 0.0f)
                        return true;
        return false;
    }
    bool AtRest() const
    {
        for (float s : ws.scratch)
            if (s != 0.0f)
                return false;
        for (int32_t a : ws.litDepth[3])
            if (a != 0)
                return false;
        for (int32_t w : ws.walked[3])
            if (w != 0)
                return false;
        return true;
    }
};

}  // namespace

TEST(PropagateQuadrantTest, StopsAtTheBoxAndWithoutLitDepth)
{
    {
        QuadrantBench b;  // the next layer lies outside the box
        b.grid.box.upper[0] = 3;
        b.Run();
        EXPECT_EQ(b.ws.cellsWalked, 1);
        EXPECT_GT(b.ws.light[size_t(b.grid.Index(3, 9, 9))].r, 0.0f);
        EXPECT_TRUE(b.AtRest());
    }
    {
        QuadrantBench b;  // an unlit own row with floor 0 and no lit depth beyond
        b.grid.shader.stopTransparency = 1e3f;
        b.Run();
        EXPECT_EQ(b.ws.cellsWalked, 1);
        EXPECT_TRUE(b.AtRest());
    }
    {
        QuadrantBench b;  // one cell thick across M: only the own row and the O chain
        b.grid.box.lower[1] = b.grid.box.upper[1] = 9;
        b.ws.litDepth[3].clear();
        b.Ready();
        b.ws.litDepth[3][size_t(9 + 16 * 9)] = 1;  // the own row's floor, as the light propagation leaves it
        b.ws.scratch[size_t(b.grid.Index(2, 8, 8))] = 1.0f;
        const DirectionSweep<3, false> sweep(b.job, b.ws, Color(1.0f, 1.0f, 1.0f));
        sweep.PropagateQuadrant<1, 1>(Roles{{3, 9, 9}}, Roles{{1, 1, 1}});
        b.ws.scratch[size_t(b.grid.Index(2, 8, 8))] = 0.0f;
        EXPECT_FALSE(b.LitOutside([](int, int y, int z) { return y == 9 && z >= 9; }));
        EXPECT_GT(b.ws.light[size_t(b.grid.Index(6, 9, 12))].r, 0.0f);
        EXPECT_TRUE(b.AtRest());
    }
}

TEST(WalkLineTableTest, EndsWhereTheOpacityReachesTheTable)
{
    KernelBench b(IntPoint(8, 1, 1));
    b.grid.colorTableMode = true;
    b.grid.shader.stopTransparency = 1e-9f;
    b.grid.Fill(-300.0f);  // far below the approximation's range: each cell adds an opacity of 1
    b.Ready();
    const DirectionSweep<3, true> sweep(b.job, b.ws, Color(1.0f, 1.0f, 1.0f));
    int32_t walked = -1;
    b.ws.scratch[0] = 97.25f;
    // Dark cells (the table is 0 past 12) within the hint of 10 go on.
    EXPECT_EQ(sweep.WalkLineTable(10, Roles{{1, 0, 0}}, Roles{{1, 0, 0}}, &walked), 0);
    EXPECT_EQ(walked, 3);
    EXPECT_FLOAT_EQ(b.ws.scratch[1], 98.25f);
    EXPECT_FLOAT_EQ(b.ws.scratch[3], 100.25f);  // stored, but passes nothing
    EXPECT_EQ(b.ws.light[3].r, 0.0f);
    EXPECT_EQ(b.ws.scratch[4], -1.0f);
    // Bright enough to be lit: the walk deposits until the table runs dark.
    b.ws.scratch[0] = 0.25f;
    EXPECT_GT(sweep.WalkLineTable(0, Roles{{1, 0, 0}}, Roles{{1, 0, 0}}, &walked), 0);
    EXPECT_GT(b.ws.light[1].r, 0.0f);
}

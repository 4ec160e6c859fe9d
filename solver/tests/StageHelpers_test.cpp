#include "solver/stages/StageHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "solver/stages/SlabPass.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;

TEST(StageHelpers, LargestAxisPrefersTheLowerIndexOnTies)
{
    EXPECT_EQ(LargestAxis(5, 5, 3), 0);
    EXPECT_EQ(LargestAxis(3, 5, 5), 1);
    EXPECT_EQ(LargestAxis(4, 4, 4), 0);
    EXPECT_EQ(LargestAxis(1, 2, 3), 2);
    EXPECT_EQ(LargestAxis(1, 7, 3), 1);
}

TEST(StageHelpers, NeighbourFollowsBordersAndWrap)
{
    CFluidCore core(nullptr);
    const IntPoint size(3, 4, 5);
    core.params.wrapMask = 0x02 | 0x10;  // y wraps
    LayGrid(core, size);
    auto at = [&](int x, int y, int z) { return IntPoint(x, y, z).LinearIndex(size); };
    struct Case {
        IntPoint cell;
        int side;
        IntPoint expected;
    };
    const Case cases[] = {
        {{1, 1, 1}, 0, {0, 1, 1}}, {{1, 1, 1}, 3, {2, 1, 1}}, {{1, 1, 1}, 2, {1, 1, 0}},
        {{1, 1, 1}, 5, {1, 1, 2}},
        // Closed borders give the cell itself.
        {{0, 1, 1}, 0, {0, 1, 1}}, {{2, 1, 1}, 3, {2, 1, 1}}, {{1, 1, 4}, 5, {1, 1, 4}},
        // A wrapping axis gives the far end of the row.
        {{1, 0, 2}, 1, {1, 3, 2}}, {{1, 3, 2}, 4, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core.Neighbour(at(c.cell.x, c.cell.y, c.cell.z), c.side),
                  at(c.expected.x, c.expected.y, c.expected.z))
            << c.cell.x << "," << c.cell.y << "," << c.cell.z << " side " << c.side;
    }
}

TEST(StageHelpers, ThreadCellsWithAndWithoutHost)
{
    CFluidCore alone(nullptr);
    LayGrid(alone, IntPoint(4, 4, 4));
    EXPECT_EQ(alone.ThreadCells(0).count, 64);
    EXPECT_EQ(alone.ThreadCells(-1).count, 64);
    EXPECT_FALSE(alone.BarrierAndTestStop());

    StageHost run;
    LayGrid(*run.solver, IntPoint(4, 4, 4));
    std::vector<CFluidCore::CellRange> ranges(3);
    std::atomic<int> unknownCells{-1};
    run.solver->body = [&](StageSolver& s, int t) {
        ranges[size_t(t)] = s.ThreadCells(t);
        if (t == 0)
            unknownCells = s.ThreadCells(7).count;
    };
    ASSERT_TRUE(run.Run(3));
    int next = 0;
    for (const auto& r : ranges) {
        EXPECT_EQ(r.first, next);
        next += r.count;
    }
    EXPECT_EQ(next, 64);
    EXPECT_EQ(unknownCells.load(), 0);
}

// A kernel that reads only the cell's T and adds weighted shares of it into
// the work values of cells up to reach slices away along every axis; the
// weights make the order of additions visible in the bits.
void SpreadKernel(CFluidCore& core, int cell, int reach, int visits[])
{
    ++visits[cell];
    const float value = core.cells[cell].T;
    int target = cell;
    for (int step = 0; step <= reach; ++step) {
        int across = target;
        for (int side = 0; side < 6; ++side) {
            core.cells[across].frameT += value * (0.1f + 0.01f * float(side + step));
            across = core.Neighbour(across, side);
        }
        target = core.Neighbour(target, 5);
        target = core.Neighbour(target, 3);
        target = core.Neighbour(target, 4);
    }
}

struct SlabCase {
    IntPoint size;
    int wrapMask;
    int reach;
};

void SeedSlabGrid(CFluidCore& core, const SlabCase& c)
{
    core.params.wrapMask = c.wrapMask;
    LayGrid(core, c.size);
    for (int i = 0; i < int(core.CellCount()); ++i) {
        core.cells[i].T = Pattern(i);
        core.cells[i].frameT = 0.0f;
    }
}

std::vector<float> SlabResult(const SlabCase& c, int threads, std::vector<int>& visits)
{
    StageHost run;
    SeedSlabGrid(*run.solver, c);
    visits.assign(size_t(run.solver->CellCount()), 0);
    run.solver->body = [&](StageSolver& s, int t) {
        SlabPass(s, t, c.reach, [&](int cell, const IntPoint&) { SpreadKernel(s, cell, c.reach, visits.data()); });
    };
    EXPECT_TRUE(run.Run(threads));
    std::vector<float> out;
    for (int i = 0; i < int(run.solver->CellCount()); ++i)
        out.push_back(run.solver->cells[i].frameT);
    return out;
}

TEST(SlabPass, EveryCellOnceAndTheSameBitsForAnyThreadCount)
{
    const SlabCase cases[] = {
        {{16, 5, 3}, 0, 1},     // slabs along x
        {{3, 4, 23}, 0x3f, 1},  // along z, wrapping seam, remainder block
        {{6, 7, 5}, 0x12, 1},   // a thin grid: one or two blocks for eight threads
        {{5, 18, 4}, 0x12, 2},  // a kernel that writes two slices away
        {{4, 3, 40}, 0x3f, 1},  // thin z blocks alone, wrapping
        {{6, 40, 40}, 0x3f, 6}, // a long reach: z and y blocks, wrapping
    };
    for (const SlabCase& c : cases) {
        // The reference: one caller over the whole grid, no barrier.
        CFluidCore alone(nullptr);
        SeedSlabGrid(alone, c);
        std::vector<int> lone(size_t(alone.CellCount()), 0);
        EXPECT_FALSE(SlabPass(alone, -1, c.reach, [&](int cell, const IntPoint& p) {
            EXPECT_EQ(cell, p.LinearIndex(c.size));
            SpreadKernel(alone, cell, c.reach, lone.data());
        }));
        for (int threads : {1, 2, 3, 4, 8}) {
            std::vector<int> visits;
            const std::vector<float> result = SlabResult(c, threads, visits);
            for (int i = 0; i < int(visits.size()); ++i)
                ASSERT_EQ(visits[size_t(i)], 1) << "cell " << i << ", " << threads << " threads";
            for (int i = 0; i < int(result.size()); ++i)
                ASSERT_EQ(std::memcmp(&result[size_t(i)], &alone.cells[i].frameT, sizeof(float)), 0)
                    << "cell " << i << ", " << threads << " threads, grid " << c.size.x << "x" << c.size.y << "x"
                    << c.size.z;
        }
    }
}

TEST(SlabPass, StopsAtTheStopFlag)
{
    StageHost run;
    LayGrid(*run.solver, IntPoint(8, 8, 40));
    std::atomic<int> visited{0};
    run.solver->body = [&](StageSolver& s, int t) {
        SlabPass(s, t, 1, [&](int, const IntPoint&) {
            if (visited.fetch_add(1) == 100)
                s.RequestStop();
        });
    };
    ASSERT_TRUE(run.Run(4));
    EXPECT_LT(visited.load(), 8 * 8 * 40);
}

}  // namespace

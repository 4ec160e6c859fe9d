/*
 * Checks that ExpandGrid moves the contents of a grid to their new place when sides grow or
 * shrink, and that a refused resize leaves them alone. Most tests run twice, once with arrays that
 * are reallocated and once inside a fixed capacity of 4096 cells, since both ways must give the
 * same result. MakeGrid lays the grid, Fill writes a pattern into it, and CarriedAt or Totals take
 * a snapshot before and after the resize. Counts are in the order -x, -y, -z, +x, +y, +z, and a
 * negative one removes layers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;

constexpr uint32_t kChannels = (1u << 2) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10);
// Has to list the same channels as the bits of kChannels, since CarriedAt and Fill index the
// channel arrays with these ids.
const int kArrayIds[] = {2, 7, 8, 9, 10};

// What a cell carries besides its border and open bits.
struct Carried {
    // The order matters: volume and pressure come last, so a test can leave them out by comparing
    // only the first five. The struct holds nothing but floats, so there is no padding to disturb
    // memcmp.
    float values[7];
    float arrays[5];
    float work[3];
};

Carried CarriedAt(const CFluidCore& core, int cell)
{
    const CELL& c = core.cells[cell];
    Carried k{{c.vx, c.vy, c.vz, c.T, c.frameT, c.volume, c.pressure}, {}, {}};
    for (int a = 0; a < 5; ++a)
        k.arrays[a] = core.channels[CFluidCore::kStateSet][kArrayIds[a]][cell];
    // Reads advectionWork without a check, so the grid must come from MakeGrid, which sees to it
    // that the array exists.
    for (int w = 0; w < 3; ++w)
        k.work[w] = core.advectionWork[cell * 3 + w];
    return k;
}

// Liquid mode, so that fresh cells hold nothing in any channel; advection
// type 1, so that the cells carry their advection work floats.
void Fill(CFluidCore& core)
{
    // Each field passes its own second argument to Pattern: 1 to 5, then 12 and 17 to 20 for the
    // channels, then 30 to 32. frameT and volume keep what the cell set-up gave them.
    for (int i = 0; i < int(core.CellCount()); ++i) {
        CELL& c = core.cells[i];
        c.vx = Pattern(i, 1);
        c.vy = -Pattern(i, 2);
        c.vz = Pattern(i, 3);
        c.T = Pattern(i, 4);
        c.pressure = Pattern(i, 5);
        for (int id : kArrayIds)
            core.channels[CFluidCore::kStateSet][id][i] = Pattern(i, 10 + id);
        for (int w = 0; w < 3; ++w)
            core.advectionWork[i * 3 + w] = Pattern(i, 30 + w);
    }
}

// Slots 0 to 3 are the velocity and T, 4 is the pressure and 5 to 9 are the channels; 10 and 11
// stay zero. frameT and volume are not summed. The totals survive growth only if fresh cells add
// nothing, T included, which is why the grids run in liquid mode.
std::vector<double> Totals(const CFluidCore& core)
{
    std::vector<double> totals(12, 0.0);
    for (int i = 0; i < int(core.CellCount()); ++i) {
        const Carried k = CarriedAt(core, i);
        for (int f = 0; f < 4; ++f)
            totals[size_t(f)] += k.values[f];
        totals[4] += k.values[6];
        for (int a = 0; a < 5; ++a)
            totals[size_t(5 + a)] += k.arrays[a];
    }
    return totals;
}

enum class Storage { Reallocated, Preallocated };

void MakeGrid(CFluidCore& core, Storage storage, const IntPoint& size)
{
    // Both settings come before the grid is laid, because they decide what fresh cells hold and
    // whether SetGridSize allocates the advection work array.
    core.params.liquidMode = 1;
    core.params.advectionType = 1;
    if (storage == Storage::Preallocated) {
        core.modeFlags.Set(ModeFlag::kPreallocation);
        LayGrid(core, size, kChannels, 4096);
        // Sized by the capacity and not by the present grid, because a resize in place may use any
        // of the 4096 cells. The zeros give the cells beyond the grid a defined content.
        core.advectionWork = static_cast<float*>(AlignedAlloc(sizeof(float) * 3 * 4096));
        std::fill_n(core.advectionWork, 3 * 4096, 0.0f);
    } else {
        core.SetGridSize(size.x, size.y, size.z, kChannels);
        // A fatal failure here leaves MakeGrid only; the calling test goes on.
        ASSERT_FALSE(core.Stopped());
    }
}

TEST(GridExpansion, GrowthKeepsEveryCellAndEveryTotal)
{
    const IntPoint size(4, 3, 5);
    // 2 + 4 + 1 = 7 along x, 1 + 3 + 0 = 4 along y and 0 + 5 + 3 = 8 along z, so 60 cells become
    // 224.
    const int counts[6] = {2, 1, 0, 1, 0, 3};
    for (Storage storage : {Storage::Reallocated, Storage::Preallocated}) {
        CFluidCore core(nullptr);
        MakeGrid(core, storage, size);
        Fill(core);
        std::vector<Carried> before;
        for (int i = 0; i < int(core.CellCount()); ++i)
            before.push_back(CarriedAt(core, i));
        const std::vector<double> totals = Totals(core);

        core.ExpandGrid(counts);
        ASSERT_FALSE(core.Stopped());
        const IntPoint grown(7, 4, 8);
        ASSERT_EQ(core.gridSize.x, grown.x);
        ASSERT_EQ(core.gridSize.y, grown.y);
        ASSERT_EQ(core.gridSize.z, grown.z);
        EXPECT_TRUE(core.runFlags.Test(RunFlag::kExpanded));
        EXPECT_EQ(std::memcmp(core.lastExpansion, counts, sizeof counts), 0);
        for (int i = 0; i < int(before.size()); ++i) {
            // Only the low-side counts move a cell; growth on the high sides adds cells behind it.
            // Old cell (0, 0, 0) goes to (2, 1, 0), which is index 7 + 2 = 9 in the grown grid.
            const IntPoint moved = CellFromIndex(i, size) + IntPoint(counts[0], counts[1], counts[2]);
            const Carried now = CarriedAt(core, moved.LinearIndex(grown));
            EXPECT_EQ(std::memcmp(&now, &before[size_t(i)], sizeof now), 0) << "old cell " << i;
        }
        const std::vector<double> after = Totals(core);
        for (size_t t = 0; t < totals.size(); ++t)
            EXPECT_DOUBLE_EQ(after[t], totals[t]) << "total " << t;

        // The old border cells toward a grown side now face fresh cells.
        const CELL& oldCorner = core.cells[IntPoint(2, 1, 0).LinearIndex(grown)];
        EXPECT_NE(oldCorner.neighbours & CELL::OpenBit(0), 0);
        EXPECT_EQ(oldCorner.neighbours & CELL::BorderBit(0), 0);
        // The low z side had a count of 0, so the old corner is still at the border there.
        EXPECT_NE(oldCorner.neighbours & CELL::BorderBit(2), 0);
        EXPECT_NE(core.cells[0].neighbours & CELL::BorderBit(0), 0);
    }
}

TEST(GridExpansion, ShrinkingDropsTheOuterLayerAndOpensTheNewBorder)
{
    for (Storage storage : {Storage::Reallocated, Storage::Preallocated}) {
        CFluidCore core(nullptr);
        const IntPoint size(6, 3, 3);
        MakeGrid(core, storage, size);
        Fill(core);
        // A solid layer at x = 0 has closed the faces of the cells at x = 1.
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 3; ++y)
                ASSERT_EQ(core.SetCellSolid(IntPoint(0, y, z), true, false), 1);
        // Taken after the solid layer is laid, so it is the state the resize receives. Removing
        // one layer at low x turns old x = 1 into new x = 0.
        const Carried kept = CarriedAt(core, IntPoint(1, 2, 1).LinearIndex(size));
        const int counts[6] = {-1, 0, 0, 0, 0, 0};
        core.ExpandGrid(counts);
        ASSERT_EQ(core.gridSize.x, 5);
        const CELL& border = core.cells[IntPoint(0, 2, 1).LinearIndex(core.gridSize)];
        // The solid neighbour is gone with its layer. The face it had closed must be open again,
        // and the cell must now be marked as border, or the new edge would still act as if the
        // solid stood beside it.
        EXPECT_FALSE(border.IsSolid());
        EXPECT_NE(border.neighbours & CELL::OpenBit(0), 0);
        EXPECT_NE(border.neighbours & CELL::BorderBit(0), 0);
        const Carried now = CarriedAt(core, IntPoint(0, 2, 1).LinearIndex(core.gridSize));
        EXPECT_EQ(std::memcmp(&now, &kept, sizeof now), 0);
    }
}

TEST(GridExpansion, TextureCoordinatesKeepPointingAtTheSamePlace)
{
    for (Storage storage : {Storage::Reallocated, Storage::Preallocated}) {
        CFluidCore core(nullptr);
        core.outputFlags.Set(OutputFlag::kResetTextureCoordinates);
        MakeGrid(core, storage, IntPoint(10, 2, 2));
        // The coordinates run from 0 to 1 across the old grid, and these two cells hold its ends.
        float* u = core.channels[CFluidCore::kStateSet][7];
        u[0] = 0.0f;
        u[9] = 1.0f;
        const int counts[6] = {5, 0, 0, 5, 0, 0};
        core.ExpandGrid(counts);
        ASSERT_EQ(core.gridSize.x, 20);
        // Fetched again because a reallocating resize replaces the array.
        u = core.channels[CFluidCore::kStateSet][7];
        // An old coordinate u becomes (u x 10 + 5) / 20, so 0 turns into 0.25 and 1 into 0.75. The
        // old cells 0 and 9 now lie at x = 5 and 14. The fresh cell at x = 2 gets 2 / 20 = 0.1.
        EXPECT_FLOAT_EQ(u[5], 0.25f);
        EXPECT_FLOAT_EQ(u[14], 0.75f);
        // Fresh cells get their own position.
        EXPECT_FLOAT_EQ(u[2], 0.1f);
    }
}

TEST(GridExpansion, ZeroCountsRebuildTheSameGridWithItsWalls)
{
    for (Storage storage : {Storage::Reallocated, Storage::Preallocated}) {
        CFluidCore core(nullptr);
        const IntPoint size(4, 4, 3);
        MakeGrid(core, storage, size);
        // The wall comes before Fill, so its cells carry pattern values too and the test can see
        // which of them the rebuild keeps.
        core.SetWall(2, 12);
        Fill(core);
        std::vector<Carried> before;
        for (int i = 0; i < int(core.CellCount()); ++i)
            before.push_back(CarriedAt(core, i));
        // All zeros is not a shortcut: the grid is still rebuilt and kExpanded is still set.
        const int zero[6] = {};
        core.ExpandGrid(zero);
        EXPECT_TRUE(core.runFlags.Test(RunFlag::kExpanded));
        EXPECT_EQ(core.params.wallMask, 1u << 2);
        for (int i = 0; i < int(before.size()); ++i) {
            const Carried now = CarriedAt(core, i);
            // Reopening the wall clears the volume and pressure of its cells.
            const int compared = CellFromIndex(i, size).z == 0 ? 5 : 7;
            // In the wall layer z = 0 the first five values are compared, which ends before volume
            // and pressure.
            EXPECT_EQ(std::memcmp(now.values, before[size_t(i)].values, sizeof(float) * size_t(compared)), 0)
                << "cell " << i;
            EXPECT_EQ(std::memcmp(now.arrays, before[size_t(i)].arrays, sizeof now.arrays), 0) << "cell " << i;
            const uint16_t marks = core.cells[i].solid & CELL::kSolidMarks;
            EXPECT_EQ(marks, CellFromIndex(i, size).z == 0 ? 1 : 0) << "cell " << i;
        }
    }
}

TEST(GridExpansion, WallsMoveToTheNewFace)
{
    CFluidCore core(nullptr);
    MakeGrid(core, Storage::Reallocated, IntPoint(4, 3, 3));
    core.SetWall(0, 12);
    const int counts[6] = {2, 0, 0, 0, 0, 0};
    core.ExpandGrid(counts);
    // The former wall layer has moved to x = 2 and must be open there, while the wall stands again
    // at the new x = 0. The cell at x = 1 must then be closed towards it.
    for (int x = 0; x < 6; ++x) {
        const CELL& c = core.cells[IntPoint(x, 1, 1).LinearIndex(core.gridSize)];
        EXPECT_EQ(c.solid & CELL::kSolidMarks, x == 0 ? 1 : 0) << "x " << x;
    }
    EXPECT_EQ(core.cells[IntPoint(1, 1, 1).LinearIndex(core.gridSize)].neighbours & CELL::OpenBit(0), 0);
}

TEST(GridExpansion, RefusedResizeChangesNothing)
{
    struct Case {
        const char* what;
        Storage storage;
        int counts[6];
    };
    // A layer holds 4 x 4 = 16 cells, so the capacity of 4096 allows 256 layers. The first case
    // asks for 4 + 253 = 257 layers, or 4112 cells. The second takes all four layers along x and
    // would leave none.
    const Case cases[] = {
        {"one cell beyond the capacity", Storage::Preallocated, {0, 0, 0, 0, 0, 4096 / 16 - 4 + 1}},
        {"an empty grid", Storage::Reallocated, {-4, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CFluidCore core(nullptr);
        MakeGrid(core, c.storage, IntPoint(4, 4, 4));
        Fill(core);
        const std::vector<double> totals = Totals(core);
        // Nonzero values that match neither set of counts, so that a refused resize which still
        // records its counts shows up.
        const int earlier[6] = {1, 2, 3, 4, 5, 6};
        std::memcpy(core.lastExpansion, earlier, sizeof earlier);
        core.ExpandGrid(c.counts);
        EXPECT_FALSE(core.Stopped()) << c.what;
        EXPECT_EQ(core.gridSize.x * core.gridSize.y * core.gridSize.z, 64) << c.what;
        EXPECT_FALSE(core.runFlags.Test(RunFlag::kExpanded)) << c.what;
        EXPECT_EQ(std::memcmp(core.lastExpansion, earlier, sizeof earlier), 0) << c.what;
        // Exact equality is right here: the same cells are summed in the same order, so untouched
        // data gives identical doubles.
        EXPECT_EQ(Totals(core), totals) << c.what;
    }
}

TEST(GridExpansion, ThePreallocatedResizeThatJustFitsIsMade)
{
    CFluidCore core(nullptr);
    MakeGrid(core, Storage::Preallocated, IntPoint(4, 4, 4));
    // The other side of the limit: 4 + 252 = 256 layers of 16 cells are exactly 4096, and a
    // capacity that is reached but not exceeded must be accepted.
    const int counts[6] = {0, 0, 0, 0, 0, 4096 / 16 - 4};
    core.ExpandGrid(counts);
    EXPECT_EQ(core.gridSize.z, 256);
    // The stride towards +z is in bytes and spans one layer of 4 x 4 cells, so growth along z
    // alone leaves it at 16 cells.
    EXPECT_EQ(core.neighbourStride[5], int(sizeof(CELL)) * 16);
}

}  // namespace

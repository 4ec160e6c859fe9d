/*
 * Checks how the fluid core sizes, fills and refuses its grid memory, and how the adaptive scan
 * turns the position of content into a resize request. The memory tests lay a grid through
 * SetGridSize and then compare the byte counts, log lines, capacity and first cell values with
 * figures worked out by hand. The adaptive tests place hot cells in a 16^3 grid and run
 * AdaptiveGridScan on a subclass that records the request, so the scan is judged apart from the
 * resize. Settings that steer an allocation, such as flags, limits and the memory probe, have to
 * be in place before SetGridSize.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "solver/FluidCore.h"
#include "solver/tests/SolverTestSupport.h"

namespace {

using namespace solver_test;

TEST(GridMemory, CellMemorySize)
{
    // A cell costs 44 bytes plus 8 for each bit set in the mask, whichever bits they are: 0x7A has
    // five bits, so 44 + 40 = 84, and 0x4406 has four, so 44 + 32 = 76.
    EXPECT_EQ(CellMemorySize(0), 44);
    EXPECT_EQ(CellMemorySize(0x7A), 84);
    EXPECT_EQ(CellMemorySize(0x4406), 76);
    EXPECT_EQ(CellMemorySize(0xFFFFFFFFu), 44 + 8 * 32);
}

// The core adds the bits of 0x7A to whatever mask the caller passes, so 0x404 is stored as 0x404 |
// 0x7A = 0x47E. A bare core with no grid yet already reports them.
TEST(GridMemory, ChannelMaskAlwaysHasTheCellChannels)
{
    CFluidCore core(nullptr);
    EXPECT_EQ(core.GetChannelMask(), 0x7Au);
    core.SetGridSize(2, 2, 2, 0x404);
    EXPECT_EQ(core.GetChannelMask(), 0x47Eu);
}

// 125000 cells: the logged megabytes are the bytes per cell / 8.
TEST(GridMemory, BytesPerCellFollowTheMaskAndTheWorkArrays)
{
    struct Case {
        const char* name;
        uint32_t mask;
        int advectionType;
        int liquidMode;
        const char* megabytes;
    };
    // The logged figure is in units of 1000000 bytes and is cut, not rounded: 88 bytes x 125000 =
    // 11.0 gives 11MB, 100 x 125000 = 12.5 gives 12MB, and 44 x 125000 = 5.5 gives 5MB. The last
    // row also shows that the channels the core adds to the mask by itself are not part of the
    // figure.
    const Case cases[] = {
        {"channels 1, 2, 10 and the wavelet: 44 + 8 x 4 + 12", 0x4406, 0, 0, "memory usage 11MB"},
        {"with the advection's scratch: + 16 + 4 x 4", 0x4406, 3, 0, "memory usage 15MB"},
        {"with the advection work array: + 12", 0x4406, 1, 0, "memory usage 12MB"},
        {"with the liquid work array: + 12", 0x4406, 0, 1, "memory usage 12MB"},
        {"no channels: the cell record alone", 0, 0, 0, "memory usage 5MB"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        CFluidCore core(nullptr);
        // The work arrays depend on these settings when the grid is laid, so they have to be set
        // before SetGridSize.
        core.params.advectionType = c.advectionType;
        core.params.liquidMode = c.liquidMode;
        core.SetGridSize(50, 50, 50, c.mask);
        EXPECT_TRUE(log.Contains(std::string("Grid set to 50 50 50, cells 125000, ") + c.megabytes)) << c.name;
    }
}

// GetMemoryUsage is not the logged estimate: for the same mask 0x4406 it gives 44 + 3 x 2 x 4 = 68
// bytes per cell, while the log line works from 88. Do not expect the two to agree.
TEST(GridMemory, MemoryUsageCountsEveryArray)
{
    CFluidCore core(nullptr);
    core.SetGridSize(10, 10, 10, 0x4406);
    // The cell records and channels 1, 2 and 10 in both sets.
    EXPECT_EQ(core.GetMemoryUsage(), 1000 * (44 + 3 * 2 * 4));
    // The setting alone allocates nothing; AllocateChannels brings the arrays in line with it on
    // the existing grid. That adds three floats per cell, so the total goes from 68000 to 80000
    // bytes.
    core.params.advectionType = 1;
    core.AllocateChannels();
    EXPECT_EQ(core.GetMemoryUsage(), 1000 * (44 + 3 * 2 * 4 + 12));
}

TEST(GridMemory, AGridAboveIntMaxCellsIsRefused)
{
    LogCapture log;
    CFluidCore core(nullptr);
    core.SetGridSize(4, 4, 4, 0x4);
    // 2000 x 2000 x 1000 is 4000000000 cells, above the INT_MAX of 2147483647. The refusal has to
    // come before the old grid is released, which is why a small grid is laid first: its 64 cells
    // must still be there afterwards.
    core.SetGridSize(2000, 2000, 1000, 0x4);
    EXPECT_TRUE(core.Stopped());
    EXPECT_TRUE(log.Contains("Cell count went above INT_MAX! Probably this is an adaptive grid super-expansion.\n"));
    // The grid it had stays whole.
    EXPECT_EQ(core.CellCount(), 64);
    EXPECT_NE(core.cells, nullptr);
}

// The sanitizers' allocators end the process on an allocation they cannot
// serve, so only a plain build sees the refusal.
TEST(GridMemory, AGridTooLargeForTheMemorySaysHowMuchItNeeds)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer allocators abort on a failed allocation";
#endif
    LogCapture log;
    CFluidCore core(nullptr);
    // 1200^3 = 1728000000 cells still fits below INT_MAX, so the request passes the cell count
    // check and fails at the allocation itself. Unlike the refusal by cell count, this one leaves
    // the core without cells.
    core.SetGridSize(1200, 1200, 1200, 0x4);  // 76 GB of cell records
    EXPECT_TRUE(core.Stopped());
    EXPECT_EQ(core.cells, nullptr);
    // At least the cell records themselves.
    const std::string text = log.Text();
    const std::string head = "Allocation error! Terminating... not enough memory: the grid of 1200 x 1200 x 1200 "
                             "cells needs ";
    const size_t at = text.find(head);
    // Has to be fatal: the number is read from the text right after the found head, and without a
    // match the position below would be meaningless.
    ASSERT_NE(at, std::string::npos) << text;
    // The multiplications bind tighter than the shift, so the whole byte count is divided by 2^20.
    // With 44-byte cells that is 76032000000 >> 20 = 72509. The message may name more, because it
    // can include the channels, but never less.
    const long long cellRecordsMB = int64_t(1200) * 1200 * 1200 * int64_t(sizeof(CFluidCore::CELL)) >> 20;
    EXPECT_GE(std::stoll(text.substr(at + head.size())), cellRecordsMB) << text;
    EXPECT_TRUE(log.Contains(" MB are available\n")) << log.Text();
}

// Stands in for the system's memory query through the core's memoryStatus hook: 40 MB in total, 10
// MB of them available. Fixed figures make capacities and limit checks come out the same on every
// machine. Either output pointer may be null.
uint64_t TenMegabytes(void*, uint64_t* total, uint64_t* available)
{
    const uint64_t bytes = 10u << 20;
    if (total != nullptr)
        *total = 4 * bytes;
    if (available != nullptr)
        *available = bytes;
    return bytes;
}

// Preallocation touches every cell it reserves, so it keeps a fifth of the
// available memory for the system, whatever the limit setting asks for.
TEST(GridMemory, PreallocationStaysWithinFourFifthsOfTheAvailableMemory)
{
    // The division by 100 comes first and drops a remainder, so the order of the operations is
    // part of the expected value: 10485760 / 100 = 104857, x 80 = 8388560, / 44 = 190649 cells.
    // Mask 0 keeps the cost at the bare 44 bytes.
    const int64_t budgetCells = int64_t(10u << 20) / 100 * 80 / 44;
    struct Case {
        const char* name;
        int limitMode;
        int limit;
        int64_t capacity;
    };
    // The capacity is the smaller of what the limit asks for and the four-fifths budget, but at
    // least the grid itself. Mode 1 reads the limit as a percentage of the available memory, so 50
    // gives 104857 x 50 / 44 = 119155 cells. Mode 2 reads it in millions of cells, so 1 is cut to
    // the budget and 0 still leaves the 10 x 10 x 10 = 1000 cells.
    const Case cases[] = {
        {"no limit", 0, 0, budgetCells},
        {"half the free memory", 1, 50, int64_t(10u << 20) / 100 * 50 / 44},
        {"one million cells asked, fewer affordable", 2, 1, budgetCells},
        {"the grid itself is never cut", 2, 0, 1000},
    };
    for (const Case& c : cases) {
        ClockOnlyHost host;
        CFluidCore core(&host);
        core.memoryStatus = &TenMegabytes;
        core.modeFlags.Set(ModeFlag::kPreallocation);
        core.params.limitMode = c.limitMode;
        core.params.limit = c.limit;
        core.SetGridSize(10, 10, 10, 0);
        EXPECT_EQ(core.capacity, c.capacity) << c.name;
        EXPECT_FALSE(core.Stopped()) << c.name;
        // The last reserved cell lies far outside the grid, yet it must already hold the fresh
        // state: T of 1 and all sides open, with no border bit. When the capacity equals the grid
        // there is no spare cell to look at.
        if (core.capacity > 1000) {
            const CFluidCore::CELL& spare = core.cells[core.capacity - 1];
            EXPECT_EQ(spare.T, 1.0f) << c.name;
            EXPECT_EQ(spare.neighbours, CFluidCore::CELL::kOpenBits) << c.name;
        }
    }
}

TEST(GridMemory, AFreshCell)
{
    CFluidCore core(nullptr);
    // The texture coordinates are written while the cells are set up, so the flag has to be set
    // before SetGridSize.
    core.outputFlags.Set(OutputFlag::kResetTextureCoordinates);
    core.SetGridSize(4, 5, 3, 0x784);
    // The index is z * 20 + y * 4 + x = 20 + 8 + 3 = 31, and the expected values below derive from
    // it. The volume is a tiny offset that repeats every 16 cells: 31 % 16 = 15, so (15 - 7.5) x
    // 1e-18. The coordinates are the position over the size of each axis: 3/4, 2/5 and 1/3.
    const CFluidCore::CELL& cell = core.cells[4 * 5 + 2 * 4 + 3];  // (3, 2, 1)
    EXPECT_EQ(cell.T, 1.0f);
    EXPECT_EQ(cell.volume, (float(31 % 16) - 7.5f) * 1e-18f);
    // The last x, but no other border; marking the border changed its
    // neighbourhood.
    EXPECT_EQ(cell.neighbours, CFluidCore::CELL::kOpenBits | CFluidCore::CELL::BorderBit(3));
    EXPECT_EQ(cell.solid, 0);
    // The cell at (1, 2, 1) touches no border, so nothing changed its neighbourhood and it keeps
    // the mark that the border cell has lost.
    EXPECT_EQ(core.cells[4 * 5 + 2 * 4 + 1].solid, CFluidCore::CELL::kNeighbourhoodUnchanged);
    EXPECT_EQ(core.channels[0][7][31], 3.0f / 4);
    EXPECT_EQ(core.channels[0][8][31], 2.0f / 5);
    EXPECT_EQ(core.channels[0][9][31], 1.0f / 3);
    EXPECT_EQ(core.channels[0][2][31], 0.0f);
}

// Colour switched on during a run meets no cell set-up: it starts cleared,
// never holding what the memory held before.
TEST(GridMemory, ColourSwitchedOnDuringARunStartsCleared)
{
    CFluidCore core(nullptr);
    core.outputFlags.Set(OutputFlag::kResetTextureCoordinates);
    core.SetGridSize(4, 5, 3, 0x4);
    // Adds channels 7, 8 and 9 to a grid that already exists. Even with the reset flag set they
    // hold zeros and not positions, because only the set-up of a cell writes those.
    core.SetChannelMask(0x384);
    for (int channel : {7, 8, 9}) {
        ASSERT_NE(core.channels[0][channel], nullptr) << channel;
        for (int i = 0; i < int(core.CellCount()); ++i)
            ASSERT_EQ(core.channels[0][channel][i], 0.0f) << channel << " cell " << i;
    }
}

// A new grid carries the walls its mask records; a reallocation keeps them.
TEST(GridMemory, TheWallMaskSurvivesANewGrid)
{
    CFluidCore core(nullptr);
    // Set before there is any grid, so the wall can only come from the recorded mask. Side 2 is
    // the low z side, bit 1 << 2 = 4.
    core.SetWall(2, 12);
    core.SetGridSize(3, 3, 3, 0);
    core.SetGridSize(4, 3, 3, 0);
    // The layer z = 0 holds 4 x 3 = 12 of the 36 cells, and these come first in memory.
    for (int c = 0; c < 36; ++c)
        EXPECT_EQ(core.cells[c].solid & CFluidCore::CELL::kSolidMarks, c < 12 ? 1 : 0) << c;
    EXPECT_EQ(core.params.wallMask, 4u);
}

// --- Adaptive grid ---

// Records the resizes instead of making them.
class ResizeRecorder : public CFluidCore {
public:
    ResizeRecorder() : CFluidCore(nullptr) {}

    // Copies the six counts, in the order -x, -y, -z, +x, +y, +z, and leaves the grid as it is.
    // One entry is one call, so a test can tell no request from a request of zeros.
    void ExpandGrid(const int counts[6]) override { resizes.emplace_back(counts, counts + 6); }

    std::vector<std::vector<int>> resizes;
};

struct ScanCase {
    const char* name;
    std::vector<IntPoint> content;
    std::vector<int> deltas;  // empty: no resize
    // The running sum of resizes per side since the base size: offsetsBefore plus deltas. The scan
    // has to update it even though the recorder resizes nothing.
    std::vector<int> offsetsAfter;
    std::vector<int> offsetsBefore = {0, 0, 0, 0, 0, 0};
    void (*setup)(CFluidCore&) = nullptr;
};

// On a 16^3 grid with margin 0: content at x = 0 is 5 cells short of the
// margin on -x; a low end of 5 to 10 is left alone; beyond, the side shrinks
// to 5 cells before it. On +x the same band lies 5 to 10 cells from the end.
TEST(AdaptiveGrid, GrowthAndShrink)
{
    // A side changes by 5 + margin minus the distance of the content from that end, where the
    // distance is x on the low side and 16 - x on the high side. Content at 0 and 14 gives 5 - 0 =
    // 5 and 5 - 2 = 3; content at 0 alone leaves 16 free cells on +x, hence 5 - 16 = -11. With a
    // margin of 2, content at 4 and 10 gives 7 - 4 = 3 and 7 - 6 = 1.
    const ScanCase cases[] = {
        {"content in the middle", {{8, 8, 8}}, {}, {0, 0, 0, 0, 0, 0}},
        {"content at both ends of x", {{0, 8, 8}, {14, 8, 8}}, {5, 0, 0, 3, 0, 0}, {5, 0, 0, 3, 0, 0}},
        {"content at x = 0 only", {{0, 8, 8}}, {5, 0, 0, -11, 0, 0}, {5, 0, 0, -11, 0, 0}},
        {"low end within the band", {{6, 8, 8}, {10, 8, 8}}, {}, {0, 0, 0, 0, 0, 0}},
        {"low end at 12 shrinks by 7", {{12, 8, 8}, {14, 8, 8}}, {-7, 0, 0, 3, 0, 0}, {-7, 0, 0, 3, 0, 0}},
        {"not below the starting size",
         {{12, 8, 8}, {14, 8, 8}},
         {0, 0, 0, 3, 0, 0},
         {0, 0, 0, 3, 0, 0},
         {0, 0, 0, 0, 0, 0},
         [](CFluidCore& c) { c.featureFlags.Set(FeatureFlag::kNoShrinkBelowStart); }},
        {"a walled side stays",
         {{0, 8, 8}, {14, 8, 8}},
         {0, 0, 0, 3, 0, 0},
         {0, 0, 0, 3, 0, 0},
         {0, 0, 0, 0, 0, 0},
         [](CFluidCore& c) { c.SetWall(0, 12); }},
        {"a wrapped axis stays",
         {{0, 8, 8}, {14, 8, 8}},
         {},
         {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0},
         [](CFluidCore& c) { c.params.wrapMask = 0x9; }},
        {"the expansion limit caps a side",
         {{0, 8, 8}, {14, 8, 8}},
         {2, 0, 0, 3, 0, 0},
         {3, 0, 0, 3, 0, 0},
         {1, 0, 0, 0, 0, 0},
         [](CFluidCore& c) { c.params.expansionLimits[0] = 3; }},
        {"the margin widens the band", {{4, 8, 8}, {10, 8, 8}}, {3, 0, 0, 1, 0, 0}, {3, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0},
         [](CFluidCore& c) { c.params.adaptiveMargin = 2; }},
        {"no content: back to the base size", {}, {-3, 0, 0, 2, -1, 0}, {0, 0, 0, 0, 0, 0}, {3, 0, 0, -2, 1, 0}},
        {"no content at the base size", {}, {}, {0, 0, 0, 0, 0, 0}},
        {"cold gas below a threshold under 300 K",
         {{0, 8, 8}, {14, 8, 8}},
         {5, 0, 0, 3, 0, 0},
         {5, 0, 0, 3, 0, 0},
         {0, 0, 0, 0, 0, 0},
         [](CFluidCore& c) {
             // Temperatures are stored in units of 300 K, so 0.5 is 150 K. With a threshold under
             // 300 K the test turns round: cells colder than it are the content, and the rest at
             // 300 K must not count.
             c.params.adaptiveThreshold = 200.0f;
             // The content at 150 K, the rest at 300 K.
             for (int i = 0; i < int(c.CellCount()); ++i)
                 c.cells[i].T = c.cells[i].T == 3.0f ? 0.5f : 1.0f;
         }},
        {"content carried by the flow",
         {{8, 8, 8}},
         {0, 0, 0, 1, 0, 0},
         {0, 0, 0, 1, 0, 0},
         {0, 0, 0, 0, 0, 0},
         [](CFluidCore& c) {
             // Four cells towards +x in the next two steps.
             c.dt = 0.1f;
             // The reach is 20 x 0.1 x 2 = 4 cells, so the content at 8 counts up to 12 on the
             // high side. That leaves 16 - 12 = 4 cells, one short of 5. The low end stays at 8,
             // inside its band.
             for (int i = 0; i < int(c.CellCount()); ++i)
                 c.cells[i].vx = 20.0f;
         }},
    };
    for (const ScanCase& sc : cases) {
        ResizeRecorder core;
        core.SetGridSize(16, 16, 16, 0);
        for (const IntPoint& p : sc.content)
            core.cells[p.LinearIndex(core.gridSize)].T = 3.0f;  // 900 K
        for (int side = 0; side < 6; ++side)
            core.expansionOffsets[side] = sc.offsetsBefore[size_t(side)];
        // Runs after the content and offsets are in place, because a setup may rewrite cells by
        // their temperature, as the cold gas case does.
        if (sc.setup != nullptr)
            sc.setup(core);
        core.AdaptiveGridScan(-1);
        // An empty deltas means that ExpandGrid is not called at all, so the expected list is
        // empty and not a list holding six zeros.
        const std::vector<std::vector<int>> expected =
            sc.deltas.empty() ? std::vector<std::vector<int>>{} : std::vector<std::vector<int>>{sc.deltas};
        EXPECT_EQ(core.resizes, expected) << sc.name;
        EXPECT_EQ(std::vector<int>(core.expansionOffsets, core.expansionOffsets + 6), sc.offsetsAfter) << sc.name;
    }
}

TEST(AdaptiveGrid, ATooLargeGridIsRefusedWithALogLine)
{
    LogCapture log;
    ResizeRecorder core;
    core.SetGridSize(16, 16, 16, 0);
    core.cells[8 * 256 + 8 * 16 + 8].T = 3.0f;
    // Content at 8 then wants 1000005 - 8 = 999997 more cells on each of the six sides, so an axis
    // becomes 16 + 2 x 999997 = 2000010. Its cube is the number in the log line, which fits in 64
    // bits but is far above INT_MAX. Only this resize is dropped; the core keeps running.
    core.params.adaptiveMargin = 1000000;
    core.AdaptiveGridScan(-1);
    EXPECT_TRUE(core.resizes.empty());
    EXPECT_FALSE(core.Stopped());
    EXPECT_TRUE(log.Contains("Grid super-expansion! 8000120000600001000 cells requested. Will not expand this frame.\n"))
        << log.Text();
}

TEST(AdaptiveGrid, LimitsRefuseGrowth)
{
    struct Case {
        const char* name;
        int limitMode, limit;
        bool preallocation;
        const char* line;
    };
    // The grid would grow to 24 x 16 x 16 = 6144 cells; 10 of 40 MB are free.
    const Case cases[] = {
        {"less memory free than the limit keeps", 1, 50, false, "mem limit hit!\n"},
        {"too many cells", 2, 0, false, "cells limit hit!\n"},
        {"beyond the preallocation", 0, 0, true, "preallocation limit reached! 6144 requested, 4096 available\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ResizeRecorder core;
        core.memoryStatus = &TenMegabytes;
        core.params.limitMode = c.limitMode;
        core.params.limit = c.limit;
        core.SetGridSize(16, 16, 16, 0);
        // Switched on only after the grid is laid, so the capacity is exactly the 4096 cells of
        // the grid. Set earlier, it would have reserved spare cells and the growth could fit.
        core.modeFlags.Assign(ModeFlag::kPreallocation, c.preallocation);
        // The two hot cells lie at x = 0 and x = 14, which asks for 5 + 3 more cells along x.
        core.cells[8 * 256 + 8 * 16].T = 3.0f;
        core.cells[8 * 256 + 8 * 16 + 14].T = 3.0f;
        core.AdaptiveGridScan(-1);
        EXPECT_TRUE(core.resizes.empty()) << c.name;
        EXPECT_TRUE(log.Contains(c.line)) << c.name << "\n" << log.Text();
    }
}

}  // namespace

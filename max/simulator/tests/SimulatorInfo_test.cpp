/*
 * Checks the texts and figures that describe a simulation: memory need, time left, log notice,
 * cache content and cell counts, plus the error type that scripts catch. Apart from the cell
 * counts, the cases call plain functions or small local objects and need no scene. The cell counts
 * are read from a live simulator's parameter block, so that case runs on the shared fixture. The
 * log path is state that outlives a call, so its case takes the text first and resets the path
 * before checking.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/Log.h"
#include "foundation/cache/GridChannel.h"
#include "max/simulator/panels/SimulatorInfo.h"
#include "max/simulator/scripts/ErrMsg.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "solver/FluidCore.h"

namespace {

TEST(RequiredMemoryText, CountsTheBytesOfLargeGridsWithoutOverflow)
{
    // The default fire's channels: 44 bytes plus 8 per channel.
    const int bytes = CellMemorySize(0x3);
    // Mask 0x3 has two channel bits set, so 44 + 2 * 8 = 60.
    EXPECT_EQ(bytes, 60);
    // 60 bytes times 4,000,000,000 cells is 240,000,000,000 bytes, far past 32 bits; a megabyte is
    // 1,000,000 bytes here. Passing true doubles the figure.
    EXPECT_EQ(RequiredMemoryText(bytes, 2000LL * 2000 * 1000, false), "240000.0 MB");
    EXPECT_EQ(RequiredMemoryText(bytes, 2000LL * 2000 * 1000, true), "480000.0 MB");
    EXPECT_EQ(RequiredMemoryText(bytes, 100, false), "0.0 MB");
}

TEST(RunProgress, TheTimeLeftNeedsARateAndAnEmptySpanIsDone)
{
    // A fraction of 0 gives no rate to extrapolate from, so a dash replaces the time. A NaN
    // elapsed time ends the same way.
    EXPECT_EQ(RunProgress::TimeLeftText(RunProgress::Fraction(0, 0, 4800), 3.0), "-") << "the first step";
    EXPECT_EQ(RunProgress::TimeLeftText(0.5, std::nan("")), "-");
    const double half = RunProgress::Fraction(2400, 0, 4800);
    EXPECT_DOUBLE_EQ(half, 0.5);
    // Time left is elapsed * (1 - fraction) / fraction: 125 * 0.5 / 0.5 = 125 seconds.
    EXPECT_EQ(RunProgress::TimeLeftText(half, 125.0), "2m 5s");
    EXPECT_EQ(RunProgress::TotalPercent(half), 50);

    // A restore at the last frame: nothing left to do.
    const double restored = RunProgress::Fraction(4800, 4800, 4800);
    // Start and end are equal, so the plain ratio would be 0 / 0; it has to come out as 1.
    EXPECT_DOUBLE_EQ(restored, 1.0);
    EXPECT_EQ(RunProgress::TotalPercent(restored), 100);
    EXPECT_EQ(RunProgress::TimeLeftText(restored, 10.0), "0.0s");
    EXPECT_EQ(RunProgress::TotalPercent(RunProgress::Fraction(-160, 0, 4800)), 0) << "before the start";
}

TEST(RunProgress, TheFrameBarRunsFromItsFrameToTheNext)
{
    EXPECT_EQ(RunProgress::FramePercent(0, 0, 0, 160), 0) << "the range start";
    // A time exactly on a frame past the range start shows that frame's bar as full, not as empty.
    EXPECT_EQ(RunProgress::FramePercent(320, 320, 0, 160), 100);
    // (360 - 320) / 160 is a quarter. A step of 0 must not divide and gives 100, and 680 / 160 is
    // held at 100.
    EXPECT_EQ(RunProgress::FramePercent(360, 320, 0, 160), 25);
    EXPECT_EQ(RunProgress::FramePercent(360, 320, 0, 0), 100);
    EXPECT_EQ(RunProgress::FramePercent(1000, 320, 0, 160), 100);
}

TEST(LogNoticeText, NamesTheFileTheLogIsWrittenTo)
{
    const std::string path = (std::filesystem::temp_directory_path() / "Kindralis" / "kindral_maxver17.log").string();
    SetLogFilePath(path);
    const std::string text = LogNoticeText();
    SetLogFilePath("");
    EXPECT_EQ(text, std::string("The log file contains potentially important information,\nplease send it to ") +
                        kSupportAddress + ".\nThe log file is placed in " + path);
    EXPECT_EQ(LogNoticeText().find("placed in"), std::string::npos) << "no file, no path";
}

TEST(ErrMsg, CarriesItsMessageToTheListenerAndThroughCopies)
{
    ErrMsg error("Not a Kindral object");
    ErrMsg copy(error);
    EXPECT_STREQ(copy.what(), "Not a Kindral object");
    std::wstring out;
    // The listener's form ends in a newline, which what() does not have.
    copy.sprin1(out);
    EXPECT_EQ(out, L"Not a Kindral object\n");
    try {
        throw ErrMsg("Not a Kindral object");
    } catch (const ScriptException& caught) {
        EXPECT_STREQ(caught.what(), "Not a Kindral object");
    }
}

TEST(CacheContentText, ListsChannelsGroupsAndTheRestorePoint)
{
    IFluidCore::VisualData frame;
    EXPECT_EQ(CacheContentText(frame), "");
    frame.resumable = 1;
    IFluidCore::VisualData::PGroup& group = *frame.particleGroups.AddItem();
    group.frame = &frame;
    group.name = "Foam";
    group.count = 1234567;
    // Thousands are parted by spaces, lines end in CR LF, and the restore line follows the groups.
    EXPECT_EQ(CacheContentText(frame), "Foam  1 234 567\r\n* Can Restore From Here\r\n");
}

using SimulatorCellsTest = SimulatorFixture;

TEST_F(SimulatorCellsTest, CellCountsMultiplyIn64BitsAndGrowByTheExpansionLimits)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    IParamBlock2& sim = *simulator->SimPB();
    sim.SetValue(simpb::xc, 0, 10000);
    sim.SetValue(simpb::yc, 0, 10000);
    sim.SetValue(simpb::zc, 0, 20000);
    const int64_t nx = simulator->GetGridCellCount(0, 0), ny = simulator->GetGridCellCount(1, 0);
    const int64_t nz = simulator->GetGridCellCount(2, 0);
    // The 20000 asked for along z reads back as about 10000, so the totals are compared with the
    // counts read back, not with the values set.
    EXPECT_GE(nz, 9999);
    EXPECT_LE(nz, 10000);
    EXPECT_EQ(simulator->GetGridCellTotal(0), nx * ny * nz);
    EXPECT_GT(simulator->GetGridCellTotal(0), int64_t(INT32_MAX));
    sim.SetValue(simpb::zc, 0, -5);
    EXPECT_EQ(simulator->GetGridCellTotal(0), nx * ny) << "a count below 1 is 1";

    sim.SetValue(simpb::adaptive, 0, 0);
    EXPECT_FALSE(simulator->GetMaxAdaptiveCells(0).has_value());
    sim.SetValue(simpb::xc, 0, 10);
    sim.SetValue(simpb::yc, 0, 20);
    sim.SetValue(simpb::zc, 0, 30);
    sim.SetValue(simpb::adaptive, 0, 1);
    sim.SetValue(simpb::maxexp, 0, 1);
    sim.SetValue(simpb::expxneg, 0, 5);
    sim.SetValue(simpb::expypos, 0, 7);
    sim.SetValue(simpb::expzpos, 0, 3);
    // Each axis grows by the limit set on one side: 15 * 27 * 33 = 13365 cells.
    const int64_t want = int64_t(10 + 5) * (20 + 7) * (30 + 3);
    ASSERT_TRUE(simulator->GetMaxAdaptiveCells(0).has_value());
    EXPECT_EQ(*simulator->GetMaxAdaptiveCells(0), want);
}

}  // namespace

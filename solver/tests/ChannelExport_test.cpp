/*
 * Checks the export of whole channels from the solver's grid into plain float arrays. The fixture
 * gives the state and the frame copy different values, so each test can tell which one was read
 * and whether it was divided by the cell's weight. The export of a whole channel is first compared
 * with single cell reads, then serves as the reference for the copies in parts and for the copies
 * of several record channels at once. Destinations start at -123, which shows cells that were not
 * written.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/AlignedAlloc.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;

constexpr uint32_t kArrays = (1u << 2) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10);

// Where the export reads and whether it divides, as the solver's settings
// choose them.
struct SourceMode {
    const char* name;
    bool frameIsState;
    int advectionType;
    int liquidMode;
};
// Advection type 2 on the frame copy divides by the weight in volume; in liquid mode that is
// decided cell by cell, so both kinds of cell are needed to cover the last entry.
const SourceMode kSourceModes[] = {{"state", true, 0, 0},
                                   {"frame copy", false, 0, 0},
                                   {"weighted frame copy", false, 2, 0},
                                   {"weighted liquid", false, 2, 1}};

class ChannelExport : public ::testing::Test {
protected:
    ChannelExport()
    {
        LayGrid(core, IntPoint(3, 4, 2), kArrays);
        for (int i = 0; i < Cells(); ++i) {
            CELL& c = core.cells[i];
            c.vx = Pattern(i, 1);
            c.vy = -Pattern(i, 2);
            c.vz = Pattern(i, 3);
            c.T = Pattern(i, 4);
            // The frame copy is twice the state, so a read from the wrong one is off by a factor
            // of 2 instead of passing unnoticed.
            c.frameVx = 2.0f * c.vx;
            c.frameVy = 2.0f * c.vy;
            c.frameVz = 2.0f * c.vz;
            c.frameT = 2.0f * c.T;
            // Weights run 0.5, 1.5, 2.5 and repeat. None is 0, which could not be divided by, and
            // none is 1, which would hide a missing division.
            c.volume = 0.5f + float(i % 3);
            c.pressure = Pattern(i, 5);
            for (int ch : {2, 7, 8, 9, 10}) {
                core.channels[CFluidCore::kStateSet][ch][i] = Pattern(i, ch);
                core.channels[CFluidCore::kFrameSet][ch][i] = Pattern(i, ch + 20);
            }
        }
    }

    int Cells() const { return int(core.CellCount()); }

    void Use(const SourceMode& mode)
    {
        // Sets all three settings each time, so one test can go through the modes in any order on
        // the same core.
        core.stepFlags.Assign(StepFlag::kFrameIsState, mode.frameIsState);
        core.params.advectionType = mode.advectionType;
        core.params.liquidMode = mode.liquidMode;
    }

    std::vector<float> Export(int channel, bool* ok = nullptr)
    {
        // A refused export hands back the untouched -123 values, so callers that expect a refusal
        // can check the destination as well as ok.
        std::vector<float> out(size_t(Cells()), -123.0f);
        const bool written = core.GetChannel(out.data(), channel);
        if (ok != nullptr)
            *ok = written;
        return out;
    }

    CFluidCore core{nullptr};
};

TEST_F(ChannelExport, StateExportMatchesCellValues)
{
    core.stepFlags.Set(StepFlag::kFrameIsState);
    for (int channel = 1; channel <= 10; ++channel) {
        bool ok = false;
        const std::vector<float> out = Export(channel, &ok);
        ASSERT_TRUE(ok) << "channel " << channel;
        for (int i = 0; i < Cells(); ++i) {
            float value = 0.0f;
            core.GetCellValue(i, channel, &value);
            ASSERT_EQ(out[size_t(i)], value) << "channel " << channel << ", cell " << i;
        }
    }
    // The solver remembers the channel exported last, here the end of the loop.
    EXPECT_EQ(core.exportChannel, 10);
}

TEST_F(ChannelExport, FrameCopyIsReadUnlessTheFrameIsTheStateOrOnlyParticlesRun)
{
    core.cells[0].frameT = 1.0f;
    EXPECT_EQ(Export(1)[0], 300.0f);
    EXPECT_EQ(Export(8)[5], core.channels[CFluidCore::kFrameSet][8][5]);
    EXPECT_EQ(Export(4)[5], core.cells[5].frameVx);
    // This flag alone sends the reads back to the state; kFrameIsState is not touched.
    core.outputFlags.Set(OutputFlag::kParticlesOnlyNoGridStages);
    EXPECT_EQ(Export(4)[5], core.cells[5].vx);
    EXPECT_EQ(Export(10)[5], core.channels[CFluidCore::kStateSet][10][5]);
}

TEST_F(ChannelExport, ForwardTransferFrameCopyIsDividedByItsWeight)
{
    core.params.advectionType = 2;
    const CELL& c = core.cells[4];
    EXPECT_FLOAT_EQ(Export(5)[4], c.frameVy / c.volume);
    EXPECT_FLOAT_EQ(Export(1)[4], c.frameT * 300.0f / c.volume);
    EXPECT_FLOAT_EQ(Export(2)[4], core.channels[CFluidCore::kFrameSet][2][4] / c.volume);
    // Pressure is no transferred quantity and stays undivided even with weights in use.
    EXPECT_EQ(Export(13)[4], c.pressure);

    // In liquid mode only cells whose splatted liquid is a fraction.
    core.params.liquidMode = 1;
    // Both cells have weight 1.5. Cell 7 carries kLiquidCell and gives 1.6 / 1.5, about 1.067;
    // cell 4 does not and keeps 1.6. Neither gets the factor of 300.
    core.cells[4].frameT = 1.6f;
    core.cells[7].frameT = 1.6f;
    core.cells[7].neighbours |= CELL::kLiquidCell;
    const std::vector<float> liquid = Export(1);
    EXPECT_EQ(liquid[4], 1.6f);
    EXPECT_FLOAT_EQ(liquid[7], 1.6f / core.cells[7].volume);
}

TEST_F(ChannelExport, LiquidFractionAboveOneIsExportedAsStored)
{
    core.params.liquidMode = 1;
    // An overfull cell must not be clamped to 1 on its way out.
    core.cells[2].frameT = 1.25f;
    EXPECT_EQ(Export(1)[2], 1.25f);
}

TEST_F(ChannelExport, ChannelsWithoutDataAreRefusedAndLeaveTheDestination)
{
    // Id 100 works for single cells but has no export. Channel 14 is refused only as long as its
    // wavelet array is missing; a later test supplies one.
    for (int channel : {0, 11, 12, 14, 15, 16, -1, 100}) {
        bool ok = true;
        const std::vector<float> out = Export(channel, &ok);
        EXPECT_FALSE(ok) << "channel " << channel;
        for (float v : out)
            ASSERT_EQ(v, -123.0f) << "channel " << channel;
    }
    AlignedFree(core.channels[CFluidCore::kFrameSet][2]);
    // The null pointer marks the array as missing. The state still has its own array for channel
    // 2, which must not stand in for the frame's.
    core.channels[CFluidCore::kFrameSet][2] = nullptr;
    bool ok = true;
    Export(2, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(ChannelExport, PressureAndWaveletAreCopiedBitForBit)
{
    // A NaN is not equal to itself, so the test compares bits. Its low bits would also reveal a
    // copy that went through arithmetic.
    const uint32_t quietNaN = 0x7fc01234u;
    std::memcpy(&core.cells[3].pressure, &quietNaN, sizeof quietNaN);
    const std::vector<float> out = Export(13);
    uint32_t bits = 0;
    std::memcpy(&bits, &out[3], sizeof bits);
    EXPECT_EQ(bits, quietNaN);

    core.wavelet[0] = static_cast<float*>(AlignedAlloc(sizeof(float) * size_t(Cells())));
    for (int i = 0; i < Cells(); ++i)
        core.wavelet[0][i] = Pattern(i, 9);
    bool ok = false;
    const std::vector<float> band = Export(14, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::memcmp(band.data(), core.wavelet[0], band.size() * sizeof(float)), 0);
}

// The frame fill copies a channel in parts on several threads: the parts
// must put together what the whole export gives, in every source mode.
TEST_F(ChannelExport, PartsCopyWhatTheWholeExportCopies)
{
    core.cells[7].neighbours |= CELL::kLiquidCell;
    for (const SourceMode& mode : kSourceModes) {
        Use(mode);
        // The refused channels are included: there the parts must be refused too, and both buffers
        // stay at -123.
        for (int channel = 0; channel <= 15; ++channel) {
            SCOPED_TRACE(::testing::Message() << mode.name << ", channel " << channel);
            bool whole = false;
            const std::vector<float> expected = Export(channel, &whole);
            std::vector<float> parts(size_t(Cells()), -123.0f);
            EXPECT_EQ(core.GetChannelCells(parts.data(), channel, 0, 0), whole) << "a count of 0 asks only";
            // With 24 cells in rows of 3, the cuts at 5 and 17 fall inside a row, so a part may
            // not rely on starting at a row's first cell.
            for (auto [first, count] : {std::pair{0, 5}, {5, 12}, {17, Cells() - 17}})
                EXPECT_EQ(core.GetChannelCells(parts.data(), channel, first, count), whole);
            EXPECT_EQ(std::memcmp(parts.data(), expected.data(), parts.size() * sizeof(float)), 0);
        }
    }
    std::vector<float> out(size_t(Cells()), -123.0f);
    // The second range ends at 20 + 5 = 25, one cell past the grid. It must be refused whole, not
    // shortened.
    for (auto [first, count] : {std::pair{-1, 2}, {20, Cells() - 19}, {0, -1}})
        EXPECT_FALSE(core.GetChannelCells(out.data(), 2, first, count)) << first << " " << count;
    EXPECT_EQ(out, std::vector<float>(size_t(Cells()), -123.0f));
}

// The frame fill copies the channels of the cell record together, part by
// part: each must come out as its own export gives it, in every source mode.
TEST_F(ChannelExport, RecordChannelsTogetherCopyWhatEachCopiesAlone)
{
    const int record[] = {13, 6, 1, 3, 4, 5};  // any order
    constexpr int kRecordCount = 6;
    uint32_t mask = 0;
    for (int channel : record)
        mask |= 1u << channel;
    EXPECT_EQ(core.RecordChannelMask(), mask);
    core.cells[7].neighbours |= CELL::kLiquidCell;
    for (const SourceMode& mode : kSourceModes) {
        SCOPED_TRACE(mode.name);
        Use(mode);
        std::vector<std::vector<float>> together(kRecordCount, std::vector<float>(size_t(Cells()), -123.0f));
        float* outs[kRecordCount];
        for (int k = 0; k < kRecordCount; ++k)
            outs[k] = together[size_t(k)].data();
        // The empty part at 5 must succeed and write nothing.
        for (auto [first, count] : {std::pair{0, 5}, {5, 0}, {5, 12}, {17, Cells() - 17}})
            EXPECT_TRUE(core.GetRecordChannelCells(outs, record, kRecordCount, first, count));
        for (int k = 0; k < kRecordCount; ++k) {
            const std::vector<float> alone = Export(record[k]);
            EXPECT_EQ(std::memcmp(together[size_t(k)].data(), alone.data(), alone.size() * sizeof(float)), 0)
                << "channel " << record[k];
        }
    }
}

TEST_F(ChannelExport, RecordCopyRefusesOtherChannelsAndCellsOutsideTheGrid)
{
    std::vector<float> a(size_t(Cells()), -123.0f), b(size_t(Cells()), -123.0f);
    float* outs[2] = {a.data(), b.data()};
    // Channel 4 would be fine alone, but one unsuitable channel refuses the whole call. The checks
    // at the end show that a was not filled before the refusal.
    const int withArray[2] = {4, 2}, velocity[2] = {4, 5};
    EXPECT_FALSE(core.GetRecordChannelCells(outs, withArray, 2, 0, Cells())) << "smoke lives in its own array";
    for (auto [first, count] : {std::pair{-1, 2}, {20, Cells() - 19}, {0, -1}})
        EXPECT_FALSE(core.GetRecordChannelCells(outs, velocity, 2, first, count)) << first << " " << count;
    // One missing destination refuses the call, also before anything reaches a.
    float* missing[2] = {a.data(), nullptr};
    EXPECT_FALSE(core.GetRecordChannelCells(missing, velocity, 2, 0, Cells()));
    EXPECT_EQ(a, std::vector<float>(size_t(Cells()), -123.0f));
    EXPECT_EQ(b, std::vector<float>(size_t(Cells()), -123.0f));
}

}  // namespace

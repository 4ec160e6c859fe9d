/*
 * Saves small frames through SaveCacheFrame and loads them back through LoadCacheFrame. Each saved
 * frame carries its own number as smoke, so the loaded value tells which file was chosen. The
 * tests cover the choice between nearest and exact frame, the turn to another format when no .ylk
 * file fits, and the empty frame that a failed load leaves behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cache/LoadCacheFrame.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

namespace {

constexpr int kTpf = 160;
const IntPoint kSize(3, 2, 2);

class LoadCacheFrameTest : public ylktest::CacheFileTest {
protected:
    std::string Prefix() const { return Path("vol"); }

    // Frame n holds smoke n everywhere, so the loaded file shows.
    void WriteFrame(int n) const
    {
        IFluidCore::VisualData frame;
        frame.gridSize = kSize;
        // The file number follows from the time: frame 3 has time 480, which at 160 per frame is
        // saved as vol_3.ylk.
        frame.time = n * kTpf;
        std::vector<int32_t> blob;
        std::vector<float> smoke(size_t(frame.CellCount()), float(n));
        ylktest::AppendRecord(blob, GridChannel::kSmoke, ylktest::Compressed(smoke, kSize));
        ylktest::SetBlob(frame, blob);
        ASSERT_TRUE(SaveCacheFrame(frame, Prefix().c_str(), int32_t(GridChannel::Bit(GridChannel::kSmoke)), kTpf));
    }

    // The smoke of the loaded frame, or -1 when it has none.
    static float LoadedSmoke(const IFluidCore::VisualData& frame)
    {
        // The saved frames have numbers of 1 or more, so -1 cannot be confused with loaded smoke.
        const float* smoke = frame.GetChannel(GridChannel::kSmoke);
        return smoke ? smoke[0] : -1.0f;
    }

    static void ExpectEmpty(const IFluidCore::VisualData& frame)
    {
        EXPECT_EQ(frame.blob.Count(), 0);
        EXPECT_EQ(frame.GetChannel(GridChannel::kSmoke), nullptr);
        EXPECT_EQ(frame.fileName.Length(), 0);
    }
};

TEST_F(LoadCacheFrameTest, TakesTheNearestFrameUnlessExact)
{
    WriteFrame(2);
    WriteFrame(9);
    IFluidCore::VisualData frame;
    struct Case {
        int wanted;
        bool exact;
        int result;
        float smoke;
    };
    // Only frames 2 and 9 exist: 4 is two away from 2 and five from 9, while 7 is nearer to 9. The
    // exact miss comes last, so it must also clear the data loaded by the case before it.
    const Case cases[] = {{2, true, 1, 2.0f}, {4, false, 1, 2.0f}, {7, false, 1, 9.0f},
                          {100, false, 1, 9.0f}, {-3, false, 1, 2.0f}, {4, true, 0, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(LoadCacheFrame(c.wanted, Prefix().c_str(), &frame, true, c.exact), c.result);
        EXPECT_EQ(LoadedSmoke(frame), c.smoke);
    }
    ExpectEmpty(frame);
    EXPECT_EQ(LoadCacheFrame(2, Prefix().c_str(), nullptr, true, true), 0);
}

TEST_F(LoadCacheFrameTest, ForeignFormatsOnlyWhenNoYlkMatches)
{
    ylktest::WriteFileBytes(Path("vol_0005.f3d"), {});
    IFluidCore::VisualData frame;
    // no .ylk sequence: the .f3d file of the frame is tried (and fails)
    EXPECT_EQ(LoadCacheFrame(5, Prefix().c_str(), &frame, true, true), 0);
    EXPECT_NE(Log().find("vol_0005.f3d"), std::string::npos);
    ExpectEmpty(frame);

    WriteFrame(1);
    // a nearby .ylk frame wins over the exact foreign one
    ForgetLog();
    // The log shows whether the foreign file was tried, so it is cleared before each load whose
    // attempts matter.
    EXPECT_EQ(LoadCacheFrame(5, Prefix().c_str(), &frame, true, false), 1);
    EXPECT_EQ(LoadedSmoke(frame), 1.0f);
    EXPECT_EQ(Log().find("vol_0005.f3d"), std::string::npos);
    // exact: no .ylk of frame 5, so the foreign file is tried again
    ForgetLog();
    EXPECT_EQ(LoadCacheFrame(5, Prefix().c_str(), &frame, true, true), 0);
    EXPECT_NE(Log().find("vol_0005.f3d"), std::string::npos);
    ExpectEmpty(frame);
}

TEST_F(LoadCacheFrameTest, BrokenFileLeavesTheFrameEmpty)
{
    WriteFrame(3);
    IFluidCore::VisualData frame;
    ASSERT_EQ(LoadCacheFrame(3, Prefix().c_str(), &frame, true, true), 1);
    ylktest::Bytes bytes = ylktest::ReadFileBytes(Path("vol_3.ylk"));
    // Cutting off a third damages a file that has just loaded well, and the second load goes into
    // the still filled frame.
    bytes.resize(bytes.size() * 2 / 3);
    ylktest::WriteFileBytes(Path("vol_3.ylk"), bytes);
    EXPECT_EQ(LoadCacheFrame(3, Prefix().c_str(), &frame, true, true), 0);
    ExpectEmpty(frame);
}

}  // namespace

#include <gtest/gtest.h>

#include <vector>

#include "shading/tests/KindralParamTable.h"
#include "shading/tests/TestFrame.h"

using shadingtest::TestFrame;

namespace {

class FillPreviewChannelTest : public ::testing::Test {
protected:
    FillPreviewChannelTest()
    {
        params.Set(L"earg", 1);
        params.Set(L"darg", 0);
        params.Set(L"targ", 0);
        params.Set(L"sarg", 3);
        params.Set(L"emult", 1500);
        params.Set(L"no_alpha_e", 0);
        // the cell index as temperature, smoke 2 everywhere
        temperature = frame.Fill(1, [](size_t i) { return float(i); });
        frame.Fill(2, [](size_t) { return 2.0f; });
        frame.Fill(3, [](size_t i) { return float(i % 7); });
        params.emissionRange = {0.0f, 1000.0f};
        params.transparencyRange = {0.0f, 1.0f};
    }

    TestFrame frame{IntPoint(10, 10, 3)};
    KindralParamTable params;
    const float* temperature;
};

TEST_F(FillPreviewChannelTest, DownSamplingTakesTheFirstCellOfEachBlock)
{
    std::vector<float> out(4, -1.0f);
    params.FillPreviewChannel(0, out.data(), &frame, false, 0.0, 4);
    // cells (0,0,0), (4,0,0), (0,4,0) and (4,4,0)
    const float cells[4] = {0.0f, 4.0f, 40.0f, 44.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(out[size_t(i)], cells[i] / 1000.0f) << i;
}

TEST_F(FillPreviewChannelTest, RangesWidenToTheDataAndNeverShrink)
{
    std::vector<float> out(300);
    params.emissionRange = {10.0f, 5.0f};
    params.FillPreviewChannel(0, out.data(), &frame, true, 0.0, 1);
    EXPECT_EQ(params.emissionRange.min, 0.0f);
    EXPECT_EQ(params.emissionRange.width, 299.0f);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[299], 1.0f);
    // a constant channel over a range of no width stays finite
    params.Set(L"targ", 2);
    params.transparencyRange = {2.0f, 0.0f};
    params.FillPreviewChannel(2, out.data(), &frame, true, 0.0, 1);
    EXPECT_GT(params.transparencyRange.width, 0.0f);
    EXPECT_EQ(out[17], 0.0f);
}

TEST_F(FillPreviewChannelTest, DisabledOrAbsentQuantities)
{
    std::vector<float> out(300, -1.0f);
    params.FillPreviewChannel(1, out.data(), &frame, true, 0.0, 1);  // "darg" 0
    EXPECT_EQ(out[299], 0.0f);
    params.Set(L"earg", 10);  // no fuel in the frame
    std::fill(out.begin(), out.end(), -1.0f);
    params.FillPreviewChannel(0, out.data(), &frame, true, 0.0, 4);
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_EQ(out[4], -1.0f);  // only the 2 x 2 x 1 cells
    // the surface is copied raw, all cells; absent, it leaves out alone
    params.FillPreviewChannel(3, out.data(), &frame, false, 0.0, 4);
    EXPECT_EQ(out[13], 6.0f);
    EXPECT_EQ(out[299], float(299 % 7));
    params.Set(L"sarg", 10);
    std::fill(out.begin(), out.end(), -1.0f);
    params.FillPreviewChannel(3, out.data(), &frame, false, 0.0, 1);
    EXPECT_EQ(out[5], -1.0f);
}

// A linear field is its own smoothing inside the grid; at the border the
// missing neighbour counts as the cell itself.
TEST(SmoothPreviewSurface, AveragesTheFaceNeighbours)
{
    const IntPoint n(3, 3, 3);
    std::vector<float> v(27), out(27);
    for (int i = 0; i < 27; ++i)
        v[size_t(i)] = float(i % 3);  // x
    SmoothPreviewSurface(v.data(), n, out.data());
    EXPECT_FLOAT_EQ(out[13], 1.0f);
    // x = 0: neighbours 1 (+x), 0 (-x, the cell itself) and four of 0
    EXPECT_FLOAT_EQ(out[12], 0.5f * (0.0f + 1.0f / 6.0f));
}

}  // namespace

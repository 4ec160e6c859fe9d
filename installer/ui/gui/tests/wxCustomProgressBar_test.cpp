#include "installer/ui/gui/wxCustomProgressBar.h"

#include <gtest/gtest.h>


#include "installer/ui/gui/ColourArithmetic.h"
#include "installer/ui/gui/tests/GuiTestApp.h"

namespace {

constexpr int W = 200, H = 24, R = 4;
const wxColour kParent(160, 120, 80);
const wxColour kTrack(100, 100, 200);
const wxColour kBar(200, 100, 50);

void ExpectNear(const wxColour& got, int r, int g, int b)
{
    EXPECT_NEAR(got.Red(), r, 1);
    EXPECT_NEAR(got.Green(), g, 1);
    EXPECT_NEAR(got.Blue(), b, 1);
}

bool SameColumns(const wxImage& a, int ax, int ay, const wxImage& b, int bx, int by, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!SameRgb(PixelOf(a, ax + x, ay + y), PixelOf(b, bx + x, by + y)))
                return false;
    return true;
}

class ProgressBarTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        if (IsSkipped())
            return;
        frame->SetBackgroundColour(kParent);
        bar = new wxCustomProgressBar(frame, wxID_ANY, 0, wxPoint(10, 10), wxSize(W, H), 0, R);
        bar->SetBackgroundColour(kTrack);
        bar->SetForegroundColour(kBar);
    }
    wxImage At(unsigned value)
    {
        bar->SetValue(value);
        return Drawn(*bar, W, H);
    }
    wxImage Rendered() { return bar->GetRendered()->ConvertToImage(); }

    wxCustomProgressBar* bar = nullptr;
};

TEST_F(ProgressBarTest, RendersTheTrackAboveAndTheBarInItBelow)
{
    EXPECT_TRUE(bar->NeedsRebuild());
    At(0);
    ASSERT_FALSE(bar->NeedsRebuild());
    const wxRect expected[] = {{0, 0, 4, 24},  {4, 0, 192, 24},  {196, 0, 4, 24},
                               {3, 24, 3, 24}, {6, 24, 186, 24}, {193, 24, 3, 24}};
    for (int p = 0; p < wxCustomProgressBar::kPartCount; ++p)
        EXPECT_EQ(bar->GetPart(static_cast<wxCustomProgressBar::Part>(p)), expected[p]) << "part " << p;

    const wxImage picture = Rendered();
    ASSERT_EQ(picture.GetWidth(), W);
    ASSERT_EQ(picture.GetHeight(), 2 * H);
    // Outside the rim of the 10 × 10 corner grid: the parent's colour.
    ExpectNear(PixelOf(picture, 0, 0), 160, 120, 80);
    ExpectNear(PixelOf(picture, 0, H - 1), 160, 120, 80);
    // The top edge's middle: a shadow cell smoothed with two shadow cells,
    // the track below and the parent above: 0.8 shadow + 0.1 track + 0.1 parent.
    ExpectNear(PixelOf(picture, 100, 0), 66, 62, 108);
    // The bottom edge: a highlight (1.25 × parent) under a track cell: 0.9 h + 0.1 track.
    ExpectNear(PixelOf(picture, 100, H - 1), 190, 145, 110);
    EXPECT_TRUE(SameRgb(PixelOf(picture, 100, H / 2), kTrack));
    // The middle of the track is one column repeated.
    for (int x = R; x < W - R; ++x)
        ASSERT_TRUE(SameColumns(picture, x, 0, picture, R, 0, 1, H)) << "column " << x;

    // Fifteen body lines from row H + R, shaded from the bar colour down to
    // one fifteenth of the way from its dark form (150, 50, 0).
    for (int y = H; y < 2 * H; ++y) {
        const bool body = y >= H + R && y < H + R + 15;
        EXPECT_EQ(!SameRgb(PixelOf(picture, 100, y), PixelOf(picture, 100, y - H)), body) << "row " << y;
    }
    EXPECT_TRUE(SameRgb(PixelOf(picture, 100, H + R), kBar));
    ExpectNear(PixelOf(picture, 100, H + R + 14), 153, 53, 3);
    // The 17-row end grids touch nothing beyond their columns R - 1 .. W - R - 1.
    EXPECT_TRUE(SameColumns(picture, 0, H, picture, 0, 0, R - 1, H));
    EXPECT_TRUE(SameColumns(picture, W - R, H, picture, W - R, 0, R, H));
}

TEST_F(ProgressBarTest, ValuesChooseThePiecesOfTheRenderedRows)
{
    const wxImage empty = At(0);
    const wxImage picture = Rendered();
    EXPECT_TRUE(SameColumns(empty, 0, 0, picture, 0, 0, W, H));
    // 1 of 100 is one column of 186: still the bare track.
    EXPECT_TRUE(SameColumns(At(1), 0, 0, picture, 0, 0, W, H));

    // Range 0 meant 100: 100 and anything above show the lower row whole.
    for (unsigned full : {100u, 101u, 5000u})
        EXPECT_TRUE(SameColumns(At(full), 0, 0, picture, 0, H, W, H)) << full;

    // Half: n = 93 of 186 columns. The bar's body runs to column 2R - 2 + n,
    // its right end (the lower row's last R - 1 bar columns) follows, then
    // the empty track.
    const wxImage half = At(50);
    EXPECT_TRUE(SameColumns(half, 0, 0, picture, 0, H, 100, H));
    EXPECT_TRUE(SameColumns(half, 100, 0, picture, W - 2 * R + 1, H, R - 1, H));
    EXPECT_TRUE(SameColumns(half, 103, 0, picture, 103, 0, W - 103, H));
    EXPECT_FALSE(SameColumns(half, 0, 0, picture, 0, 0, W, H));
}

TEST_F(ProgressBarTest, RendersAgainForItsOwnColoursAndSizeOnly)
{
    At(30);
    frame->SetBackgroundColour(*wxGREEN);
    EXPECT_FALSE(bar->NeedsRebuild());
    bar->SetBackgroundColour(wxColour(100, 100, 200, 10));  // alpha is not compared
    EXPECT_FALSE(bar->NeedsRebuild());

    bar->SetForegroundColour(*wxBLUE);
    EXPECT_TRUE(bar->NeedsRebuild());
    At(30);
    EXPECT_TRUE(SameRgb(PixelOf(Rendered(), 100, H + R), *wxBLUE));

    bar->SetSize(wxSize(150, H));
    EXPECT_TRUE(bar->NeedsRebuild());
    At(30);
    EXPECT_EQ(bar->GetRendered()->GetWidth(), 150);
    EXPECT_EQ(bar->GetPart(wxCustomProgressBar::kBarMiddle).width, 150 - 4 * R + 2);
}

TEST(ColourArithmetic, ChannelsAreTruncatedAndKeptInRange)
{
    EXPECT_TRUE(SameRgb(ScaleColour(wxColour(100, 201, 250), 1.25f), wxColour(125, 251, 255)));
    EXPECT_TRUE(SameRgb(ScaleColour(wxColour(101, 3, 0), 0.5f), wxColour(50, 1, 0)));
    EXPECT_TRUE(SameRgb(MixColours(wxColour(255, 0, 10), wxColour(0, 255, 20), 0.25f), wxColour(63, 191, 17)));
    EXPECT_TRUE(SameRgb(OffsetColour(wxColour(10, 100, 250), -50), wxColour(0, 50, 200)));
    EXPECT_TRUE(SameRgb(OffsetColour(wxColour(10, 100, 250), 10), wxColour(20, 110, 255)));
    EXPECT_EQ(ScaleColour(wxColour(1, 2, 3, 7), 1.0f).Alpha(), 255);
    EXPECT_FALSE(SameRgb(wxColour(1, 2, 3), wxColour(1, 2, 4)));
    EXPECT_TRUE(SameRgb(wxColour(1, 2, 3, 0), wxColour(1, 2, 3, 255)));
}

TEST(ColourArithmetic, DistanceGridMirrorsAroundItsCentreCross)
{
    const std::vector<float> d = BuildDistanceGrid(10, 3.0f);
    EXPECT_FLOAT_EQ(d[4 * 10 + 4], -9.0f);  // the centre cross has offset 0
    EXPECT_FLOAT_EQ(d[5 * 10 + 5], -9.0f);
    EXPECT_FLOAT_EQ(d[0], 16 + 16 - 9.0f);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ(d[y * 10 + x], d[y * 10 + 9 - x]);
            ASSERT_EQ(d[y * 10 + x], d[(9 - y) * 10 + x]);
        }
}

TEST(ColourArithmetic, SmoothingReadsTheGridAsItWas)
{
    ColourGrid grid(3, 1);
    grid.At(0, 0) = wxColour(0, 0, 0);
    grid.At(1, 0) = wxColour(200, 100, 40);
    grid.At(2, 0) = wxColour(0, 0, 0);
    SmoothColours(grid, 0.6f);
    // Middle: 0.6 · self + 0.1 · (itself below and above, clamped) + 0;
    // the ends see the middle's old value once.
    EXPECT_TRUE(SameRgb(grid.At(1, 0), wxColour(159, 79, 31)) || SameRgb(grid.At(1, 0), wxColour(160, 80, 32)));
    EXPECT_NEAR(grid.At(0, 0).Red(), 20, 1);
    EXPECT_NEAR(grid.At(2, 0).Red(), 20, 1);
    ColourGrid flat(2, 2);
    for (wxColour& c : flat.cells)
        c = wxColour(10, 10, 10);
    SmoothColours(flat, 7.0f);  // out of range: 0.2
    EXPECT_NEAR(flat.At(1, 1).Red(), 10, 1);
}

}  // namespace

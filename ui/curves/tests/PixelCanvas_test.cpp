/*
 * Pins down what PixelCanvas writes into its pixel words: splat weights, channel wrap-around,
 * clipping, pen movement and the relative and bottom-up modes, plus RectContains. Each canvas test
 * draws into a small zeroed or grey word buffer, then reads single pixels through At or counts the
 * changed ones. The ellipse tests instead compare summed coverage and outline directions with the
 * exact geometry.
 */
#include "ui/curves/PixelCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// A canvas with its own words, standing where the window's DIB section is.
struct TestCanvas {
    // The canvas draws straight into the vector's storage, so words must not be resized while the
    // canvas is in use.
    TestCanvas(int w, int h, uint32_t fill = 0) : words(size_t(w) * h, fill) { canvas.Bind(words.data(), w, h); }
    // Counts nonzero words, so it is meaningful only with the default fill of 0 and a nonzero
    // drawing colour.
    int Touched() const
    {
        int n = 0;
        for (uint32_t w : words)
            n += w != 0;
        return n;
    }
    std::vector<uint32_t> words;
    PixelCanvas canvas;
};

int Red(uint32_t w) { return int(w & 0xFF); }

TEST(PixelCanvas, SmoothPointSplitsItsWeightOverFourPixels)
{
    TestCanvas t(8, 8);
    // Halfway between pixels in both directions, so each of four neighbours gets a quarter of the
    // 2048 units: 255 * 512 / 2048 = 63 after integer division.
    t.canvas.PlotSmooth(2.5f, 3.5f, 0x0000FF);  // full red, 2048 red units
    for (auto [x, y] : {std::pair{2, 3}, {3, 3}, {2, 4}, {3, 4}})
        EXPECT_EQ(t.canvas.At(x, y), uint32_t(255 * 512 / 2048)) << x << "," << y;
    EXPECT_EQ(t.Touched(), 4);
}

TEST(PixelCanvas, AddPixelWrapsEveryChannel)
{
    TestCanvas t(2, 1);
    t.words[0] = 0x0000F8;
    // 0xF8 + 0x10 = 0x108 keeps only 0x08, and the carry must not reach green.
    t.canvas.AddPixel(0, 0, 0x000010);
    EXPECT_EQ(t.words[0], 0x000008u);
    t.words[1] = 0x00FF0180;
    // By channel: 0x80 + 0xFF leaves 0x7F, 0x01 + 0xFF leaves 0x00, and 0xFF + 0xFF leaves 0xFE.
    t.canvas.AddPixel(1, 0, 0xFFFFFF);
    EXPECT_EQ(t.words[1], 0x00FE007Fu);
    t.words[1] = 0;
    t.canvas.AddPixel(1, 0, 0xFFFFFF);
    EXPECT_EQ(t.words[1], 0x00FFFFFFu);
    t.canvas.AddPixel(5, 0, 0x111111);  // off the canvas: nothing
}

TEST(PixelCanvas, LineLeftOfTheCanvasDrawsNothingButMovesThePen)
{
    TestCanvas t(10, 10);
    t.canvas.MoveTo({-5.0f, 2.0f});
    t.canvas.LineTo({-1.0f, 8.0f}, 0xFFFFFF);
    EXPECT_EQ(t.Touched(), 0);
    EXPECT_EQ(t.canvas.Pen().x, -1.0f);
    EXPECT_EQ(t.canvas.Pen().y, 8.0f);
}

TEST(PixelCanvas, ZeroLengthLinePlotsOneSplatAndEmptyOutlineNothing)
{
    TestCanvas t(10, 10);
    t.canvas.Line({4.0f, 4.0f}, {4.0f, 4.0f}, 0x0000FF);
    EXPECT_EQ(t.Touched(), 1);
    EXPECT_EQ(t.canvas.At(4, 4), 0x0000FFu);
    TestCanvas e(10, 10);
    e.canvas.Ellipse({5.0f, 5.0f}, {0.0f, 0.0f}, 0xFFFFFF, false);
    EXPECT_EQ(e.Touched(), 0);
}

TEST(PixelCanvas, RelativeDiagonalSpansTheCanvasAndBottomUpFlipsRows)
{
    TestCanvas t(20, 10);
    t.canvas.Set(PixelCanvas::kRelative, true);
    t.canvas.Line({0.0f, 0.0f}, {1.0f, 1.0f}, 0x00FF00);
    EXPECT_NE(t.canvas.At(0, 0), 0u);
    // Relative coordinate 1 must land on the last pixel, 19 and 9, not one past it.
    EXPECT_NE(t.canvas.At(19, 9), 0u);

    TestCanvas b(4, 4);
    b.canvas.Set(PixelCanvas::kBottomUp, true);
    // Row 0 of a bottom-up canvas is the last row in memory. At reads rows as stored, hence row 3
    // below.
    b.canvas.FillRect(0, 0, 4, 1, 0xABCDEF);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(b.canvas.At(x, 3), 0xABCDEFu);
    EXPECT_EQ(b.Touched(), 4);
}

TEST(PixelCanvas, FillRectCoversItsCellsAndClips)
{
    struct Case { int x, y, w, h, touched; };
    // Negative sizes extend left and up from the start, giving 2 x 2 cells. The 4 x 4 square at
    // -2, -2 keeps only its 2 x 2 part on the canvas, and zero width fills nothing.
    for (Case c : {Case{1, 1, 2, 3, 6}, Case{3, 3, -2, -2, 4}, Case{-2, -2, 4, 4, 4}, Case{0, 0, 0, 5, 0}}) {
        TestCanvas t(5, 5);
        t.canvas.FillRect(c.x, c.y, c.w, c.h, 7);
        EXPECT_EQ(t.Touched(), c.touched) << c.x << " " << c.y << " " << c.w << " " << c.h;
    }
}

TEST(PixelCanvas, AlphaFromColourScalesTheSplat)
{
    TestCanvas t(4, 4);
    t.canvas.Set(PixelCanvas::kAlphaFromColor, true);
    // 128/255 of 2048 units is 1028, so red becomes 255 * 1028 / 2048 = 127.
    t.canvas.PlotSmooth(1.0f, 1.0f, 0x800000FF);  // opacity 128/255
    EXPECT_EQ(Red(t.canvas.At(1, 1)), 255 * 1028 / 2048);
}

TEST(PixelCanvas, FilledEllipseCoversItsArea)
{
    for (float rx : {10.0f, 23.5f, 50.0f})
        for (float ry : {10.0f, 37.0f, 50.0f}) {
            TestCanvas t(128, 128);
            t.canvas.Ellipse({63.3f, 64.6f}, {rx, ry}, 0x0000FF, true);
            // Partly covered edge pixels count by their share of full red, so the sum approximates
            // the area in pixels.
            double sum = 0;
            for (uint32_t w : t.words)
                sum += Red(w) / 255.0;
            double area = std::numbers::pi * rx * ry;
            EXPECT_NEAR(sum, area, 0.01 * area) << rx << " x " << ry;
        }
}

TEST(PixelCanvas, OutlinePointsLieOnTheEllipse)
{
    for (auto [rx, ry] : {std::pair{10.0f, 10.0f}, {50.0f, 3.0f}, {0.5f, 40.0f}, {200.0f, 120.0f}}) {
        auto dirs = PixelCanvas::OutlineDirections(rx, ry);
        for (PointF u : dirs) {
            // Distance of (rx u.x, ry u.y) from the ellipse, to first order.
            double f = std::hypot(u.x, u.y) - 1.0;
            // Scaling the unit-circle error by the longer radius bounds it in pixels: at 200, f
            // must stay below 0.00025.
            double reach = std::max(rx, ry);
            EXPECT_LT(std::fabs(f) * reach, 0.05) << rx << " x " << ry;
        }
        // The walk closes the loop: it goes once around, not more.
        double turned = std::atan2(dirs.back().y, dirs.back().x);
        // The last direction must stop just short of angle 0, less than half a radian before it.
        EXPECT_LT(turned, 0.0);
        EXPECT_GT(turned, -0.5);
    }
}

TEST(PixelCanvas, DashedRectAlternatesEveryFourPixels)
{
    TestCanvas t(12, 12, 0x808080);
    // Dashes run black for pixels 0 to 3, then white from 4. The grey fill differs from both, so
    // untouched pixels show.
    t.canvas.DashedRect(0, 0, 10, 6);
    EXPECT_EQ(t.canvas.At(3, 0), 0x000000u);
    EXPECT_EQ(t.canvas.At(4, 0), 0xFFFFFFu);
    EXPECT_EQ(t.canvas.At(4, 6), 0xFFFFFFu);
    EXPECT_EQ(t.canvas.At(10, 5), 0xFFFFFFu);
    EXPECT_EQ(t.canvas.At(10, 6), 0x808080u);  // the far corner is excluded
    EXPECT_EQ(t.canvas.At(5, 3), 0x808080u);
}

TEST(PixelCanvas, RectContainsIsHalfOpenWhicheverWayTheCornersGo)
{
    EXPECT_TRUE(RectContains(0, 0, 4, 4, 0, 0));
    EXPECT_FALSE(RectContains(0, 0, 4, 4, 4, 2));
    EXPECT_TRUE(RectContains(4, 4, 0, 0, 3, 3));
    // Equal x corners leave zero width, which contains no point.
    EXPECT_FALSE(RectContains(2, 2, 2, 6, 2, 3));
}

}  // namespace

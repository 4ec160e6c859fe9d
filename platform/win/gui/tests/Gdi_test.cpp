/*
 * Checks the drawing layer by reading pixel words straight from memory. Bitmaps are made as
 * top-down 32-bit sections whose words are COLORREFs, so pixel (x, y) is words[y * width + x] and
 * a colour can be compared as it was set. On that base the tests cover PNG output, copying to a
 * window, focus rectangles, text cells and brushes. A bitmap must be selected into a memory
 * context before drawing and released by DeleteDC before it can be deleted.
 */
#include "platform/win/gui/Gdi.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/win/gui/Window.h"

namespace {

// The negative height puts row 0 at the top. The three masks place red in the low byte and blue in
// the third, which is the COLORREF layout; BI_BITFIELDS is what makes the masks count.
BITMAPINFO TopDown32(int w, int h)
{
    BITMAPINFO bi{};
    bi.bmiHeader = {40, w, -h, 1, 32, BI_BITFIELDS, 0, 0, 0, 0, 0};
    bi.bmiColors[0] = 0x0000FF;
    bi.bmiColors[1] = 0x00FF00;
    bi.bmiColors[2] = 0xFF0000;
    return bi;
}

std::vector<uint32_t> ReadPng(const std::string& path, int& w, int& h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // On failure the result is empty and w and h keep the caller's values, so callers set them
    // beforehand.
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    // The format has to be chosen before the size is computed, since PNG_IMAGE_SIZE depends on it:
    // 7 x 5 pixels in RGBA are 140 bytes, or 35 words.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint32_t> words(PNG_IMAGE_SIZE(image) / 4);
    if (!png_image_finish_read(&image, nullptr, words.data(), 0, nullptr))
        return {};
    w = int(image.width);
    h = int(image.height);
    for (uint32_t& word : words)
        word &= 0x00FFFFFF;  // RGBA bytes in memory read as a COLORREF with opacity on top
    return words;
}

TEST(Gdi, DibSectionWrittenAsPngReadsBackAsTheSameWords)
{
    BITMAPINFO bi = TopDown32(7, 5);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    auto* words = static_cast<uint32_t*>(bits);
    // Each pixel gets its own colour, so swapped rows, columns or channels would show: word 0 is
    // 0x102030, word 1 is 0x132537. The top byte stays 0 because ReadPng clears it as well.
    for (int i = 0; i < 35; ++i)
        words[i] = uint32_t(i * 0x030507 + 0x102030) & 0xFFFFFF;
    // The process id keeps test processes running side by side from sharing a file.
    auto path = (std::filesystem::temp_directory_path() / ("gdi_" + std::to_string(getpid()) + ".png")).string();
    ASSERT_TRUE(GdiPixels::WritePng(GdiPixels::OfBitmap(bmp), path));
    int w = 0, h = 0;
    auto back = ReadPng(path, w, h);
    std::filesystem::remove(path);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(back, std::vector<uint32_t>(words, words + 35));
    EXPECT_FALSE(GdiPixels::WritePng(GdiPixels::OfBitmap(bmp), "/nonexistent/dir/x.png"));
    EXPECT_TRUE(DeleteObject(bmp));
}

TEST(Gdi, OnlyThirtyTwoBitColorrefSectionsAreMade)
{
    BITMAPINFO bi = TopDown32(4, 4);
    bi.bmiColors[0] = 0xFF0000;  // BGR masks
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, 0, nullptr, nullptr, 0), nullptr);
    // Here the masks are right again, so the zero width alone causes the refusal.
    bi = TopDown32(0, 4);
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, 0, nullptr, nullptr, 0), nullptr);
}

TEST(Gdi, BlitFromAMemoryContextReachesTheWindowSurface)
{
    WNDCLASSW wc{};
    wc.lpszClassName = L"GdiTestWindow";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, L"GdiTestWindow", L"", 0, 0, 0, 6, 4, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    BITMAPINFO bi = TopDown32(3, 2);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, 0, &bits, nullptr, 0);
    std::fill_n(static_cast<uint32_t*>(bits), 6, 0x00ABCDEFu);
    HDC mem = CreateCompatibleDC(nullptr);
    SelectObject(mem, bmp);
    // A bitmap cannot be deleted while a context holds it; the same call succeeds below once
    // DeleteDC has let it go.
    EXPECT_FALSE(DeleteObject(bmp));  // still selected
    HDC dc = GetDC(hwnd);
    EXPECT_TRUE(BitBlt(dc, 4, 3, 3, 2, mem, 0, 0, SRCCOPY));  // clipped to one row of two
    ReleaseDC(hwnd, dc);
    // The surface belongs to the window, so the copied pixels remain after its context is
    // released.
    auto view = GdiPixels::OfWindow(hwnd);
    ASSERT_EQ(view.width, 6);
    int set = 0;
    // Of the 3 x 2 source only columns 4 and 5 of row 3 fall inside the 6 x 4 window. Counting
    // over all 24 words also catches a clipped pixel that wrapped into another row.
    for (int i = 0; i < 24; ++i)
        set += view.words[i] == 0x00ABCDEFu;
    EXPECT_EQ(set, 2);
    EXPECT_EQ(view.words[3 * 6 + 5], 0x00ABCDEFu);
    DeleteDC(mem);
    EXPECT_TRUE(DeleteObject(bmp));
    DestroyWindow(hwnd);
}

TEST(Gdi, FocusRectangleDrawnTwiceIsGone)
{
    BITMAPINFO bi = TopDown32(8, 8);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, 0, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(nullptr);
    SelectObject(mem, bmp);
    RECT r{1, 1, 7, 6};
    // Drawing inverts pixels along the border, so on a zeroed bitmap the corner (1, 1) turns white
    // while (3, 3), inside the frame, stays 0. A second call inverts the same pixels back.
    DrawFocusRect(mem, &r);
    auto* words = static_cast<uint32_t*>(bits);
    EXPECT_EQ(words[1 * 8 + 1], 0x00FFFFFFu);
    EXPECT_EQ(words[3 * 8 + 3], 0u);
    DrawFocusRect(mem, &r);
    EXPECT_EQ(std::count(words, words + 64, 0u), 64);
    DeleteDC(mem);
    DeleteObject(bmp);
}

}  // namespace

namespace {

// The glyph as the test reads it: '#' where ink is.
std::vector<std::string> Rendered(const uint32_t* words, int width, int x0, int y0, COLORREF ink)
{
    // A character cell is 6 pixels wide and 9 high. A pixel that is not exactly the ink colour
    // reads as '.', whatever else it holds.
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + 9; ++y) {
        std::string row;
        for (int x = x0; x < x0 + 6; ++x)
            row += words[y * width + x] == ink ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(GdiText, DrawsFixedCellsInTheTextColourAndMeasuresThem)
{
    BITMAPINFO bi = TopDown32(40, 20);
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc, bmp);
    // The font is asked for by another height and face name, yet the text below still comes out in
    // cells of 6 x 9 pixels.
    HFONT font = CreateFontW(-11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0x20, L"Arial");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(SelectObject(dc, font), font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0x0000FF);
    // A length of -1 means the string runs to its terminating null.
    ASSERT_TRUE(TextOutW(dc, 2, 3, L"HT", -1));
    auto* words = static_cast<uint32_t*>(bits);
    std::vector<std::string> h = {"......", "#...#.", "#...#.", "#...#.", "#####.",
                                  "#...#.", "#...#.", "#...#.", "......"};
    EXPECT_EQ(Rendered(words, 40, 2, 3, 0x0000FF), h);
    // The second cell starts at x = 2 + 6 = 8, and its row 1 is the top bar of the T.
    EXPECT_EQ(Rendered(words, 40, 8, 3, 0x0000FF)[1], "#####.");
    EXPECT_EQ(words[0], 0u);  // transparent: the rest stays

    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, L"abc", 3, &size));
    EXPECT_EQ(size.cx, 18);
    EXPECT_EQ(size.cy, 9);
    RECT rect{5, 7, 5, 7};
    // DT_CALCRECT measures instead of drawing: the empty rectangle grows to 13 characters of 6
    // pixels, 78 wide, and one line of 9.
    EXPECT_EQ(DrawTextW(dc, L"Invalid input", -1, &rect, DT_CALCRECT | DT_NOCLIP | DT_SINGLELINE), 9);
    EXPECT_EQ(rect.right - rect.left, 13 * 6);
    EXPECT_EQ(rect.bottom - rect.top, 9);

    // Unlike a bitmap, a font may be deleted while it is still selected.
    EXPECT_TRUE(DeleteObject(font));
    DeleteDC(dc);
    DeleteObject(bmp);
}

TEST(GdiText, OpaqueCellsFillTheBackgroundAndEverythingClips)
{
    BITMAPINFO bi = TopDown32(8, 8);
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc, bmp);
    // SetBkMode is not called: a new context starts out opaque, so each cell also paints its
    // background.
    SetBkColor(dc, 0x00FF00);
    SetTextColor(dc, 0xFF0000);
    // Half off every edge, and a character the font lacks.
    for (auto [x, y] : {std::pair{-3, -4}, std::pair{5, 5}, std::pair{-100, 2}, std::pair{4, -50}})
        EXPECT_TRUE(TextOutW(dc, x, y, L"\u00e9W", 2));
    // Two cells make a block of 12 x 9 pixels. From (-3, -4) it reaches x = 8 and y = 4, covering
    // rows 0 to 4; from (5, 5) only its first 3 x 3 pixels are inside. The other two positions lie
    // wholly outside and must write nothing.
    auto* words = static_cast<uint32_t*>(bits);
    int green = 0, blue = 0;
    for (int i = 0; i < 64; ++i) {
        green += words[i] == 0x00FF00;
        blue += words[i] == 0xFF0000;
    }
    EXPECT_GT(green, 0);
    EXPECT_GT(blue, 0);
    // The cells cover rows 0-4 whole and x 5-7 of rows 5-7: all but 5 x 3 pixels.
    EXPECT_EQ(green + blue, 64 - 15);
    EXPECT_EQ(words[7 * 8 + 0], 0u);
    DeleteDC(dc);
    DeleteObject(bmp);
}

namespace {

TEST(GdiBrush, ASolidBrushKeepsItsColourAndIsNoBitmap)
{
    HBRUSH brush = CreateSolidBrush(0x12345678);
    auto* object = static_cast<HGDIOBJ>(brush);
    LOGBRUSH logical{};
    ASSERT_EQ(GetObjectW(object, sizeof logical, &logical), int(sizeof logical));
    EXPECT_EQ(logical.lbStyle, BS_SOLID);
    EXPECT_EQ(logical.lbColor, 0x345678u);  // a COLORREF has no high byte
    // Four bytes cannot hold a LOGBRUSH, so the answer is 0 instead of a partial copy.
    EXPECT_EQ(GetObjectW(object, 4, &logical), 0);
    HDC dc = CreateCompatibleDC(nullptr);
    // The context does not take a brush, and asking for its pixels gives a view with null words.
    // As nothing holds the brush, it can be deleted below.
    EXPECT_EQ(SelectObject(dc, object), nullptr);
    EXPECT_EQ(GdiPixels::OfBitmap(object).words, nullptr);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(object));
    // A deleted handle is recognised and answers 0.
    EXPECT_EQ(GetObjectW(object, sizeof logical, &logical), 0);
}

}  // namespace

#include "platform/win/gui/Gdi.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/win/gui/Window.h"

namespace {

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
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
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
    for (int i = 0; i < 35; ++i)
        words[i] = uint32_t(i * 0x030507 + 0x102030) & 0xFFFFFF;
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
    EXPECT_FALSE(DeleteObject(bmp));  // still selected
    HDC dc = GetDC(hwnd);
    EXPECT_TRUE(BitBlt(dc, 4, 3, 3, 2, mem, 0, 0, SRCCOPY));  // clipped to one row of two
    ReleaseDC(hwnd, dc);
    auto view = GdiPixels::OfWindow(hwnd);
    ASSERT_EQ(view.width, 6);
    int set = 0;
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

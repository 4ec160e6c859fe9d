#pragma once

#include <cstdint>
#include <string>

#include "platform/win/gui/WinTypes.h"

// The drawing subset the controls use: 32-bit DIB sections, memory device
// contexts, blits to a window's surface and focus rectangles. Pixels are
// 32-bit words in COLORREF layout (red in the low byte), top row first.

struct GdiObject;
struct GdiContext;
using HDC = GdiContext*;
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiObject*;
using COLORREF = uint32_t;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: top-down rows
    uint16_t biPlanes;
    uint16_t biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter, biYPelsPerMeter;
    DWORD biClrUsed, biClrImportant;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    DWORD bmiColors[3];  // the red, green and blue masks of BI_BITFIELDS
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

constexpr DWORD BI_RGB = 0, BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int TRANSPARENT = 1, OPAQUE = 2;

// Only 32-bit top-down or bottom-up sections with the COLORREF masks (or
// BI_RGB) are made; anything else gives null.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// A selected bitmap is not deleted (false), as on the platform.
BOOL DeleteObject(HGDIOBJ object);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF colour);

// A context drawing on the window's surface, sized to its client area.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
// Inverts the dotted outline's pixels; drawn twice it is gone.
BOOL DrawFocusRect(HDC dc, const RECT* rect);

// What a reviewer opens: the pixels behind a context, a bitmap or a window.
namespace GdiPixels {
struct View {
    const uint32_t* words = nullptr;
    int width = 0, height = 0;
};
View OfBitmap(HBITMAP bitmap);
View OfWindow(HWND hwnd);
// Writes 8-bit RGB; false with nothing left behind when it cannot.
bool WritePng(const View& view, const std::string& path);
}  // namespace GdiPixels

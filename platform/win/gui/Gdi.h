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
using HFONT = GdiObject*;
using COLORREF = uint32_t;

struct SIZE {
    LONG cx, cy;
};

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

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    uintptr_t lbHatch;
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
constexpr UINT DT_SINGLELINE = 0x20, DT_NOCLIP = 0x100, DT_CALCRECT = 0x400;

constexpr UINT BS_SOLID = 0;
constexpr int FW_DONTCARE = 0;
constexpr DWORD ANSI_CHARSET = 0, OUT_DEFAULT_PRECIS = 0, CLIP_DEFAULT_PRECIS = 0, ANTIALIASED_QUALITY = 4,
                FF_SWISS = 0x20;
// A system colour index; COLOR_WINDOW + 1 stands for its brush where a
// brush is asked for (a class background).
constexpr int COLOR_WINDOW = 5, COLOR_BTNSHADOW = 16;
// The colours of the system's classic scheme; 0 for an unknown index.
COLORREF GetSysColor(int index);

// Only 32-bit top-down or bottom-up sections with the COLORREF masks (or
// BI_RGB) are made; anything else gives null.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
// A bitmap of width x height 32-bit pixels, top row first, copied from bits
// (zeros when null); other planes or depths give null.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// A selected bitmap is not deleted (false), as on the platform.
BOOL DeleteObject(HGDIOBJ object);
// A brush of one colour. Nothing here paints with brushes: they are handed
// to the window system and read back with GetObjectW.
HBRUSH CreateSolidBrush(COLORREF colour);
// Fills a LOGBRUSH for a brush; the bytes written, 0 for anything else.
int GetObjectW(HGDIOBJ object, int size, void* out);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF GetBkColor(HDC dc);

// Every request answers the one built-in bitmap font, which every context
// starts with; deleting it changes nothing.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const wchar_t* face);
// Draws one line of text with its cells' top-left at (x, y) in the text
// colour, filling the cells with the background colour when the mode is
// OPAQUE; clipped to the target. A length of -1 reads up to the terminator.
BOOL TextOutW(HDC dc, int x, int y, const wchar_t* text, int length);
BOOL GetTextExtentPoint32W(HDC dc, const wchar_t* text, int length, SIZE* size);
// One line at the rectangle's top-left; DT_CALCRECT only sizes the
// rectangle to the text. Returns the text's height.
int DrawTextW(HDC dc, const wchar_t* text, int length, RECT* rect, UINT format);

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

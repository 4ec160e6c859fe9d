/*
 * Draws in memory what GDI would put on a screen. Bitmaps and brushes are GdiObjects and device
 * contexts are GdiContexts; sets of live pointers tell which handles are still valid. A context
 * draws either on a window's surface or on the bitmap selected into it, and Resolve reduces both
 * to a Target of pixel words that text, copying and focus rectangles write to, clipped at its
 * edges. GdiPixels gives views of the same words and writes them as PNG.
 */
#include "platform/win/gui/Gdi.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/win/gui/BitmapFont.h"
#include "platform/win/gui/Window.h"
#include "platform/win/gui/WindowTable.h"

// Drawing runs on the user-interface thread only, as the controls do.
struct GdiObject {
    int width = 0, height = 0;
    bool topDown = true;
    // One word per pixel with red in the low byte, as in a COLORREF. When topDown is false the
    // bottom row is stored first.
    std::vector<uint32_t> words;
    // How many contexts have this bitmap selected; DeleteObject refuses it until this is back at
    // 0.
    int selections = 0;
    bool brush = false;
    COLORREF colour = 0;  // of a brush
};

struct GdiContext {
    HWND window = nullptr;  // null: a memory context
    HBITMAP bitmap = nullptr;
    int bkMode = OPAQUE;
    COLORREF textColour = 0;
    COLORREF bkColour = 0xFFFFFF;
};

namespace {

// A handle is looked up here by its address before it is dereferenced, so null and deleted handles
// are turned away.
std::set<GdiObject*>& LiveObjects()
{
    static std::set<GdiObject*> live;
    return live;
}

std::set<GdiContext*>& LiveContexts()
{
    static std::set<GdiContext*> live;
    return live;
}

bool Live(HDC dc) { return dc && LiveContexts().count(dc); }

// The one font: never in the live set, so it is never deleted or selected
// as a bitmap.
GdiObject* BuiltInFont()
{
    static GdiObject font;
    return &font;
}

int TextLength(const wchar_t* text, int length)
{
    if (!text)
        return 0;
    // A negative length means the text runs up to its null.
    if (length >= 0)
        return length;
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

// A drawable: its words and a row mapping, whatever sits behind the context.
struct Target {
    uint32_t* words = nullptr;
    int width = 0, height = 0;
    bool topDown = true;
    // In a bottom-up bitmap of height 10, row 0 of the picture is stored as row 9. The caller must
    // have checked y.
    uint32_t* Row(int y) const { return words + size_t(topDown ? y : height - 1 - y) * width; }
};

Target Resolve(HDC dc)
{
    if (!Live(dc))
        return {};
    if (dc->window) {
        // Looked up again for each drawing call, so a surface reallocated since GetDC is found at
        // its present place.
        auto w = WindowTable::Find(dc->window);
        if (!w)
            return {};
        return {w->surface.data(), w->surfaceWidth, w->surfaceHeight, true};
    }
    if (!dc->bitmap)
        return {};
    return {dc->bitmap->words.data(), dc->bitmap->width, dc->bitmap->height, dc->bitmap->topDown};
}

// Keeps the surface at the client size, keeping what still fits.
void FitSurface(WindowRecord& w)
{
    int cw = w.rect.right - w.rect.left, ch = w.rect.bottom - w.rect.top;
    // An unchanged size keeps the buffer, so pointers into it stay valid; a change replaces it.
    if (cw == w.surfaceWidth && ch == w.surfaceHeight)
        return;
    // New pixels start at 0. Going from 4 x 3 to 6 x 2 copies four pixels in each of two rows and
    // leaves the last two columns 0.
    std::vector<uint32_t> fresh(size_t(cw) * ch, 0);
    for (int y = 0; y < std::min(ch, w.surfaceHeight); ++y)
        std::copy_n(w.surface.begin() + ptrdiff_t(y) * w.surfaceWidth, std::min(cw, w.surfaceWidth),
                    fresh.begin() + ptrdiff_t(y) * cw);
    w.surface = std::move(fresh);
    w.surfaceWidth = cw;
    w.surfaceHeight = ch;
}

}  // namespace

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, void*, DWORD)
{
    // Cleared before the checks, so after a failure the caller holds null and not an old pointer.
    if (bits)
        *bits = nullptr;
    if (!info)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Explicit colour masks are accepted just when they put red in the low byte, the one layout
    // the drawing code knows.
    bool masksOk = h.biCompression == BI_RGB ||
                   (h.biCompression == BI_BITFIELDS && info->bmiColors[0] == 0x0000FF &&
                    info->bmiColors[1] == 0x00FF00 && info->bmiColors[2] == 0xFF0000);
    // A negative height marks a top-down bitmap. It is widened before the sign is changed, because
    // the smallest int has no positive counterpart.
    long long height = h.biHeight < 0 ? -(long long)h.biHeight : h.biHeight;
    // The product is also taken in 64 bits. The limit of 2^28 pixels still admits 16384 x 16384,
    // which takes 1 GiB.
    if (h.biBitCount != 32 || h.biPlanes != 1 || !masksOk || h.biWidth <= 0 || height <= 0 ||
        (long long)h.biWidth * height > (1LL << 28))
        return nullptr;
    auto* bmp = new GdiObject;
    bmp->width = h.biWidth;
    bmp->height = int(height);
    bmp->topDown = h.biHeight < 0;
    bmp->words.assign(size_t(bmp->width) * bmp->height, 0);
    LiveObjects().insert(bmp);
    // The caller draws straight into these words. They are not resized later, so the pointer holds
    // until the bitmap is deleted.
    if (bits)
        *bits = bmp->words.data();
    return bmp;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (planes != 1 || bitsPerPixel != 32 || width <= 0 || height <= 0 || (long long)width * height > (1LL << 28))
        return nullptr;
    auto* bmp = new GdiObject;
    bmp->width = width;
    bmp->height = height;
    bmp->words.assign(size_t(width) * height, 0);
    // The source must hold width times height words, top row first and without padding.
    if (bits)
        std::memcpy(bmp->words.data(), bits, bmp->words.size() * sizeof(uint32_t));
    LiveObjects().insert(bmp);
    return bmp;
}

HDC CreateCompatibleDC(HDC)
{
    auto* dc = new GdiContext;
    LiveContexts().insert(dc);
    return dc;
}

BOOL DeleteDC(HDC dc)
{
    if (!Live(dc))
        return 0;
    // Gives up the selection, or the bitmap could no longer be deleted.
    if (dc->bitmap)
        --dc->bitmap->selections;
    LiveContexts().erase(dc);
    delete dc;
    return 1;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    // The font is accepted by window contexts as well and answers itself as the previous one, so
    // restoring the old font works without any state.
    if (Live(dc) && object == BuiltInFont())
        return BuiltInFont();
    if (!Live(dc) || dc->window || !object || !LiveObjects().count(object) || object->brush)
        return nullptr;
    // A context starts without a bitmap, so the first successful selection answers null, as a
    // refusal does. Counting the old one down before the new one up keeps the count right when
    // both are the same.
    HGDIOBJ old = dc->bitmap;
    if (old)
        --old->selections;
    dc->bitmap = object;
    ++object->selections;
    return old;
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    auto* brush = new GdiObject;
    brush->brush = true;
    brush->colour = colour & 0xFFFFFF;
    LiveObjects().insert(brush);
    return brush;
}

int GetObjectW(HGDIOBJ object, int size, void* out)
{
    // Brushes are the one kind of object described; a bitmap or a buffer smaller than LOGBRUSH
    // gives 0.
    if (!object || !LiveObjects().count(object) || !object->brush || !out || size < int(sizeof(LOGBRUSH)))
        return 0;
    *static_cast<LOGBRUSH*>(out) = {BS_SOLID, object->colour, 0};
    return int(sizeof(LOGBRUSH));
}

COLORREF GetTextColor(HDC dc) { return Live(dc) ? dc->textColour : 0; }
COLORREF GetBkColor(HDC dc) { return Live(dc) ? dc->bkColour : 0; }

COLORREF GetSysColor(int index)
{
    switch (index) {
    case COLOR_WINDOW: return 0xFFFFFF;
    case COLOR_BTNSHADOW: return 0xA0A0A0;
    }
    return 0;
}

BOOL DeleteObject(HGDIOBJ object)
{
    // Deleting the shared font reports success but leaves it in place, since other callers hold
    // the same handle.
    if (object == BuiltInFont())
        return 1;
    if (!object || !LiveObjects().count(object) || object->selections > 0)
        return 0;
    LiveObjects().erase(object);
    delete object;
    return 1;
}

int SetBkMode(HDC dc, int mode)
{
    if (!Live(dc))
        return 0;
    return std::exchange(dc->bkMode, mode);
}

int GetBkMode(HDC dc) { return Live(dc) ? dc->bkMode : 0; }

COLORREF SetTextColor(HDC dc, COLORREF colour)
{
    if (!Live(dc))
        return 0;
    return std::exchange(dc->textColour, colour);
}

COLORREF SetBkColor(HDC dc, COLORREF colour)
{
    if (!Live(dc))
        return 0;
    return std::exchange(dc->bkColour, colour);
}

HFONT CreateFontW(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, const wchar_t*)
{
    return BuiltInFont();
}

BOOL TextOutW(HDC dc, int x, int y, const wchar_t* text, int length)
{
    Target t = Resolve(dc);
    if (!t.words)
        return 0;
    // Clips pixel by pixel, so text may start or end outside the target.
    auto plot = [&](int px, int py, COLORREF colour) {
        if (px >= 0 && py >= 0 && px < t.width && py < t.height)
            t.Row(py)[px] = colour;
    };
    int n = TextLength(text, length);
    for (int i = 0; i < n; ++i) {
        int left = x + i * BitmapFont::kCellWidth;
        const uint8_t* rows = BitmapFont::Glyph(text[i]);
        for (int row = 0; row < BitmapFont::kCellHeight; ++row) {
            // Cell row 0 becomes -1 and row 8 becomes 7; both lie outside the glyph and stay blank
            // as line spacing.
            int glyphRow = row - BitmapFont::kGlyphTop;
            uint8_t bits = glyphRow >= 0 && glyphRow < BitmapFont::kGlyphHeight ? rows[glyphRow] : 0;
            for (int col = 0; col < BitmapFont::kCellWidth; ++col) {
                // The leftmost column is bit 4: column 0 shifts by 4 and column 4 by 0. Column 5
                // is the gap between characters and has no ink.
                bool ink = col < BitmapFont::kGlyphWidth && (bits >> (BitmapFont::kGlyphWidth - 1 - col)) & 1;
                if (ink)
                    plot(left + col, y + row, dc->textColour);
                else if (dc->bkMode == OPAQUE)
                    plot(left + col, y + row, dc->bkColour);
            }
        }
    }
    return 1;
}

BOOL GetTextExtentPoint32W(HDC dc, const wchar_t* text, int length, SIZE* size)
{
    if (!Live(dc) || !size)
        return 0;
    size->cx = TextLength(text, length) * BitmapFont::kCellWidth;
    size->cy = BitmapFont::kCellHeight;
    return 1;
}

int DrawTextW(HDC dc, const wchar_t* text, int length, RECT* rect, UINT format)
{
    SIZE size;
    if (!rect || !GetTextExtentPoint32W(dc, text, length, &size))
        return 0;
    // Measures without drawing: ten characters make the rectangle 60 wide and 9 high from its top
    // left corner.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + size.cx;
        rect->bottom = rect->top + size.cy;
        return size.cy;
    }
    return TextOutW(dc, rect->left, rect->top, text, length) ? size.cy : 0;
}

HDC GetDC(HWND hwnd)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return nullptr;
    // Brings the surface to the client size before anything is drawn through the new context.
    FitSurface(*w);
    auto* dc = new GdiContext;
    dc->window = hwnd;
    LiveContexts().insert(dc);
    return dc;
}

int ReleaseDC(HWND, HDC dc) { return DeleteDC(dc); }

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    HDC dc = GetDC(hwnd);
    if (paint) {
        paint->hdc = dc;
        paint->fErase = 0;
        GetClientRect(hwnd, &paint->rcPaint);
    }
    // Marks the window as painted; otherwise it would keep asking for WM_PAINT.
    ValidateRect(hwnd, nullptr);
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) { return paint ? ReleaseDC(hwnd, paint->hdc) : 0; }

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop)
{
    Target d = Resolve(dst), s = Resolve(src);
    if (!d.words || !s.words || rop != SRCCOPY)
        return 0;
    for (int row = 0; row < height; ++row) {
        // Source and destination are clipped separately. A pixel that falls outside either is
        // skipped, and the call still succeeds.
        int dy = y + row, syy = sy + row;
        if (dy < 0 || dy >= d.height || syy < 0 || syy >= s.height)
            continue;
        for (int col = 0; col < width; ++col) {
            int dx = x + col, sxx = sx + col;
            if (dx >= 0 && dx < d.width && sxx >= 0 && sxx < s.width)
                d.Row(dy)[dx] = s.Row(syy)[sxx];
        }
    }
    return 1;
}

BOOL DrawFocusRect(HDC dc, const RECT* r)
{
    Target t = Resolve(dc);
    if (!t.words || !r)
        return 0;
    // Inverts every second pixel in a chequered pattern, so drawing the same rectangle again
    // restores the picture. The top byte is left alone.
    auto flip = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < t.width && y < t.height && (x + y) % 2 == 0)
            t.Row(y)[x] ^= 0x00FFFFFFu;
    };
    for (int x = r->left; x < r->right; ++x) {
        flip(x, r->top);
        // In a rectangle one pixel high both edges are the same row, and flipping it twice would
        // erase it.
        if (r->bottom - 1 != r->top)
            flip(x, r->bottom - 1);
    }
    // The corners belong to the horizontal edges above, so the sides start one row in and end one
    // row early.
    for (int y = r->top + 1; y < r->bottom - 1; ++y) {
        flip(r->left, y);
        if (r->right - 1 != r->left)
            flip(r->right - 1, y);
    }
    return 1;
}

namespace GdiPixels {

View OfBitmap(HBITMAP bitmap)
{
    // A view is read top row first, so bottom-up bitmaps give an empty one.
    if (!bitmap || !LiveObjects().count(bitmap) || !bitmap->topDown || bitmap->brush)
        return {};
    return {bitmap->words.data(), bitmap->width, bitmap->height};
}

View OfWindow(HWND hwnd)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return {};
    FitSurface(*w);
    // The view points into the window's surface and holds until the surface is resized or the
    // window goes away.
    return {w->surface.data(), w->surfaceWidth, w->surfaceHeight};
}

bool WritePng(const View& view, const std::string& path)
{
    if (!view.words || view.width <= 0 || view.height <= 0)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(size_t(view.width) * 3);
    bool ok = png && info;
    // libpng reports an error by jumping back here with a nonzero value, which leads to the else
    // branch. The row buffer is made beforehand, so the jump does not skip its destruction.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(view.width), png_uint_32(view.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < view.height; ++y) {
            const uint32_t* words = view.words + size_t(y) * view.width;
            for (int x = 0; x < view.width; ++x) {
                // Splits a word into RGB bytes: 0x00336699 is written as 99, 66, 33. The top byte
                // is dropped.
                row[size_t(x) * 3 + 0] = png_byte(words[x] & 0xFF);
                row[size_t(x) * 3 + 1] = png_byte((words[x] >> 8) & 0xFF);
                row[size_t(x) * 3 + 2] = png_byte((words[x] >> 16) & 0xFF);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose comes first in the expression so that the file is closed even after a failure; an
    // error while flushing counts as one too.
    ok = std::fclose(file) == 0 && ok;
    // Leaves no half-written picture behind.
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

}  // namespace GdiPixels

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/curves/PointF.h"

// The 32-bit off-screen canvas every control draws into. Pixel words have the
// COLORREF layout (red in the low byte), row 0 at the top; with the alpha flag
// the high byte of a colour is its opacity. The words belong to the window
// (its DIB section): the canvas only points at them. Every primitive clips to
// the canvas and skips what lies outside it.
class PixelCanvas {
public:
    // Text is the one thing the canvas cannot draw itself: the window's device
    // context draws and measures it into the same words.
    class TextDevice {
    public:
        virtual ~TextDevice() = default;
        virtual void DrawText(int x, int y, const std::wstring& text, uint32_t colour) = 0;
        virtual void Measure(const std::wstring& text, int* width, int* height) = 0;
    };
    struct Extent {
        int width = 0, height = 0;
    };

    enum Flag : uint8_t {
        kDirty = 1,           // must be redrawn before the next blit
        kBottomUp = 2,        // y runs upward: y becomes height - 1 - y
        kRelative = 4,        // drawing coordinates are fractions of the size
        kAlphaFromColor = 8,  // the colour's high byte is its opacity
    };

    // Antialiasing weights are integers in units of 1/kWeightOne.
    static constexpr int kWeightOne = 2048;

    // Points the canvas at width x height words (row-major, top row first);
    // null pixels leave it without a canvas.
    void Bind(uint32_t* bits, int w, int h);
    void Unbind();

    bool HasPixels() const { return pixels != nullptr; }
    int Width() const { return width; }
    int Height() const { return height; }
    uint32_t* Pixels() { return pixels; }
    // The word at (x, y), top-down, with no flip; 0 off the canvas.
    uint32_t At(int x, int y) const;

    bool Has(Flag f) const { return (flags & f) != 0; }
    void Set(Flag f, bool on) { flags = on ? uint8_t(flags | f) : uint8_t(flags & ~f); }

    PointF Pen() const { return pen; }
    void MoveTo(PointF p) { pen = p; }

    // Integer pixels (never scaled); a negative size extends the other way.
    void FillRect(int x, int y, int w, int h, uint32_t colour);
    // Adds the three colour bytes to the pixel's, each wrapping modulo 256.
    void AddPixel(int x, int y, uint32_t colour);
    // A bilinear splat over the four pixels around (x, y).
    void PlotSmooth(float x, float y, uint32_t colour);
    void LineTo(PointF b, uint32_t colour);
    void Line(PointF a, PointF b, uint32_t colour);
    void Ellipse(PointF centre, PointF radii, uint32_t colour, bool filled);
    // A black-and-white dashed outline, four pixels per dash.
    void DashedRect(int x0, int y0, int x1, int y1);

    // Not owned; null leaves text undrawn and unmeasured (0 x 0).
    void SetTextDevice(TextDevice* device) { textDevice = device; }
    // One line with its top-left at (x, y) (the y flipped on a bottom-up canvas).
    void Text(int x, int y, const wchar_t* text, uint32_t colour);
    // The size of the printf-style formatted text.
    Extent TextExtent(const wchar_t* format, ...);

    // The unit steps an ellipse outline walks: n points from (1, 0), each
    // the previous one turned by the same small angle.
    static std::vector<PointF> OutlineDirections(float rx, float ry);

private:
    float FlipY(float y) const { return Has(kBottomUp) ? float(height - 1) - y : y; }
    int FlipY(int y) const { return Has(kBottomUp) ? height - 1 - y : y; }
    PointF Scaled(PointF p) const;
    bool OnCanvas(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // Moves each colour byte toward the colour's by weight / kWeightOne.
    void Blend(int x, int y, uint32_t colour, int weight);
    // A bilinear splat at canvas pixels (already scaled and flipped).
    void Splat(float x, float y, uint32_t colour, float alpha);
    void FillEllipse(PointF c, PointF r, uint32_t colour);
    float Alpha(uint32_t colour) const;

    PointF pen{0.0f, 0.0f};
    uint8_t flags = 0;
    int width = -1;
    int height = -1;
    uint32_t* pixels = nullptr;
    TextDevice* textDevice = nullptr;
};

// True when min(corner) <= coordinate < max(corner) on both axes.
bool RectContains(int x0, int y0, int x1, int y1, int px, int py);

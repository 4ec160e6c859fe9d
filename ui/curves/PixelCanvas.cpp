/*
 * Draws pixels, lines, ellipses and rectangles into a 32-bit buffer that Bind is given and that is
 * not freed here; text goes to a separate device. Drawing calls turn the caller's y into a buffer
 * row with FlipY, once per coordinate. Lines, smooth points and ellipses first scale fractions to
 * pixels when kRelative is set, then mostly end in Blend, which mixes by weight and drops what is
 * off the canvas. The other shapes write whole pixels. Line remembers its end as the pen, from
 * which LineTo continues.
 */
#include "ui/curves/PixelCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cwchar>
#include <numbers>

namespace {

int Channel(uint32_t word, int i) { return int((word >> (8 * i)) & 0xFF); }

// Clips the segment a-b to lo <= coordinate <= hi on one axis (axis 0 is x),
// moving an end beyond an edge along the segment onto it. False when both
// ends lie beyond the same edge.
bool ClipAxis(PointF& a, PointF& b, int axis, float lo, float hi)
{
    auto coord = [axis](PointF& p) -> float& { return axis == 0 ? p.x : p.y; };
    for (float edge : {lo, hi}) {
        bool aOut = edge == lo ? coord(a) < lo : coord(a) > hi;
        bool bOut = edge == lo ? coord(b) < lo : coord(b) > hi;
        if (aOut && bOut)
            return false;
        if (aOut || bOut) {
            PointF& out = aOut ? a : b;
            PointF& in = aOut ? b : a;
            // One end is inside and the other beyond the edge, so the divisor is not zero. From x
            // = 30 to x = -10 with edge 0, t = -30 / -40 = 0.75, and the outer end moves to 0.
            float t = (edge - coord(in)) / (coord(out) - coord(in));
            PointF moved = in + (out - in) * t;
            // Rounding could leave the moved end just off the edge, so the coordinate is set
            // exactly.
            coord(moved) = edge;
            out = moved;
        }
    }
    return true;
}

}  // namespace

void PixelCanvas::Bind(uint32_t* bits, int w, int h)
{
    pixels = bits;
    // Null bits override the sizes passed in, so an unbound canvas has -1 for both.
    width = bits ? w : -1;
    height = bits ? h : -1;
}

void PixelCanvas::Unbind() { Bind(nullptr, 0, 0); }

void PixelCanvas::Text(int x, int y, const wchar_t* text, uint32_t colour)
{
    if (textDevice && text)
        textDevice->DrawText(x, FlipY(y), text, colour);
}

PixelCanvas::Extent PixelCanvas::TextExtent(const wchar_t* format, ...)
{
    Extent extent;
    if (!textDevice || !format)
        return extent;
    // vswprintf says only that a buffer was too small: grow until it fits.
    std::wstring text;
    for (size_t size = 256; size <= (size_t(1) << 20); size *= 2) {
        text.resize(size);
        va_list args;
        // Each attempt consumes the argument list, so it is started anew for every buffer size. If
        // even the largest buffer fails, the default extent is returned.
        va_start(args, format);
        int n = std::vswprintf(text.data(), size, format, args);
        va_end(args);
        if (n >= 0) {
            text.resize(size_t(n));
            textDevice->Measure(text, &extent.width, &extent.height);
            break;
        }
    }
    return extent;
}

uint32_t PixelCanvas::At(int x, int y) const
{
    // Takes y as a buffer row, without the FlipY that the drawing calls apply.
    return pixels && OnCanvas(x, y) ? pixels[size_t(y) * width + x] : 0;
}

PointF PixelCanvas::Scaled(PointF p) const
{
    return Has(kRelative) ? PointF{p.x * float(width), p.y * float(height)} : p;
}

float PixelCanvas::Alpha(uint32_t colour) const
{
    // With the flag set, a colour whose top byte is 0 is wholly transparent.
    return Has(kAlphaFromColor) ? float(colour >> 24) / 255.0f : 1.0f;
}

void PixelCanvas::FillRect(int x, int y, int w, int h, uint32_t colour)
{
    if (!pixels)
        return;
    // A negative size extends backwards and includes the starting pixel: x = 10 with w = -3 covers
    // columns 8 to 10.
    int xa = w >= 0 ? x : x + w + 1, xb = w >= 0 ? x + w - 1 : x;
    int ya = h >= 0 ? y : y + h + 1, yb = h >= 0 ? y + h - 1 : y;
    int rowA = FlipY(ya), rowB = FlipY(yb);
    // Flipping can reverse the two rows, so they are put in order again before clipping.
    int top = std::max(std::min(rowA, rowB), 0), bottom = std::min(std::max(rowA, rowB), height - 1);
    xa = std::max(xa, 0);
    xb = std::min(xb, width - 1);
    for (int row = top; row <= bottom; ++row)
        for (int col = xa; col <= xb; ++col)
            pixels[size_t(row) * width + col] = colour;
}

void PixelCanvas::AddPixel(int x, int y, uint32_t colour)
{
    y = FlipY(y);
    if (!pixels || !OnCanvas(x, y))
        return;
    uint32_t& word = pixels[size_t(y) * width + x];
    uint32_t sum = word & 0xFF000000u;
    for (int i = 0; i < 3; ++i)
        sum |= uint32_t((Channel(word, i) + Channel(colour, i)) & 0xFF) << (8 * i);
    word = sum;
}

void PixelCanvas::Blend(int x, int y, uint32_t colour, int weight)
{
    // Expects y as a buffer row and a bound canvas, which the callers have checked.
    if (!OnCanvas(x, y) || weight <= 0)
        return;
    uint32_t& word = pixels[size_t(y) * width + x];
    uint32_t out = word & 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        int old = Channel(word, i);
        // The difference is signed, so a channel can also fall. Half of kWeightOne takes 100
        // towards 200 to 150.
        out |= uint32_t(old + weight * (Channel(colour, i) - old) / kWeightOne) << (8 * i);
    }
    word = out;
}

void PixelCanvas::Splat(float x, float y, uint32_t colour, float alpha)
{
    float fx0 = std::floor(x), fy0 = std::floor(y);
    // Converting a huge float to int is undefined, so this comes first. Written negated, it also
    // rejects NaN, and the limit leaves room for ix + 1.
    if (!(std::fabs(fx0) < 1e9f && std::fabs(fy0) < 1e9f))
        return;
    int ix = int(fx0), iy = int(fy0);
    float fx = x - fx0, fy = y - fy0;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            // Shares the point among four pixels by nearness: x = 2.25 on a whole y gives column 2
            // a weight of 0.75 and column 3 one of 0.25.
            float wx = dx ? fx : 1.0f - fx, wy = dy ? fy : 1.0f - fy;
            Blend(ix + dx, iy + dy, colour, int(std::lround(alpha * wx * wy * kWeightOne)));
        }
}

void PixelCanvas::PlotSmooth(float x, float y, uint32_t colour)
{
    if (!pixels)
        return;
    PointF p = Scaled({x, y});
    Splat(p.x, FlipY(p.y), colour, Alpha(colour));
}

void PixelCanvas::LineTo(PointF b, uint32_t colour) { Line(pen, b, colour); }

void PixelCanvas::Line(PointF a, PointF b, uint32_t colour)
{
    // The pen takes the unclipped end, even if nothing is drawn, so a chain of LineTo calls keeps
    // its shape where it leaves the canvas.
    pen = b;
    if (!pixels)
        return;
    // Clipping happens in the caller's units, before scaling, so the far edge is 1 for relative
    // coordinates.
    PointF extent = Has(kRelative) ? PointF{1.0f, 1.0f} : PointF{float(width), float(height)};
    if (!ClipAxis(a, b, 0, 0.0f, extent.x) || !ClipAxis(a, b, 1, 0.0f, extent.y))
        return;
    PointF d = Scaled(b) - Scaled(a);
    // Two samples per pixel along the longer axis: a step of (10, 4) pixels takes 20.
    int n = 2 * int(std::lround(std::max(std::fabs(d.x), std::fabs(d.y))));
    if (n == 0) {
        PlotSmooth(a.x, a.y, colour);
        return;
    }
    PointF step = (b - a) * (1.0f / float(n));
    // The end point is left out, so the next segment of a chain does not blend it twice.
    for (int k = 0; k < n; ++k) {
        PointF p = a + step * float(k);
        PlotSmooth(p.x, p.y, colour);
    }
}

std::vector<PointF> PixelCanvas::OutlineDirections(float rx, float ry)
{
    double q = std::pow((rx - ry) / (rx + ry), 2.0);
    double perimeter = std::numbers::pi * (rx + ry) * (1.0 + 3.0 * q / (10.0 + std::sqrt(4.0 - 3.0 * q)));
    // About one point per pixel of the rim, plus 16: a circle of radius 10 has a perimeter of 62.8
    // and gets 78 points. The 16 also keeps t below 1, as the square root needs.
    int n = int(perimeter) + 16;
    double t = 2.0 * std::numbers::pi / n, c = std::sqrt(1.0 - t * t);
    std::vector<PointF> dirs;
    dirs.reserve(size_t(n));
    double cs = 1.0, sn = 0.0;
    for (int k = 0; k < n; ++k) {
        dirs.push_back({float(cs), float(sn)});
        // Turns the direction by a fixed small angle without calling sin or cos each time. As c *
        // c + t * t is 1, its length stays 1. The new cosine waits in next because the sine still
        // needs the old one.
        double next = cs * c - sn * t;
        sn = sn * c + cs * t;
        cs = next;
    }
    return dirs;
}

void PixelCanvas::Ellipse(PointF centre, PointF radii, uint32_t colour, bool filled)
{
    if (!pixels)
        return;
    PointF c = Scaled(centre), r = Scaled(radii);
    // From here on the centre is a buffer row, so the loops below must not flip again.
    c.y = FlipY(c.y);
    if (filled) {
        FillEllipse(c, r, colour);
        return;
    }
    // OutlineDirections divides by the sum of the radii.
    if (r.x + r.y < 1e-6f)
        return;
    float alpha = Alpha(colour);
    for (PointF u : OutlineDirections(r.x, r.y))
        Splat(c.x + r.x * u.x, c.y + r.y * u.y, colour, alpha);
}

// Coverage from the signed squared distance to the rim, f^2 / |grad f|^2:
// full a pixel inside, half on the rim, none a pixel outside.
void PixelCanvas::FillEllipse(PointF c, PointF r, uint32_t colour)
{
    if (!(r.x > 0.0f && r.y > 0.0f))
        return;
    // The box is clamped to the canvas, which is what lets full pixels be written below without a
    // bounds test.
    int x0 = std::max(int(std::floor(c.x - r.x)), 0), x1 = std::min(int(std::ceil(c.x + r.x + 1)), width - 1);
    int y0 = std::max(int(std::floor(c.y - r.y)), 0), y1 = std::min(int(std::ceil(c.y + r.y + 1)), height - 1);
    double rx2 = double(r.x) * r.x, ry2 = double(r.y) * r.y;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            double dx = x - c.x, dy = y - c.y;
            // f is 1 at the centre, 0 on the rim and negative outside.
            double f = 1.0 - dx * dx / rx2 - dy * dy / ry2;
            // The gradient vanishes at the centre; the tiny term avoids a division by zero there,
            // and the large quotient counts as full cover.
            double g = std::pow(2.0 * dx / rx2, 2.0) + std::pow(2.0 * dy / ry2, 2.0) + 1e-12;
            // For radius 10, a pixel 9 from the centre gets 1.06 and is full, one at 10 gets 0.5,
            // and one at 11 gets 0.04.
            double cover = ((f < 0 ? -1.0 : 1.0) * f * f / g + 1.0) / 2.0;
            if (cover < 0.0)
                continue;
            if (cover >= 1.0)
                pixels[size_t(y) * width + x] = colour;
            else
                Blend(x, y, colour, int(std::lround(cover * kWeightOne)));
        }
}

void PixelCanvas::DashedRect(int x0, int y0, int x1, int y1)
{
    if (!pixels)
        return;
    auto dash = [this](int x, int y, int along) {
        y = FlipY(y);
        // Dashes are 4 pixels black, then 4 white, counted from the canvas origin and not from the
        // corner, so they stay still while the rectangle is resized.
        if (OnCanvas(x, y))
            pixels[size_t(y) * width + x] = (along / 4) % 2 == 0 ? 0x000000u : 0xFFFFFFu;
    };
    int sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
    for (int x = x0; x != x1; x += sx) {
        dash(x, y0, x);
        dash(x, y1, x);
    }
    for (int y = y0; y != y1; y += sy) {
        dash(x0, y, y);
        dash(x1, y, y);
    }
}

bool RectContains(int x0, int y0, int x1, int y1, int px, int py)
{
    // The corners may come in either order. The lower edges count as inside and the upper ones do
    // not: 0 .. 10 holds 0 and 9 but not 10, and a band without width or height holds nothing.
    return std::min(x0, x1) <= px && px < std::max(x0, x1) && std::min(y0, y1) <= py && py < std::max(y0, y1);
}

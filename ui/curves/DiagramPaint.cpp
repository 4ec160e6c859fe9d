// The diagram's drawing: an adaptive labelled grid that works on linear and
// logarithmic axes, the axis lines, the curve and its points. The canvas is
// bottom-up and draws lines and circles in fractions of its size.

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "ui/curves/DiagramControl.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kLabelGrey = 0xB4B4B4;
constexpr uint32_t kCurveBlue = 0xFF0000;
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kLightBlue = 0xFF8000;
constexpr uint32_t kDarkGreen = 0x008000;
constexpr double kSignImportance = 10000.0;
constexpr float kCurveStep = 0.02f;
constexpr float kBeyondEnds = 1000.0f;
// Far below a pixel's share of a grid step, and enough that a pixel lying on
// a multiple of the step carries its line despite rounding.
constexpr double kStepSlack = 1e-4;

long Nearest(double v)
{
    return std::lround(v);
}

// A pixel row or column, or one just off the canvas when v lies far outside.
int PixelOrOff(double v)
{
    return !(v > -1.0) ? -1 : v > 1e6 ? 1000000 : int(Nearest(v));
}

// What one pixel of an axis shows of the grid.
struct GridPixel {
    bool line = false;
    bool sign = false;
    double importance = 1.0;   // b
    double spacing = 0.0;      // I, pixels per step as adjusted
    double labelFactor = 1.0;  // l
    double label = 0.0;        // L
};

// Pixel j's place on the grid of an axis: curve-space coordinate A of the
// pixel and P of the one before it, step M, and on a logarithmic axis the
// mantissa digits at the axis's resolution.
class AxisGrid {
public:
    AxisGrid(int pixels, float offset, float scale, bool logarithmic)
        : n(pixels),
          offset(offset),
          scale(scale),
          log(logarithmic)
    {
        step = log ? 1.0 : std::pow(10.0, std::floor(std::log10(std::fabs(double(scale))) + 0.0001) - 2.0);
        if (log) {
            double r = std::pow(10.0, double(scale) / n) - 1.0;
            digits = r > 0.0 ? -double(Nearest(std::log10(r))) : 0.0;
            mantissaStep = std::pow(10.0, 1.0 - digits);
        }
    }

    GridPixel At(int j) const
    {
        GridPixel g;
        double a = Coordinate(j), p = Coordinate(j > 0 ? j - 1 : 0);
        long c = Cell(a), e = Cell(p);
        long d = Mantissa(a, c), dp = Mantissa(p, e);
        g.sign = (p > 0.0) != (a > 0.0);
        bool cell = c != e;
        bool mantissa = log && digits != 0.0 && d != dp;
        g.line = g.sign || cell || mantissa;
        if (!g.line)
            return g;
        g.spacing = n * step / scale;
        long j10 = 1;
        if (g.sign)
            g.importance = kSignImportance;
        else if (cell)
            g.importance = CellImportance(c, e);
        else {
            j10 = (d / 10 != dp / 10 ? 10 : 1) * (d / 100 != dp / 100 ? 10 : 1);
            g.spacing *= mantissaStep * 0.5;
        }
        long k = a < 0.0 ? e : c;
        g.label = step * g.importance * std::trunc(double(k) / g.importance);
        if (log) {
            g.label = std::pow(10.0, g.label);
            if (mantissa && !cell && !g.sign) {
                double lead = double(j10) * std::trunc(double(d) / double(j10));
                g.label *= mantissaStep * lead;
                g.spacing *= double(j10);
                g.labelFactor = 1.0 / (mantissaStep * lead);
            }
        }
        return g;
    }

private:
    double Coordinate(int j) const { return double(j) / n * scale + offset; }
    long Cell(double a) const { return Nearest(std::floor(a / step + kStepSlack)); }
    long Mantissa(double a, long cell) const
    {
        return log ? Nearest(std::floor(std::pow(10.0, a - 1.0 - double(cell) + digits))) : 0;
    }
    // 1, 5, 10, 50, 100 or 500: rarer multiples of the step weigh more.
    static double CellImportance(long c, long e)
    {
        double b = c / 5 != e / 5 ? 5.0 : 1.0;
        if (c / 10 != e / 10)
            b *= 2.0;
        if (c / 50 != e / 50)
            b *= 5.0;
        if (c / 100 != e / 100)
            b *= 2.0;
        if (c / 500 != e / 500)
            b *= 5.0;
        return b;
    }

    int n;
    double offset, scale;
    bool log;
    double step = 1.0;          // M
    double digits = 0.0;        // e
    double mantissaStep = 1.0;  // g
};

// Subtracting k from every byte, wrapping: a pixel crossed twice darkens twice.
uint32_t Darkening(int k)
{
    uint32_t byte = uint32_t(256 - k) & 0xFF;
    return byte | byte << 8 | byte << 16;
}

}  // namespace

void CDiagramControl::OnPaint(void*)
{
    PixelCanvas& canvas = Canvas();
    if (!canvas.HasPixels())
        return;
    int width = canvas.Width(), height = canvas.Height();
    bool enabled = !Link() || Link()->IsEnabled();
    canvas.FillRect(0, 0, width, height, enabled ? kWhite : kGrey);
    PaintGrid(0);
    PaintGrid(1);
    canvas.FillRect(0, PixelOrOff(-(height * double(offset[1])) / scale[1]), width, 1, kBlack);
    canvas.FillRect(PixelOrOff(-(width * double(offset[0])) / scale[0]), 0, 1, height, kBlack);
    if (InMode(kBanding) && Link()) {
        Point at = Link()->CursorPos();
        canvas.DashedRect(DragOrigin().x, DragOrigin().y, at.x, at.y);
    }
    if (GetCount() == 0 || GetCount() % 3 != 0)
        return;
    PaintCurve();
    PaintPoints();
}

void CDiagramControl::PaintGrid(int axis)
{
    PixelCanvas& canvas = Canvas();
    int n = axis == 0 ? canvas.Width() : canvas.Height();
    int across = axis == 0 ? canvas.Height() : canvas.Width();
    AxisGrid grid(n, offset[axis], scale[axis], IsLog(axis));
    for (int j = 0; j < n; ++j) {
        GridPixel g = grid.At(j);
        if (!g.line)
            continue;
        wchar_t text[64];
        std::swprintf(text, 64, L"%g  ", g.label);
        PixelCanvas::Extent extent = canvas.TextExtent(L"%ls", text);
        double spacing = g.labelFactor * g.importance * g.spacing;
        if (axis == 0 && spacing > extent.width)
            canvas.Text(j, extent.height, text, kLabelGrey);
        else if (axis == 1 && spacing > 1.5 * extent.height)
            canvas.Text(0, j + extent.height, text, kLabelGrey);
        if (g.sign)
            continue;
        int k = int(std::min(127.0, std::trunc(0.5 * g.importance * g.spacing)));
        if (k <= 0)
            continue;
        uint32_t darker = Darkening(k);
        for (int i = 0; i < across; ++i)
            axis == 0 ? canvas.AddPixel(j, i, darker) : canvas.AddPixel(i, j, darker);
    }
}

// The straight continuations beyond the end keys reach the edges.
void CDiagramControl::PaintCurve()
{
    PixelCanvas& canvas = Canvas();
    float keys = float(GetCount() / 3);
    canvas.MoveTo(curve.EvalAtParam(-kBeyondEnds));
    canvas.LineTo(curve.EvalAtParam(0.0f), kCurveBlue);
    for (int i = 0; float(i) * kCurveStep < keys; ++i)
        canvas.LineTo(curve.EvalAtParam(float(i) * kCurveStep), kCurveBlue);
    canvas.LineTo(curve.EvalAtParam(keys + kBeyondEnds), kCurveBlue);
}

void CDiagramControl::PaintPoints()
{
    PixelCanvas& canvas = Canvas();
    float r = float(GetMarkSize() / 2);
    PointF radii{r / float(canvas.Width()), r / float(canvas.Height())};
    auto at = [this](int i) { return PointF{curve.points[i].x, curve.points[i].y}; };
    int selected = GetSelected();
    int key = selected >= 0 && selected < GetCount() ? selected - selected % 3 + 1 : -1;
    if (key > 0) {
        canvas.Line(at(key), at(key + 1), kGrey);
        canvas.Line(at(key), at(key - 1), kGrey);
    }
    for (int i = 1; i < GetCount(); i += 3)
        canvas.Ellipse(at(i), radii, IsMarked(i) || i == selected ? kMagenta : kRed, true);
    if (key > 0)
        for (int handle : {key + 1, key - 1})
            canvas.Ellipse(at(handle), radii, handle == selected ? kLightBlue : kDarkGreen, true);
}

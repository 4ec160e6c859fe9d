/*
 * Draws a progress bar from a prerendered bitmap, so that a new value costs at most six copies and
 * no shading. Draw, reached from both SetValue and OnPaint, calls Rebuild first if the colours or
 * the size have changed, then picks pieces by the value. Rebuild lays out m_parts, draws the
 * track, copies it to the lower row and draws the full bar over that copy. m_cachedSize,
 * m_background and m_foreground record what the bitmap was rendered with, so Draw updates them
 * before Rebuild reads them.
 */
#include "installer/ui/gui/wxCustomProgressBar.h"

#include <algorithm>
#include <cmath>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include "installer/ui/gui/ColourArithmetic.h"

namespace {

constexpr uint32_t kDefaultRange = 100;
constexpr float kSmoothing = 0.6f;
constexpr float kShadow = 0.5f;
constexpr float kHighlight = 1.25f;

void Plot(wxMemoryDC& dc, int x, int y, const wxColour& colour)
{
    // DrawPoint takes its colour from the pen, so the pen stays changed after the call.
    dc.SetPen(wxPen(colour, 1, wxPENSTYLE_SOLID));
    dc.DrawPoint(x, y);
}

}  // namespace

// The parent must not be null: its background is read here, once, for the area outside the rounded
// corners. Nothing is rendered yet; the null m_bitmap makes the first Draw do it.
wxCustomProgressBar::wxCustomProgressBar(wxWindow* parent, int id, int range, const wxPoint& position,
                                         const wxSize& size, long style, int radius)
    : wxPanel(parent, id, position, size, style, "panel"),
      m_cachedSize(size),
      m_radius(radius),
      m_range(range == 0 ? kDefaultRange : static_cast<uint32_t>(range))
{
    // The paint covers every pixel, so the toolkit need not clear first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &wxCustomProgressBar::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, &wxCustomProgressBar::OnEraseBackground, this);
    m_parentBackground = parent->GetBackgroundColour();
    m_background = GetBackgroundColour();
    m_foreground = GetForegroundColour();
}

wxCustomProgressBar::~wxCustomProgressBar()
{
    delete m_bitmap;
}

void wxCustomProgressBar::SetValue(unsigned value)
{
    // The clamp keeps the bar's length within its middle part, so no piece in Draw gets a negative
    // width from a large value: 150 of 100 is stored as 100.
    m_value = std::min<uint32_t>(value, m_range);
    Redraw();
}

void wxCustomProgressBar::Redraw()
{
    wxClientDC dc(this);
    Draw(dc);
}

void wxCustomProgressBar::OnPaint(wxPaintEvent&)
{
    // This DC needs the background style set in the constructor. Its buffer hides the moment when
    // bar pieces overwrite the track.
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}

bool wxCustomProgressBar::NeedsRebuild() const
{
    return !m_bitmap || !SameRgb(GetBackgroundColour(), m_background) ||
           !SameRgb(GetForegroundColour(), m_foreground) || GetSize() != m_cachedSize;
}

void wxCustomProgressBar::Draw(wxDC& dc)
{
    if (NeedsRebuild()) {
        m_background = GetBackgroundColour();
        m_foreground = GetForegroundColour();
        m_cachedSize = GetSize();
        Rebuild();
    }
    if (!m_bitmap || !m_bitmap->IsOk())
        return;
    // A bitmap can be selected into one memory DC at a time; Rebuild's own DC is gone by now.
    wxMemoryDC source(*m_bitmap);
    const int W = m_cachedSize.x;
    const int H = m_cachedSize.y;
    const int R = m_radius;
    // With W = 200, R = 5 and a value of 50 in 100, middle is 182 and n is 91.
    const uint32_t middle = static_cast<uint32_t>(m_parts[kBarMiddle].width);
    // In 64 bits, so a wide range does not overflow on its way down.
    const int n = static_cast<int>(uint64_t(m_value) * middle / m_range);
    // Too short for two rounded ends and a middle, so the upper row is copied whole as an empty
    // track.
    if (n <= 1) {
        dc.Blit(0, 0, W, H, &source, 0, 0, wxCOPY, false);
        return;
    }
    // The order matters where pieces overlap. With W = 200, R = 5 and n = 91, the track covers
    // columns 0-4 and 104-199 and the bar 4-103, so the bar's left end must come after the track's
    // to win column 4. At the full n = 182 the middle track piece has width 0.
    struct Piece {
        int x;
        int width;
        Part from;
    } const pieces[] = {
        {0, R, kTrackLeft},
        {3 * R + n - 2, W - 4 * R + 2 - n, kTrackMiddle},  // all its columns are alike
        {W - R, R, kTrackRight},
        {R - 1, R - 1, kBarLeft},
        {2 * R - 2, n + 1, kBarMiddle},
        {2 * R + n - 1, R - 1, kBarRight},
    };
    // An empty piece is left out: the cairo-drawn DCs stop drawing at all
    // after a blit of width 0.
    for (const Piece& p : pieces)
        if (p.width > 0)
            dc.Blit(p.x, 0, p.width, H, &source, m_parts[p.from].x, m_parts[p.from].y, wxCOPY, false);
}

void wxCustomProgressBar::Rebuild()
{
    delete m_bitmap;
    // Cleared at once, so an early return for an empty size leaves null and the next Draw tries
    // again.
    m_bitmap = nullptr;
    const int W = m_cachedSize.x;
    const int H = m_cachedSize.y;
    const int R = m_radius;
    m_parts[kTrackLeft] = wxRect(0, 0, R, H);
    m_parts[kTrackMiddle] = wxRect(R, 0, W - 2 * R, H);
    m_parts[kTrackRight] = wxRect(W - R, 0, R, H);
    m_parts[kBarLeft] = wxRect(R - 1, H, R - 1, H);
    m_parts[kBarMiddle] = wxRect(2 * R - 2, H, W - 4 * R + 2, H);
    m_parts[kBarRight] = wxRect(W - 2 * R + 1, H, R - 1, H);
    if (W <= 0 || H <= 0)
        return;
    m_bitmap = new wxBitmap(W, 2 * H);
    wxMemoryDC dc(*m_bitmap);
    if (!dc.IsOk())
        return;
    DrawTrack(dc, W, H, R);
    // The bar's smoothed ends are drawn over real track pixels, so the track must be finished
    // before it is copied.
    dc.Blit(0, H, W, H, &dc, 0, 0, wxCOPY);
    DrawBar(dc, W - 2 * R, H, R);
}

void wxCustomProgressBar::DrawTrack(wxMemoryDC& dc, int W, int H, int R)
{
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(m_background, wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(0, 0, W, H);

    // The corner picture: a circle of radius R - 1 around the grid's centre
    // cross, dark on its upper-left rim, light on the row under the track,
    // the parent's colour outside.
    const int E = 2 * R + 2;
    const std::vector<float> d = BuildDistanceGrid(E, static_cast<float>(R - 1));
    const wxColour shadow = ScaleColour(m_background, kShadow);
    const wxColour highlight = ScaleColour(m_parentBackground, kHighlight);
    const float r = static_cast<float>(R);
    ColourGrid corner(E, E);
    // Rows go top to bottom because the last row looks at the cell above it to find where the
    // track ends.
    for (int j = 0; j < E; ++j)
        for (int x = 0; x < E; ++x) {
            const float distance = d[static_cast<size_t>(j) * E + x];
            wxColour cell = m_background;
            if (std::abs(distance) < r && x + j <= E)
                cell = shadow;
            else if (j == E - 1 && (SameRgb(corner.At(x, j - 1), m_background) || SameRgb(corner.At(x, j - 1), shadow)))
                cell = highlight;
            else if (distance >= r)
                cell = m_parentBackground;
            corner.At(x, j) = cell;
        }
    // Smoothing comes last, as the tests above compare exact colours.
    SmoothColours(corner, kSmoothing);

    // Edge k < R lies at the near side, the others at the far side.
    auto at = [R](int k, int length) { return k < R ? k : k + length - 2 * R - 1; };
    // With R = 5 and H = 20, k = 0-4 gives rows 0-4 and k = 5-10 gives rows 14-19. The colours
    // come from the corner picture's middle column, skipping its row 0.
    for (int k = 0; k <= 2 * R; ++k) {
        dc.SetPen(wxPen(corner.At(E / 2, k + 1), 1, wxPENSTYLE_SOLID));
        dc.DrawLine(0, at(k, H), W, at(k, H));
    }
    // DrawLine leaves out its end point, so these columns stop above the bottom row and keep the
    // highlight drawn there.
    for (int k = 0; k <= 2 * R; ++k) {
        dc.SetPen(wxPen(corner.At(k + 1, E / 2), 1, wxPENSTYLE_SOLID));
        dc.DrawLine(at(k, W), 0, at(k, W), H - 1);
    }
    // The corners go last, replacing the crossings of the straight edges.
    for (int k = 0; k <= 2 * R; ++k)
        for (int m = 0; m <= 2 * R; ++m)
            Plot(dc, at(m, W), at(k, H), corner.At(m + 1, k + 1));
}

void wxCustomProgressBar::DrawBar(wxMemoryDC& dc, int barWidth, int H, int R)
{
    const wxColour& fg = m_foreground;
    // A brightest channel of 200 gives an offset of -50.
    const int brightest = std::max({fg.Red(), fg.Green(), fg.Blue()});
    const wxColour dark = OffsetColour(fg, -(brightest / 4));

    // The rows between the track's edges: H = 20 and R = 5 give 9 lines, on rows 5-13 of the lower
    // half, with t falling from 1 to 1/9.
    const int lines = H - 2 * R - 1;
    const float step = 1.0f / static_cast<float>(lines);
    float t = 1.0f;
    for (int k = 0; k < lines; ++k, t -= step) {
        dc.SetPen(wxPen(MixColours(fg, dark, t), 1, wxPENSTYLE_SOLID));
        dc.DrawLine(R, H + R + k, barWidth, H + R + k);
    }

    // The rounded ends: the same shading, cut by a circle of radius R - 2
    // and framed in the track's colour.
    const int G = lines + 2;
    const int N = 2 * R;
    const std::vector<float> d = BuildDistanceGrid(N, static_cast<float>(R - 2));
    const float r = static_cast<float>(R);
    ColourGrid ends(N, G);
    t = 1.0f;
    // The lower corners reuse the last rows of the distance grid: with G = 11 and N = 10, row 10
    // reads grid row 9.
    for (int y = 0; y < G; ++y) {
        for (int x = 0; x < N; ++x) {
            const bool frame = y == 0 || y == G - 1 || x == 0 || x == N - 1;
            const bool outsideTop = y < R && d[static_cast<size_t>(y) * N + x] >= r;
            const bool outsideBottom = y > G - R && d[static_cast<size_t>(y - G + N) * N + x] >= r;
            ends.At(x, y) = frame || outsideTop || outsideBottom ? m_background : MixColours(fg, dark, t);
        }
        // t is held over the frame row, so row y gets the shade of line y - 1 and the ends match
        // the middle.
        if (y > 0 && y < G - 1)
            t -= step;
    }
    SmoothColours(ends, kSmoothing);
    // The frame rows only feed the smoothing and are not plotted. With W = 200 and R = 5 the left
    // half lands on columns 4-8, the right half on 190-194.
    for (int y = 1; y <= G - 2; ++y)
        for (int x = 0; x < N; ++x)
            Plot(dc, x < R ? x + R - 1 : x + barWidth - R, y + H + R - 1, ends.At(x, y));
}

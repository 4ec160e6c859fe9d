// The gradient's window half: the strip and its key markers, panning and
// zooming the range, dragging keys, picking colours and the context menu's
// commands. Everything reaches the window through the link; without one the
// operations change the model and draw nothing.

#include <algorithm>
#include <cmath>

#include "ui/curves/GradientControl.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kMagenta = 0xFF00FF;

uint32_t ByteOf(float channel)
{
    float v = channel * 255.0f;
    // The negated test also sends NaN to 0, since lround has no defined result for it. Values of
    // 1.0 and above give 255; 0.5 becomes 127.5 and rounds to 128.
    return !(v > 0.0f) ? 0u : v >= 255.0f ? 255u : uint32_t(std::lround(v));
}

uint32_t ColorRef(const GlimraUtils::Color& c)
{
    // Red sits in the low byte, so pure red is 0x0000FF, and the top byte stays 0. FromColorRef
    // unpacks the same layout and ignores the top byte.
    return ByteOf(c.r) | ByteOf(c.g) << 8 | ByteOf(c.b) << 16;
}

GlimraUtils::Color FromColorRef(uint32_t word)
{
    return GlimraUtils::Color(float(word & 0xFF) / 255.0f, float((word >> 8) & 0xFF) / 255.0f,
                              float((word >> 16) & 0xFF) / 255.0f);
}

}  // namespace

float GradientControl::PositionAt(int x) const
{
    // On a canvas 200 wide, with range width 2 and start 1, column 50 gives 50 * 2 / 200 + 1 =
    // 1.5. An unbound canvas has no usable width, so callers check HasPixels first.
    return float(x) * rangeWidth / float(Canvas().Width()) + rangeStart;
}

void GradientControl::OnPaint(void*)
{
    PixelCanvas& canvas = Canvas();
    if (!canvas.HasPixels())
        return;
    int width = canvas.Width(), height = canvas.Height();
    bool enabled = !Link() || Link()->IsEnabled();
    for (int column = 0; column < width; ++column) {
        GlimraUtils::Color c;
        GetColor(PositionAt(column), c);
        // A disabled strip is striped: every even column black.
        uint32_t word = !enabled && column % 2 == 0 ? kBlack : ColorRef(c);
        canvas.FillRect(column, 0, 1, height, word);
    }
    if (InMode(kBanding) && Link()) {
        Point at = Link()->CursorPos();
        canvas.DashedRect(DragOrigin().x, DragOrigin().y, at.x, at.y);
    }
    // The markers come after the strip because the strip overwrites whole columns.
    uint32_t shadow = Link() ? Link()->ButtonShadowColor() : 0x808080u;
    for (int i = 0; i < GetCount(); ++i)
        PaintKeyMarker(i, shadow);
}

// An upward triangle standing on the bottom row, lit on its left edge.
void GradientControl::PaintKeyMarker(int i, uint32_t shadow)
{
    PixelCanvas& canvas = Canvas();
    int n = GetMarkSize(), px = KeyPixelX(i);
    uint32_t fill = IsMarked(i) ? kMagenta : shadow;
    for (int r = 0; r < n; ++r) {
        // Row r reaches n - r pixels to each side of the key. Size 6 gives a base of 13 pixels and
        // a top row of 3; size 0 draws nothing. FillRect clips a marker that hangs over an edge.
        int y = canvas.Height() - 1 - r, half = n - r;
        for (int x = px - half; x <= px + half; ++x)
            canvas.FillRect(x, y, 1, 1, x == px - half ? kWhite : x == px + half ? kBlack : fill);
    }
}

void GradientControl::OnMouseMove(Point p, uint32_t keys)
{
    // The base class updates the band's marks first. While a band is open there is nothing more to
    // do here.
    MultiPoint::OnMouseMove(p, keys);
    if (InMode(kBanding) || !Canvas().HasPixels())
        return;
    float width = float(Canvas().Width());
    if ((keys & kMouseMiddle) && HasCapture()) {
        // Dragging right lowers the start, so the gradient follows the mouse: 20 pixels on a 400
        // pixel canvas with range width 2 shift it by -0.1.
        float start = rangeStart + rangeWidth * float(panAnchor.x - p.x) / width;
        SetRange(0, start, start + rangeWidth, true, ctrlPan);
        // Moving the anchor makes the next move add only its own step.
        panAnchor = p;
        UpdateSplines();
    }
    int selected = GetSelected();
    if (InMode(kDragging) && selected >= 0 && selected < GetCount()) {
        // DragOrigin is the key's pixel minus the click, so the key keeps its distance from the
        // mouse. A key at 100 grabbed at 103 stores -3; with the mouse at 203 of 400 and a range
        // of 0 .. 1 the target is 0.5.
        float target = (float(p.x + DragOrigin().x) / width) * rangeWidth + rangeStart;
        DragMarkedKeys(target - position.Value(selected));
        if (Link())
            Link()->SetCursor(WindowLink::kCursorArrowsWE);
    }
}

void GradientControl::OnMButtonDown(Point p, uint32_t)
{
    panAnchor = p;
    // Ctrl is sampled once at the press, so letting go of it during the pan does not change how
    // SetRange is called.
    ctrlPan = KeyDown(kKeyControl);
    Notify(kPanBegin, 0);
    if (Link())
        Link()->SetCapture();
}

void GradientControl::OnMButtonUp(Point, uint32_t)
{
    // HasCapture is false without a link, which is why Link() needs no test below.
    if (!HasCapture())
        return;
    Link()->ReleaseCapture();
    if (ctrlPan)
        Notify(kPanEnd, 0);
    ctrlPan = false;
}

// The position under the mouse stays where it is.
void GradientControl::OnMouseWheel(Point p, int keys, int delta)
{
    float u, v, f;
    if (!WheelZoom(p, delta, u, v, f))
        return;
    bool ctrl = (uint32_t(keys) & kMouseControl) != 0;
    if (ctrl)
        Notify(kPanBegin, 0);
    // Solves for the start that keeps the value at fraction u. With u = 0.25, f = 0.8889 and range
    // 0 .. 1, the start becomes 0.0278, and 0.0278 + 0.25 * 0.8889 is 0.25 again.
    float start = u * (1.0f - f) * rangeWidth + rangeStart;
    SetRange(0, start, start + f * rangeWidth, true, ctrl);
    UpdateSplines();
    if (ctrl)
        Notify(kPanEnd, 0);
}

int GradientControl::EditColor(uint32_t& colour)
{
    if (!Link())
        return 0;
    // With this style bit the parent is asked, and the notification's result is the answer. The
    // address it receives is that of the caller's local word, valid only during the call.
    if (Link()->Style() & 1)
        return int(Notify(kPickColor, int64_t(reinterpret_cast<intptr_t>(&colour))));
    return Link()->ChooseColor(colour);
}

// On a key its colour is picked anew; elsewhere a key of the picked colour
// is added there.
void GradientControl::OnLButtonDblClk(Point p, uint32_t)
{
    if (!Canvas().HasPixels())
        return;
    int hit = HitTest(p);
    float at = hit >= 0 ? position.Value(hit) : PositionAt(p.x);
    GlimraUtils::Color c;
    // The choice starts from the colour already shown at that position. A result of 0 from
    // EditColor leaves the keys as they were.
    GetColor(at, c);
    uint32_t word = ColorRef(c);
    if (!EditColor(word))
        return;
    c = FromColorRef(word);
    int code = kPointAdded;
    if (hit < 0) {
        InsertKey(at, c);
    } else {
        SetKey(hit, at, c);
        code = kPointEdited;
    }
    UpdateSplines();
    Notify(code, GetSelected());
}

int GradientControl::OnSetCursor(uintptr_t, int hitTest, int)
{
    if (hitTest != kHitClient || !Link() || HitTest(Link()->CursorPos()) < 0)
        return 0;
    Link()->SetCursor(WindowLink::kCursorArrowsWE);
    return 1;
}

void GradientControl::AddAtMenuPoint()
{
    if (Canvas().HasPixels())
        AddKeyAt(PositionAt(GetLastClick().x));
}

void GradientControl::EditSelected()
{
    std::string text = EditText();
    // AskText is false for an unchanged answer, so only a real edit is applied.
    if (AskText(L"Color and position", text))
        ApplyEditText(text.c_str());
}

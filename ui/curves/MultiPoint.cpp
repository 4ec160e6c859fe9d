/*
 * Turns mouse, keyboard and menu messages into a selected index, a mark per point and mode bits,
 * while a subclass stores the points. A left press finds a point through HitTest and starts a
 * drag, or opens a band when it hits none; moves adjust the band's marks, and the release settles
 * them and ends the mode. PreFilter turns Alt clicks into a timed zoom that feeds OnMouseWheel.
 * The marks run parallel to the points and are resized when used, so code that shifts indices must
 * remove or clear marks itself. Menu commands end mostly in virtual methods.
 */
#include "ui/curves/MultiPoint.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <fstream>

#include "foundation/Utf.h"

namespace {

// The leading unsigned number of an answer, as "%u" reads it, but a sign is
// no number here: "-5" would wrap to a huge size. Saturates instead of
// overflowing.
bool ParseUnsigned(const wchar_t* text, unsigned& out)
{
    while (*text && std::iswspace(wint_t(*text)))
        ++text;
    if (*text == L'+')
        ++text;
    // Empty text and a minus sign stop here. Text behind the digits is ignored, so "12px" reads as
    // 12.
    if (*text < L'0' || *text > L'9')
        return false;
    unsigned long long v = 0;
    // Clamping at every digit keeps v * 10 + 9 well inside 64 bits, however long the number is.
    for (; *text >= L'0' && *text <= L'9'; ++text)
        v = std::min<unsigned long long>(v * 10 + unsigned(*text - L'0'), UINT_MAX);
    out = unsigned(v);
    return true;
}

constexpr unsigned kMbOk = 0;

}  // namespace

void MultiPoint::Select(int i)
{
    if (i == selected)
        return;
    // Stored before the notification, so a handler that asks GetSelected already gets the new
    // index.
    selected = i;
    Notify(kSelectionChanged, i);
}

void MultiPoint::SetMark(int i, int mark)
{
    SizeMarks();
    if (i >= 0 && i < marks.Count())
        marks[i] = mark;
}

void MultiPoint::SizeMarks()
{
    int zero = kUnmarked;
    marks.SetCount(GetCount(), &zero);
}

void MultiPoint::ClearMarks()
{
    int zero = kUnmarked;
    // Going through 0 discards the old entries. Setting the count directly, as SizeMarks does,
    // would keep the existing marks.
    marks.SetCount(0);
    marks.SetCount(GetCount(), &zero);
}

bool MultiPoint::IsUsableRange(float start, float width)
{
    // A negative width passes, so a range may run backwards. Zero is refused because mapping a
    // value back to a pixel divides by the width.
    return std::isfinite(start) && std::isfinite(width) && width != 0.0f;
}

std::string MultiPoint::SettingsKey() const
{
    std::wstring cls = Link() ? Link()->ClassName() : std::wstring();
    std::string name;
    // Keeps the key plain ASCII. A class name too long for the buffer is cut by snprintf.
    for (wchar_t c : cls)
        name.push_back(c > 0 && c < 128 ? char(c) : '_');
    char key[128];
    std::snprintf(key, sizeof key, kSettingsKey, name.c_str());
    return key;
}

void MultiPoint::OnAttach(void*)
{
    if (!Link())
        return;
    Link()->AddStyle(false, kStyleBorder);
    Link()->AddStyle(true, kExStyleClientEdge);
}

void MultiPoint::OnKeyDown(int key, intptr_t)
{
    // While the mouse is captured a drag may be using the selected index, so Delete is ignored
    // then.
    if (key == kKeyDelete && !HasCapture())
        DeleteSelected();
}

void MultiPoint::OnCreate(void*)
{
    // The command never stores more than 100; a larger value can only come
    // from an edited registry, and a mark that size is drawn nowhere sane.
    uint32_t stored = Link() ? Link()->ReadSetting(SettingsKey().c_str(), kMarkSizeValue, kDefaultMarkSize)
                             : uint32_t(kDefaultMarkSize);
    // The minimum is taken unsigned, before the conversion: 0xFFFFFFFF becomes 100 and not -1.
    markSize = int(std::min<uint32_t>(stored, kMaxMarkSize));
}

void MultiPoint::OnLButtonDown(Point p, uint32_t)
{
    int i = HitTest(p);
    // Must be read before Select overwrites the old index.
    bool changed = i != selected;
    Select(i);
    if (Link())
        Link()->SetCapture();
    // Points may have been added since the marks were last sized, and marks[i] is indexed directly
    // below.
    SizeMarks();
    Invalidate(false);
    bool ctrl = KeyDown(kKeyControl);
    if (i < 0) {
        drag = p;
        SetMode(kBanding, true);
        // With Ctrl the earlier marks stay and the band adds to them.
        if (!ctrl)
            ClearMarks();
        return;
    }
    if (ctrl) {
        // A Ctrl click only toggles the mark and starts no drag. Unmarking the point also
        // deselects it.
        marks[i] = marks[i] == kUnmarked ? kMarked : kUnmarked;
        if (marks[i] == kUnmarked)
            Select(-1);
        return;
    }
    // Pressing a point that is already marked keeps the whole group, so the group can be dragged
    // together. An unmarked one starts a new group.
    if (marks[i] == kUnmarked) {
        ClearMarks();
        marks[i] = kMarked;
    }
    SetMode(kDragging, true);
    Notify(kDragBegin, i);
    Point at{0, 0};
    GetPointPos(at, i);
    // A point at (100, 40) clicked at (103, 42) stores (-3, -2). Adding this to a later mouse
    // position gives the point's place without a jump.
    drag = {at.x - p.x, at.y - p.y};
    if (changed)
        Invalidate(true);
}

void MultiPoint::OnMouseMove(Point p, uint32_t)
{
    if (!InMode(kBanding))
        return;
    SizeMarks();
    for (int i = 0; i < marks.Count(); ++i) {
        Point at{0, 0};
        GetPointPos(at, i);
        bool inside = RectContains(drag.x, drag.y, p.x, p.y, at.x, at.y);
        // kInBand is provisional: a point the band leaves again goes back to unmarked, while a
        // point marked before the band is never touched.
        if (inside && marks[i] == kUnmarked)
            marks[i] = kInBand;
        else if (!inside && marks[i] == kInBand)
            marks[i] = kUnmarked;
    }
    Invalidate(false);
}

void MultiPoint::OnLButtonUp(Point, uint32_t)
{
    if (InMode(kBanding)) {
        SetMode(kBanding, false);
        for (int i = 0; i < marks.Count(); ++i)
            if (marks[i] == kInBand)
                marks[i] = kMarked;
        Invalidate(false);
    }
    if (InMode(kDragging)) {
        // The mode is cleared before the notification, so a handler no longer sees a drag in
        // progress.
        SetMode(kDragging, false);
        Notify(kDragEnd, selected);
    }
    if (Link())
        Link()->ReleaseCapture();
}

MultiPoint::Menu MultiPoint::ContextMenu() const
{
    // Delete and Edit depend on the selection, so OnRButtonDown selects before it builds the menu.
    bool none = selected < 0;
    return {{L"Add", kCmdAdd, false},           {L"Delete", kCmdDelete, none},
            {L"Edit", kCmdEdit, none},          {L"", 0, false},
            {L"Fit", kCmdFit, false},           {L"Clear", kCmdClear, false},
            {L"Load", kCmdLoad, false},         {L"Save", kCmdSave, false},
            {L"Mark size", kCmdMarkSize, false}};
}

void MultiPoint::OnRButtonDown(Point p, uint32_t)
{
    int i = HitTest(p);
    bool changed = i != selected;
    Select(i);
    // Kept because the Add command arrives later, without a position of its own.
    lastClick = p;
    Menu menu = ContextMenu();
    if (changed)
        Invalidate(true);
    AddMenuItems(menu);
    if (Link())
        Link()->TrackMenu(p, menu);
}

void MultiPoint::OnCommand(int id, uintptr_t)
{
    switch (id) {
    case kCmdMarkSize: AskMarkSize(); break;
    case kCmdDelete: DeleteSelected(); break;
    case kCmdFit: Fit(); break;
    case kCmdClear: Clear(); break;
    case kCmdEdit: EditSelected(); break;
    case kCmdAdd: AddAtMenuPoint(); break;
    case kCmdSave: FileCommand(true); break;
    case kCmdLoad: FileCommand(false); break;
    }
}

void MultiPoint::AskMarkSize()
{
    if (!Link())
        return;
    wchar_t answer[64];
    // Prefilled with the current size, so an untouched answer parses back to the same value.
    std::swprintf(answer, 64, L"%d", markSize);
    Link()->Input(L"Mark size", answer, 64);
    unsigned size = 0;
    if (!ParseUnsigned(answer, size)) {
        Link()->MessageBox("Invalid input", nullptr, kMbOk);
        return;
    }
    markSize = int(std::min<unsigned>(size, kMaxMarkSize));
    Link()->WriteSetting(SettingsKey().c_str(), kMarkSizeValue, uint32_t(markSize));
    Invalidate(false);
}

CIWnd::Point MultiPoint::MessagePoint(intptr_t lParam) const
{
    // The 16-bit casts keep the sign: a captured mouse can be left of or above the window, and
    // 0xFFFB must read as -5.
    Point p{int(int16_t(lParam & 0xFFFF)), int(int16_t((lParam >> 16) & 0xFFFF))};
    const PixelCanvas& c = Canvas();
    // On a bottom-up canvas of height 100, window row 10 becomes 89.
    if (c.HasPixels() && c.Has(PixelCanvas::kBottomUp))
        p.y = c.Height() - 1 - p.y;
    return p;
}

void MultiPoint::EndZoom()
{
    SetMode(kZooming, false);
    if (Link()) {
        Link()->KillTimer(kZoomTimer);
        Link()->ReleaseCapture();
    }
}

int MultiPoint::PreFilter(uint32_t* message, uintptr_t* wParam, intptr_t* lParam)
{
    uint32_t m = *message;
    bool alt = KeyDown(kKeyAlt);
    if (alt && (m == kMsgLButtonDown || m == kMsgLButtonDblClk || m == kMsgRButtonDown)) {
        SetMode(kZooming, true);
        lastClick = MessagePoint(*lParam);
        if (Link()) {
            Link()->SetTimer(kZoomTimer, kZoomPeriodMs);
            Link()->SetCapture();
        }
        // A result of 1 swallows the message, so the Alt click neither selects a point nor opens
        // the menu.
        return 1;
    }
    if (m == kMsgTimer && *wParam == kZoomTimer) {
        // The buttons are polled at each tick, and the zoom stays centred on the first click. With
        // both held, the two steps cancel out.
        if (KeyDown(kKeyLButton))
            OnMouseWheel(lastClick, 0, +1);
        if (KeyDown(kKeyRButton))
            OnMouseWheel(lastClick, 0, -1);
        return 1;
    }
    // Releasing Alt ends the zoom too, at the next message other than the zoom timer's.
    if (InMode(kZooming) && (m == kMsgLButtonUp || m == kMsgRButtonUp || !alt)) {
        EndZoom();
        // The window's end must reach the framework, or the binding would
        // outlive the window.
        return m == kMsgDestroy || m == kMsgNcDestroy ? 0 : 1;
    }
    return 0;
}

void MultiPoint::UpdateRangeLabels()
{
    if (!Link())
        return;
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GetRange(0, values[0], values[1]);
    GetRange(1, values[2], values[3]);
    for (int k = 0; k < 4; ++k) {
        if (!labels[k])
            continue;
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", double(values[k]));
        Link()->SetParentItemText(labels[k], text);
    }
}

bool MultiPoint::AskText(const wchar_t* title, std::string& text)
{
    constexpr int kChars = 256;
    if (text.empty() || !Link())
        return false;
    std::wstring shown = Utf8ToWide(text);
    wchar_t answer[kChars] = {};
    // copy writes no terminator; the zeroed array and the limit of 255 characters provide it.
    shown.copy(answer, kChars - 1);
    Link()->Input(title, answer, kChars);
    if (shown == answer)
        return false;
    text = WideToUtf8(answer);
    return true;
}

bool MultiPoint::WheelZoom(Point p, int delta, float& u, float& v, float& f) const
{
    // The factors are 9/8 and 8/9, so a step out undoes a step in.
    constexpr float kZoomOut = 1.125f, kZoomIn = 0.8888889f;
    if (!Canvas().HasPixels())
        return false;
    u = float(p.x) / float(Canvas().Width());
    v = float(p.y) / float(Canvas().Height());
    f = delta < 0 ? kZoomOut : kZoomIn;
    return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f;
}

void MultiPoint::FileCommand(bool save)
{
    std::string path;
    // The tests run in order: the dialog needs a link and an extension, and a dialog without a
    // choice returns silently. Only a failed save or load goes on to the messages.
    if (!Link() || !FileExtension() || !Link()->ChooseFile(save, FileExtension(), path) ||
        (save ? SaveFile(path.c_str()) : LoadFile(path.c_str())))
        return;
    // A file that cannot be opened for loading is passed over in silence.
    if (save)
        Link()->MessageBox("Can't write to file", FileCaption(), kMbOk);
    else if (std::ifstream(path).good())
        Link()->MessageBox("Invalid file", FileCaption(), kMbOk);
}

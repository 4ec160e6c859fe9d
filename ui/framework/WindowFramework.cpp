/*
 * Binds CIWnd objects to real windows. RegisterClass records a factory per class name; when a
 * window of such a class is created, Attach takes the caller's object or makes one and enters a
 * WindowBinding in a table sorted by handle. From then on WindowProc finds the binding for each
 * message and calls the object's handlers, and Detach undoes it all on WM_DESTROY. The binding
 * also serves the object's own requests and owns the bitmap its canvas draws into. The tables have
 * no locking, so they rely on use from one thread.
 */
#include "ui/framework/WindowFramework.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "foundation/Utf.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/Menu.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"
#include "platform/win/dialogs/ColorDialog.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/dialogs/MessageBox.h"
#include "ui/framework/RegistryHelpers.h"

namespace {

// Counts the terminator, so a class name has at most 63 characters.
constexpr size_t kClassNameChars = 64;

struct WindowClassEntry {
    wchar_t name[kClassNameChars];
    WindowFramework::Factory factory;
};

// What binds one object to one window: its handle and its canvas's section.
class WindowBinding final : public CIWnd::WindowLink, public PixelCanvas::TextDevice {
public:
    WindowBinding(HWND h, CIWnd* o) : hwnd(h), object(o) {}

    int64_t Notify(int code, int64_t value) override;
    void Invalidate(bool) override { InvalidateRect(hwnd, nullptr, 0); }
    void ObjectDeleted() override;
    void SetCapture() override { ::SetCapture(hwnd); }
    void ReleaseCapture() override
    {
        // The system call releases whichever window of the thread holds the capture, so another
        // window's capture must be left alone.
        if (GetCapture() == hwnd)
            ::ReleaseCapture();
    }
    // The top bit of the 16-bit result means the key is down now. The lowest bit, which tells of
    // earlier presses, is masked off.
    bool KeyDown(int vk) override { return (GetAsyncKeyState(vk) & 0xFF00) != 0; }
    void SetTimer(uintptr_t id, unsigned ms) override { ::SetTimer(hwnd, id, ms, nullptr); }
    void KillTimer(uintptr_t id) override { ::KillTimer(hwnd, id); }
    void TrackMenu(CIWnd::Point at, const CIWnd::Menu& menu) override;
    int Input(const wchar_t* title, wchar_t* buffer, int maximum) override
    {
        return WindowFramework::Input(title, buffer, maximum, hwnd);
    }
    int MessageBox(const char* text, const char* caption, unsigned type) override
    {
        return MessageBoxA(hwnd, text, caption, type);
    }
    std::wstring ClassName() override;
    uint32_t ReadSetting(const char* subkey, const char* name, uint32_t fallback) override
    {
        return WindowFramework::RegReadDword(subkey, name, fallback);
    }
    void WriteSetting(const char* subkey, const char* name, uint32_t value) override
    {
        WindowFramework::RegWriteDword(subkey, name, value);
    }
    void SetParentItemText(unsigned id, const char* text) override;
    void SetCursor(Cursor shape) override;
    CIWnd::Point CursorPos() override
    {
        // CursorPos has already turned the point into canvas rows, so it must not be flipped
        // again.
        POINT p = WindowFramework::CursorPos(*object);
        return {p.x, p.y};
    }
    bool HasCapture() override { return GetCapture() == hwnd; }
    bool IsEnabled() override { return IsWindowEnabled(hwnd) != 0; }
    uint32_t Style() override { return uint32_t(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
    void AddStyle(bool extended, uint32_t bits) override { WindowFramework::AddStyle(*object, extended, bits); }
    uint32_t ButtonShadowColor() override { return GetSysColor(COLOR_BTNSHADOW); }
    bool ChooseFile(bool save, const char* extension, std::string& path) override;
    int ChooseColor(uint32_t& colour) override;
    void DrawText(int x, int y, const std::wstring& text, uint32_t colour) override;
    void Measure(const std::wstring& text, int* width, int* height) override;

    // Makes the canvas the given size (1 x 1 when a side is 0), keeping the pixels
    // when the size is the same.
    void MakeCanvas(int width, int height);
    void ReleaseCanvas();

    HWND hwnd;
    CIWnd* object;
    // Holds the bitmap selected, serving both as the target for text and as the source for Paint.
    HDC memoryDC = nullptr;
    HBITMAP bitmap = nullptr;
};

std::vector<WindowClassEntry>& Classes()
{
    // Built on first use, so registering from another file's static initialiser would work too.
    static std::vector<WindowClassEntry> classes;
    return classes;
}

// Sorted by handle: every message of every control looks its window up here.
std::vector<WindowBinding*>& Live()
{
    static std::vector<WindowBinding*> live;
    return live;
}

bool ByHandle(const WindowBinding* b, HWND h) { return reinterpret_cast<uintptr_t>(b->hwnd) < reinterpret_cast<uintptr_t>(h); }

// Gives null for a window that is not yet attached or already being destroyed.
WindowBinding* Find(HWND hwnd)
{
    auto& live = Live();
    auto it = std::lower_bound(live.begin(), live.end(), hwnd, ByHandle);
    return it != live.end() && (*it)->hwnd == hwnd ? *it : nullptr;
}

void Insert(WindowBinding* b)
{
    auto& live = Live();
    live.insert(std::lower_bound(live.begin(), live.end(), b->hwnd, ByHandle), b);
}

// Only takes the binding out of the table; Detach frees it.
void Remove(WindowBinding* b) { std::erase(Live(), b); }

int64_t WindowBinding::Notify(int code, int64_t value)
{
    int id = GetDlgCtrlID(hwnd);
    // The parent gets a pointer to this local struct and may change its value. SendMessageW
    // returns only after the parent has handled it, so the struct outlives its use and the changed
    // value is what the caller gets.
    CIWndNotify n{{hwnd, uintptr_t(id), UINT(code)}, value};
    SendMessageW(GetParent(hwnd), WM_NOTIFY, WPARAM(id), reinterpret_cast<LPARAM>(&n));
    return n.value;
}

void WindowBinding::ObjectDeleted()
{
    // Deleting a creator's object takes its window along; from WM_DESTROY the
    // object is no longer in the table, so this never recurses.
    if (Find(hwnd) == this && object)
        DestroyWindow(hwnd);
}

void WindowBinding::TrackMenu(CIWnd::Point at, const CIWnd::Menu& menu)
{
    HMENU popup = CreatePopupMenu();
    // An id of 0 marks a separator, so a real command needs a nonzero id.
    for (const CIWnd::MenuItem& item : menu) {
        if (item.id == 0)
            AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(popup, MF_STRING | (item.grayed ? MF_GRAYED : 0) | (item.checked ? MF_CHECKED : 0),
                        uintptr_t(item.id), item.text.c_str());
    }
    // Takes the popup down with its holding bar.
    WindowFramework::TrackMenu(*object, at, popup, nullptr);
}

std::wstring WindowBinding::ClassName()
{
    wchar_t name[kClassNameChars];
    int n = GetClassNameW(hwnd, name, int(kClassNameChars));
    // A failed query returns 0 characters and so gives an empty name.
    return std::wstring(name, size_t(std::max(n, 0)));
}

void WindowBinding::SetParentItemText(unsigned id, const char* text)
{
    HWND item = GetDlgItem(GetParent(hwnd), int(id));
    if (!item)
        return;
    SetWindowTextW(item, Utf8ToWide(text).c_str());
}

void WindowBinding::SetCursor(Cursor shape)
{
    // Indexed directly by the enumerator, so the order here and in Cursor must change together.
    static const wchar_t* const names[] = {L"IDC_SIZEWE", L"IDC_SIZENS", L"IDC_SIZEALL"};
    ::SetCursor(LoadCursorW(nullptr, names[shape]));
}

// No owner and no flags: the dialogs stand on their own, as the controls
// have always shown them.
bool WindowBinding::ChooseFile(bool save, const char* extension, std::string& path)
{
    constexpr DWORD kNameChars = 255;
    std::wstring pattern = L"*." + Utf8ToWide(extension);
    // Pairs of label and pattern, each ended by a null, with one more null closing the list: for
    // "txt" that is "*.txt", "*.txt" and an empty string. The nulls are added as characters
    // because appending a literal would stop at its first null.
    std::wstring filter = pattern + L'\0' + pattern + L'\0' + L'\0';
    wchar_t name[kNameChars] = L"";
    std::wstring defaultExtension = Utf8ToWide(extension);
    OPENFILENAMEW request;
    request.lpstrFilter = filter.c_str();
    request.lpstrFile = name;
    request.nMaxFile = kNameChars;
    request.lpstrDefExt = defaultExtension.c_str();
    // On cancel or failure the caller's path stays as it was.
    if (!(save ? GetSaveFileNameW(&request) : GetOpenFileNameW(&request)))
        return false;
    path = WideToUtf8(name);
    return true;
}

int WindowBinding::ChooseColor(uint32_t& colour)
{
    // The dialog needs room for 16 custom colours. They are local, so colours the user defines are
    // not kept for the next call.
    uint32_t custom[16] = {};
    CHOOSECOLORW request;
    request.hwndOwner = hwnd;
    request.rgbResult = colour;
    request.lpCustColors = custom;
    // Makes the dialog open with the colour passed in as rgbResult.
    request.Flags = CC_RGBINIT;
    int chosen = ChooseColorW(&request);
    // Written back whether or not the user accepted, so the return value is what tells a choice
    // from a cancel.
    colour = request.rgbResult;
    return chosen;
}

void WindowBinding::DrawText(int x, int y, const std::wstring& text, uint32_t colour)
{
    // Text goes into the same bitmap memory the canvas writes to, so both mix in drawing order.
    // The background stays untouched because MakeCanvas set the mode to transparent.
    SetTextColor(memoryDC, colour);
    TextOutW(memoryDC, x, y, text.c_str(), int(text.size()));
}

void WindowBinding::Measure(const std::wstring& text, int* width, int* height)
{
    RECT rect{0, 0, 0, 0};
    // DT_CALCRECT only computes the rectangle and draws nothing, but it uses the font of memoryDC,
    // so the canvas must have been made first.
    DrawTextW(memoryDC, text.c_str(), int(text.size()), &rect, DT_CALCRECT | DT_NOCLIP | DT_SINGLELINE);
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
}

void WindowBinding::MakeCanvas(int width, int height)
{
    // One empty side shrinks both: 200 x 0 becomes 1 x 1. The canvas thus keeps having pixels,
    // which WM_SIZE needs to see before it will resize it again.
    if (width <= 0 || height <= 0)
        width = height = 1;
    if (!memoryDC) {
        memoryDC = CreateCompatibleDC(nullptr);
        SetBkMode(memoryDC, TRANSPARENT);
    }
    PixelCanvas& canvas = object->Canvas();
    if (canvas.HasPixels() && canvas.Width() == width && canvas.Height() == height)
        return;
    BITMAPINFO bi{};
    // The negative height makes the rows run from the top down, so the first word in memory is the
    // top left pixel.
    bi.bmiHeader = {40, width, -height, 1, 32, BI_BITFIELDS, 0, 0, 0, 0, 0};
    // These masks put red in the lowest byte, the layout of a Windows colour value, so colours
    // need no conversion.
    bi.bmiColors[0] = 0x0000FF;
    bi.bmiColors[1] = 0x00FF00;
    bi.bmiColors[2] = 0xFF0000;
    void* bits = nullptr;
    HBITMAP fresh = CreateDIBSection(memoryDC, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Without a new section the old bitmap and the canvas's binding stay in use.
    if (!fresh)
        return;
    // Selecting the new bitmap frees the old one from the DC; a bitmap cannot be deleted while it
    // is selected.
    HBITMAP old = SelectObject(memoryDC, fresh);
    if (old)
        DeleteObject(old);
    bitmap = fresh;
    // The old pixel memory is gone by now, so the canvas must be rebound before anything draws.
    // The dirty flag then makes the next WM_PAINT call OnPaint to fill the new bitmap.
    canvas.Bind(static_cast<uint32_t*>(bits), width, height);
    canvas.SetTextDevice(this);
    canvas.Set(PixelCanvas::kDirty, true);
}

void WindowBinding::ReleaseCanvas()
{
    // The canvas lets go of the pixels before their memory is freed.
    object->Canvas().Unbind();
    object->Canvas().SetTextDevice(nullptr);
    // The DC goes first, since the bitmap is still selected in it.
    if (memoryDC)
        DeleteDC(memoryDC);
    if (bitmap)
        DeleteObject(bitmap);
    memoryDC = nullptr;
    bitmap = nullptr;
}

// Runs on WM_NCCREATE. Without a factory or an object the window is still created, but its
// messages go to the default procedure because no binding exists.
LRESULT Attach(HWND hwnd, LPARAM lParam)
{
    wchar_t name[kClassNameChars];
    GetClassNameW(hwnd, name, int(kClassNameChars));
    WindowFramework::Factory factory = WindowFramework::FindFactory(name);
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    if (factory) {
        // The creation parameter must have been passed as a CIWnd pointer. A pointer to a derived
        // class with several bases might not have the same address after the trip through void.
        CIWnd* object = cs->lpCreateParams ? static_cast<CIWnd*>(cs->lpCreateParams) : factory();
        if (object) {
            // Decides in Detach whether the object is deleted with its window.
            object->SetState(CIWnd::kOwnedByCreator, cs->lpCreateParams != nullptr);
            auto* binding = new WindowBinding(hwnd, object);
            // Entered before OnAttach, so the object can already look up its handle there.
            Insert(binding);
            object->SetWindowLink(binding);
            object->OnAttach(cs);
        }
    }
    return DefWindowProcW(hwnd, WM_NCCREATE, 0, lParam);
}

// Takes window and object apart. The order matters: the canvas and the link are released while the
// object still exists, and the binding is freed last.
LRESULT Detach(WindowBinding* b)
{
    HWND hwnd = b->hwnd;
    CIWnd* object = b->object;
    // From here on HandleOf gives null for the object, also inside OnDestroy.
    Remove(b);
    object->OnDestroy();
    b->ReleaseCanvas();
    // Cleared before a possible delete, so the object cannot reach the binding that is about to be
    // freed.
    object->SetWindowLink(nullptr);
    // An object handed in by its creator survives its window, such as the InputDialog on the stack
    // of Input.
    if (!object->HasState(CIWnd::kOwnedByCreator))
        delete object;
    delete b;
    return DefWindowProcW(hwnd, WM_DESTROY, 0, 0);
}

// With a canvas, the object redraws only when the canvas is dirty, and the bitmap is then copied
// to the window. Merely uncovering the window therefore costs one copy. Without a canvas the
// object paints for itself each time.
LRESULT Paint(WindowBinding* b)
{
    PAINTSTRUCT ps;
    BeginPaint(b->hwnd, &ps);
    PixelCanvas& canvas = b->object->Canvas();
    if (canvas.HasPixels()) {
        if (canvas.Has(PixelCanvas::kDirty))
            b->object->OnPaint(&ps);
        // A DC from GetDC is not clipped to the update region, so the whole canvas is copied and
        // not just the invalid part.
        HDC dc = GetDC(b->hwnd);
        BitBlt(dc, 0, 0, canvas.Width(), canvas.Height(), b->memoryDC, 0, 0, SRCCOPY);
        ReleaseDC(b->hwnd, dc);
        canvas.Set(PixelCanvas::kDirty, false);
    } else {
        b->object->OnPaint(&ps);
    }
    EndPaint(b->hwnd, &ps);
    return 0;
}

// Draws the focus rectangle on the parent, along the window's outer edge, while the window has the
// focus. In all other cases the default frame painting runs alone.
LRESULT FocusFrame(WindowBinding* b, LPARAM lParam)
{
    HWND parent = GetParent(b->hwnd);
    if (!b->object->DrawsFocusFrame() || GetFocus() != b->hwnd || !parent)
        return DefWindowProcW(b->hwnd, WM_NCPAINT, 0, lParam);
    // The normal frame is painted first; afterwards it would cover the rectangle.
    DefWindowProcW(b->hwnd, WM_NCPAINT, 1, lParam);
    RECT r;
    GetWindowRect(b->hwnd, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    // The window rectangle is in screen coordinates, but the parent's DC counts from its client
    // area.
    ScreenToClient(parent, &tl);
    ScreenToClient(parent, &br);
    RECT frame{tl.x, tl.y, br.x, br.y};
    HDC dc = GetDC(parent);
    DrawFocusRect(dc, &frame);
    ReleaseDC(parent, dc);
    return 0;
}

CIWnd::Point PointOf(const PixelCanvas& canvas, LPARAM lParam)
{
    // The coordinates are signed: with the mouse captured, a point 3 pixels left of the window is
    // -3, not 65533.
    CIWnd::Point p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Handlers get canvas rows: on a bottom-up canvas 100 high, the window's top row 0 becomes 99.
    if (canvas.HasPixels() && canvas.Has(PixelCanvas::kBottomUp))
        p.y = canvas.Height() - 1 - p.y;
    return p;
}

LRESULT Mouse(WindowBinding* b, UINT message, WPARAM wParam, LPARAM lParam)
{
    CIWnd& o = *b->object;
    CIWnd::Point p = PointOf(o.Canvas(), lParam);
    uint32_t keys = uint32_t(wParam);
    switch (message) {
    case WM_MOUSEMOVE:
        // A button released over another window sends no button-up message here, so each move
        // clears the flags of buttons no longer held. It never sets one.
        if (!(wParam & MK_LBUTTON)) o.SetState(CIWnd::kLeftDown, false);
        if (!(wParam & MK_MBUTTON)) o.SetState(CIWnd::kMiddleDown, false);
        if (!(wParam & MK_RBUTTON)) o.SetState(CIWnd::kRightDown, false);
        o.OnMouseMove(p, keys);
        break;
    // Focus and button state are set before the handler runs, so the handler sees both up to date.
    case WM_LBUTTONDOWN: SetFocus(b->hwnd); o.SetState(CIWnd::kLeftDown, true); o.OnLButtonDown(p, keys); break;
    case WM_MBUTTONDOWN: SetFocus(b->hwnd); o.SetState(CIWnd::kMiddleDown, true); o.OnMButtonDown(p, keys); break;
    case WM_RBUTTONDOWN: SetFocus(b->hwnd); o.SetState(CIWnd::kRightDown, true); o.OnRButtonDown(p, keys); break;
    case WM_LBUTTONUP: o.SetState(CIWnd::kLeftDown, false); o.OnLButtonUp(p, keys); break;
    case WM_MBUTTONUP: o.SetState(CIWnd::kMiddleDown, false); o.OnMButtonUp(p, keys); break;
    case WM_RBUTTONUP: o.SetState(CIWnd::kRightDown, false); o.OnRButtonUp(p, keys); break;
    case WM_LBUTTONDBLCLK: o.OnLButtonDblClk(p, keys); break;
    case WM_MOUSEWHEEL: {
        // Unlike the other mouse messages, the wheel reports screen coordinates. They are
        // converted and packed again so that PointOf can apply the same flip.
        POINT s{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(b->hwnd, &s);
        // The high word is a signed distance: 0xFF88 must read as -120, one notch backwards.
        o.OnMouseWheel(PointOf(o.Canvas(), MAKELPARAM(s.x, s.y)), LOWORD(wParam), int(int16_t(HIWORD(wParam))));
        break;
    }
    }
    // The default procedure is skipped, so a right click produces no WM_CONTEXTMENU and the wheel
    // is not passed on to the parent.
    return 0;
}

}  // namespace

namespace WindowFramework {

bool RegisterClass(HINSTANCE instance, const wchar_t* name, Factory factory, HBRUSH background)
{
    // A longer name would be cut in the table and then never match in FindFactory.
    if (!name || std::wcslen(name) >= kClassNameChars)
        return false;
    // A repeated name succeeds but keeps the first factory and background brush.
    if (FindFactory(name))
        return true;
    // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK. The two redraw styles
    // invalidate the whole client area when its size changes.
    WNDCLASSW wc{CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, WindowProc, instance, LoadCursorW(nullptr, L"IDC_ARROW"),
                 background, name};
    if (!RegisterClassW(&wc))
        return false;
    // Starts zeroed, so the copy of at most 63 characters always ends in a null.
    WindowClassEntry entry{};
    std::wcsncpy(entry.name, name, kClassNameChars - 1);
    entry.factory = factory;
    Classes().push_back(entry);
    return true;
}

Factory FindFactory(const wchar_t* name)
{
    for (const WindowClassEntry& e : Classes())
        if (std::wcscmp(e.name, name) == 0)
            return e.factory;
    return nullptr;
}

CIWnd* FromHandle(HWND hwnd)
{
    WindowBinding* b = Find(hwnd);
    return b ? b->object : nullptr;
}

// Searches the whole table, because it is sorted by handle and not by object. Gives null for an
// object without a window.
HWND HandleOf(const CIWnd& object)
{
    for (WindowBinding* b : Live())
        if (b->object == &object)
            return b->hwnd;
    return nullptr;
}

int LiveCount() { return int(Live().size()); }

LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // This message creates the binding, so it must be handled before the lookup. Messages that
    // come earlier find none and take the default path.
    if (message == WM_NCCREATE)
        return Attach(hwnd, lParam);
    WindowBinding* b = Find(hwnd);
    if (!b)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    CIWnd& o = *b->object;
    // The filter gets pointers, so it can rewrite a message as well as swallow it. Swallowing
    // WM_DESTROY would skip Detach and leave a stale binding in the table.
    if (o.PreFilter(&message, &wParam, &lParam))
        return 0;
    switch (message) {
    case WM_CREATE:
        // The canvas is made before OnCreate, so the object can already draw there.
        if (o.UseCanvas()) {
            RECT r;
            GetClientRect(hwnd, &r);
            b->MakeCanvas(r.right - r.left, r.bottom - r.top);
        }
        o.OnCreate(reinterpret_cast<void*>(lParam));
        break;
    case WM_DESTROY:
        // Detach frees the binding and perhaps the object, so neither may be touched afterwards.
        return Detach(b);
    case WM_ERASEBKGND:
        // Reporting the background as erased avoids flicker, as Paint covers the client area with
        // the bitmap anyway.
        if (o.Canvas().HasPixels() || o.OnEraseBkgnd())
            return 1;
        break;
    case WM_NCPAINT:
        return FocusFrame(b, lParam);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Repaints the frame through FocusFrame, so that it follows the focus change.
        if (o.DrawsFocusFrame())
            SendMessageW(hwnd, WM_NCPAINT, 1, 0);
        break;
    case WM_PAINT:
        return Paint(b);
    case WM_CTLCOLORSTATIC:
        return LRESULT(o.OnCtlColorStatic(uintptr_t(lParam), wParam));
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
        return Mouse(b, message, wParam, lParam);
    case WM_SIZE:
        // Only a window that already has a canvas gets it resized, and before OnSize, so the
        // handler sees the new dimensions.
        if (o.Canvas().HasPixels())
            b->MakeCanvas(LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
        o.OnSize(LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)), wParam);
        break;
    case WM_SETCURSOR:
        // A nonzero answer means the object set its own cursor; the default procedure would put
        // the class arrow back.
        if (o.OnSetCursor(wParam, LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam))))
            return 1;
        break;
    case WM_COMMAND: o.OnCommand(LOWORD(wParam), wParam); break;
    case WM_KEYDOWN: o.OnKeyDown(int(wParam), lParam); break;
    case WM_CHAR: o.OnChar(int(wParam), lParam); break;
    case WM_TIMER: o.OnTimer(wParam, wParam); break;
    }
    // Handled messages that break out above still get their default treatment. A handler may have
    // destroyed the window, as InputDialog does on Escape, so the binding and the object must not
    // be used here.
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Serves windows of the general class that are created without an object, for which Attach needs a
// factory.
CIWnd* CreateInstantableWnd() { return new CIWnd; }

bool Create(CIWnd& object, int x, int y, int width, int height, const wchar_t* title, HWND parent, DWORD style,
            DWORD exStyle, HBRUSH background)
{
    // An object can be bound to one window at a time.
    if (HandleOf(object))
        return false;
    // Takes effect only on the first call, so later backgrounds are ignored. If it fails, the
    // window creation below fails too.
    RegisterClass(nullptr, L"CIWndInstantable", CreateInstantableWnd, background);
    // The object travels as the creation parameter, which makes Attach use it and mark it as owned
    // by its creator.
    return CreateWindowExW(exStyle, L"CIWndInstantable", title, style, x, y, width, height, parent, nullptr, nullptr,
                           &object) != nullptr;
}

// Returns 1 when the object sets kDone, and 0 when the window is closed, the thread quits or there
// is no window. After 1 the window still exists, so its controls can be read.
int RunModal(CIWnd& object)
{
    HWND hwnd = HandleOf(object);
    if (!hwnd)
        return 0;
    ShowWindow(hwnd, SW_SHOW);
    // Clears the mark of an earlier run, which would otherwise end this one after its first
    // message.
    object.SetState(CIWnd::kDone, false);
    MSG msg;
    // Ends both on WM_QUIT, which gives 0, and on an error, which gives -1.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        bool escape = msg.message == WM_KEYDOWN && msg.wParam == WPARAM(VK_ESCAPE);
        // IsDialogMessageW also dispatches the message, so it must run for each one and therefore
        // stands before the escape test.
        if (IsDialogMessageW(hwnd, &msg) && escape) {
            DestroyWindow(hwnd);
            return 0;
        }
        // The dispatched message may have closed the window.
        if (!IsWindow(hwnd))
            return 0;
        if (object.HasState(CIWnd::kDone))
            return 1;
    }
    return 0;
}

namespace {

constexpr int kInputEditId = 254;

// The input box: OK ends the modal loop, Escape on the box closes it.
class InputDialog : public CIWnd {
public:
    void OnCommand(int id, uintptr_t) override
    {
        if (id == IDOK)
            SetState(kDone, true);
    }
    void OnKeyDown(int key, intptr_t) override
    {
        if (key == VK_ESCAPE)
            DestroyWindow(HandleOf(*this));
    }
};

}  // namespace

// Returns 1 on every path. Only after OK is the buffer overwritten; after a cancel or a failed
// creation it keeps its text.
int Input(const wchar_t* title, wchar_t* buffer, int maximum, HWND parent)
{
    constexpr int kWidth = 300, kHeight = 80;
    HWND around = parent ? parent : GetDesktopWindow();
    RECT area;
    GetClientRect(around, &area);
    POINT centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    ClientToScreen(around, &centre);
    // Lives on the stack, so the window must not delete it; Create marks it as owned by its
    // creator.
    InputDialog dlg;
    if (!Create(dlg, centre.x - kWidth / 2, centre.y - kHeight / 2, kWidth, kHeight, title, parent,
                WS_DLGFRAME | WS_SYSMENU, WS_EX_TOOLWINDOW, nullptr))
        return 1;
    HWND box = HandleOf(dlg);
    RECT client;
    GetClientRect(box, &client);
    int w = client.right, h = client.bottom;
    HWND ok = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD, w / 2 - 50, h - 25, 100, 20, box,
                              reinterpret_cast<HMENU>(uintptr_t(IDOK)), nullptr, nullptr);
    ShowWindow(ok, SW_SHOW);
    // The edit box starts with the buffer's text, so the buffer must hold a terminated string on
    // entry.
    HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", buffer, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 2, 2, w - 4,
                                25, box, reinterpret_cast<HMENU>(uintptr_t(kInputEditId)), nullptr, nullptr);
    SetFocus(edit);
    // After Escape the edit box is already destroyed, so its text is read only when the loop ended
    // with OK.
    if (RunModal(dlg) == 1 && maximum > 0)
        GetWindowTextW(edit, buffer, maximum);
    return 1;
}

// Shows the popup at a point in canvas coordinates. It takes over the popup, so the caller must
// not use or destroy that menu afterwards.
void TrackMenu(CIWnd& object, CIWnd::Point point, HMENU popup, HWND owner)
{
    HWND hwnd = HandleOf(object);
    HMENU bar = CreateMenu();
    // As a submenu of the bar, the popup is destroyed together with it.
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<uintptr_t>(popup), L"");
    const PixelCanvas& canvas = object.Canvas();
    // Turns a bottom-up canvas row back into a window row, the reverse of PointOf: with height
    // 100, 99 becomes 0.
    if (canvas.HasPixels() && canvas.Has(PixelCanvas::kBottomUp))
        point.y = canvas.Height() - 1 - point.y;
    POINT screen{point.x, point.y};
    ClientToScreen(hwnd, &screen);
    // The chosen command goes as WM_COMMAND to the owner, or else to the object's window and so to
    // its OnCommand.
    TrackPopupMenu(popup, 0, screen.x, screen.y, 0, owner ? owner : hwnd, nullptr);
    DestroyMenu(bar);
}

void AddStyle(CIWnd& object, bool extended, DWORD bits)
{
    HWND hwnd = HandleOf(object);
    int index = extended ? GWL_EXSTYLE : GWL_STYLE;
    // Only adds bits to the current style; none can be cleared this way.
    SetWindowLongPtrW(hwnd, index, GetWindowLongPtrW(hwnd, index) | LONG_PTR(bits));
}

// Gives the position in the same canvas coordinates as the mouse handlers receive, flipped for a
// bottom-up canvas. It can lie outside the window, even with negative values.
POINT CursorPos(CIWnd& object)
{
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(HandleOf(object), &p);
    const PixelCanvas& canvas = object.Canvas();
    if (canvas.HasPixels() && canvas.Has(PixelCanvas::kBottomUp))
        p.y = canvas.Height() - 1 - p.y;
    return p;
}

}  // namespace WindowFramework

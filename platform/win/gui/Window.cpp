/*
 * Implements windows as shared records in one registry, looked up by handle through
 * WindowTable::Find. CreateWindowExW builds a record from a registered class, links it to its
 * parent and sends the creation messages; DestroyWindow takes it down again, children first. The
 * registry's mutex is not recursive and must not be held while a window procedure runs, because
 * procedures call back into these functions. Focus, capture, cursor and key state are process-wide
 * atomics outside that lock.
 */
#include "platform/win/gui/Window.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <map>
#include <mutex>
#include <utility>

#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Icons.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/WindowTable.h"

namespace {

// The name member owns the characters that wc.lpszClassName points to, so copies given out by
// GetClassInfoW stay readable after the registering caller's string is gone.
struct ClassEntry {
    WNDCLASSW wc;
    std::wstring name;
};

struct Registry {
    std::mutex mutex;
    std::map<std::wstring, ClassEntry> classes;
    std::map<uintptr_t, std::shared_ptr<WindowRecord>> windows;
    // Raised by 2 before use, so the first window gets 0x10002. Handles are not reused, so a stale
    // one finds nothing rather than a newer window.
    uintptr_t nextHandle = 0x10000;
};

// Never destroyed: a window still open at exit (the plug-in's shared
// progress window) keeps its record, and its procedure's data, reachable
// instead of losing them in the registry's destructor.
Registry& Reg()
{
    static Registry* registry = new Registry;
    return *registry;
}

std::atomic<HWND> focus{nullptr};
std::atomic<HWND> capture{nullptr};
std::atomic<HCURSOR> cursor{nullptr};
std::atomic<int32_t> cursorX{0}, cursorY{0};
std::atomic<bool> keysDown[256];

// The desktop is a window without a procedure, the size of a plain screen.
constexpr RECT kDesktop{0, 0, 1920, 1080};
// Lies below the registry's first handle, so Find returns null for it; functions that accept the
// desktop must test for it before the lookup.
HWND const kDesktopHandle = reinterpret_cast<HWND>(uintptr_t(0x10));

// Runs the procedure directly on the calling thread. The caller's shared_ptr keeps the record
// alive even when the procedure destroys its own window.
LRESULT Call(const std::shared_ptr<WindowRecord>& w, UINT message, WPARAM wParam, LPARAM lParam)
{
    return w->proc ? w->proc(w->handle, message, wParam, lParam) : DefWindowProcW(w->handle, message, wParam, lParam);
}

// Adds up offsets towards the top-level window: a child at (10, 20) in a window at (100, 50) gives
// (110, 70). An unknown handle gives (0, 0).
POINT Origin(HWND hwnd)
{
    POINT p{0, 0};
    // An owned top-level window has a parent but lies in screen coordinates.
    for (auto w = WindowTable::Find(hwnd); w; w = WindowTable::Find(w->parent)) {
        p.x += w->rect.left;
        p.y += w->rect.top;
        if (!(w->style & WS_CHILD))
            break;
    }
    return p;
}

// Climbs the parent links from hwnd, which itself counts. Unlike Origin it does not stop at a
// top-level window, so owned windows count as descendants of their owner.
bool IsSelfOrDescendant(HWND ancestor, HWND hwnd)
{
    for (auto w = WindowTable::Find(hwnd); w; w = WindowTable::Find(w->parent))
        if (w->handle == ancestor)
            return true;
    return false;
}

// Unlinks the parent's entry and the timers before taking the lock, since Find locks the same
// mutex. The caller's reference keeps the record usable afterwards.
void Forget(const std::shared_ptr<WindowRecord>& w)
{
    if (auto parent = WindowTable::Find(w->parent))
        std::erase(parent->children, w->handle);
    w->owner->KillTimers(w->handle);
    std::lock_guard lock(Reg().mutex);
    Reg().windows.erase(reinterpret_cast<uintptr_t>(w->handle));
}

}  // namespace

namespace WindowTable {

std::shared_ptr<WindowRecord> Find(HWND hwnd)
{
    std::lock_guard lock(Reg().mutex);
    auto it = Reg().windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == Reg().windows.end() ? nullptr : it->second;
}

// The map is ordered by handle and handles only grow, so among several invalid windows the oldest
// is returned first.
HWND FindInvalid(const ThreadQueue* owner, HWND filter)
{
    std::lock_guard lock(Reg().mutex);
    for (auto& [handle, w] : Reg().windows)
        if (w->owner.get() == owner && w->invalid && w->visible && (!filter || filter == w->handle))
            return w->handle;
    return nullptr;
}

}  // namespace WindowTable

ATOM RegisterClassW(const WNDCLASSW* wc)
{
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName)
        return 0;
    std::lock_guard lock(Reg().mutex);
    std::wstring name = wc->lpszClassName;
    // A second registration of a name fails and leaves the first class as it was.
    if (Reg().classes.count(name))
        return 0;
    ClassEntry& e = Reg().classes[name];
    e.name = name;
    e.wc = *wc;
    // Redirects the copied pointer from the caller's string to the entry's own; map nodes stay
    // put, so it remains valid.
    e.wc.lpszClassName = e.name.c_str();
    // Classes are not removed, so the count serves as a new atom: the first class gets 1, the
    // second 2.
    return ATOM(Reg().classes.size());
}

// The instance is ignored, so class names are shared by all modules. A null out only asks whether
// the class exists.
BOOL GetClassInfoW(HINSTANCE, const wchar_t* name, WNDCLASSW* out)
{
    std::lock_guard lock(Reg().mutex);
    auto it = name ? Reg().classes.find(name) : Reg().classes.end();
    if (it == Reg().classes.end())
        return 0;
    if (out)
        *out = it->second.wc;
    return 1;
}

HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    RegisterStandardControls();
    WNDCLASSW wc;
    if (!GetClassInfoW(instance, className, &wc) || (parent && !IsWindow(parent)))
        return nullptr;
    auto w = std::make_shared<WindowRecord>();
    w->className = className;
    w->proc = wc.lpfnWndProc;
    w->parent = parent;
    // The menu argument carries the control id for a child window; a top-level window gets id 0.
    w->id = (style & WS_CHILD) ? int(reinterpret_cast<uintptr_t>(menu)) : 0;
    w->style = style;
    w->exStyle = exStyle;
    w->text = title ? title : L"";
    // Negative sizes become 0, so right and bottom never lie before left and top.
    w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->enabled = !(style & WS_DISABLED);
    w->owner = ThreadQueue::Current();
    {
        // The record is entered before the first message, so the procedure can already use its
        // handle. The lock ends with this block, ahead of those calls.
        std::lock_guard lock(Reg().mutex);
        w->handle = reinterpret_cast<HWND>(Reg().nextHandle += 2);
        Reg().windows[reinterpret_cast<uintptr_t>(w->handle)] = w;
    }
    if (auto p = WindowTable::Find(parent))
        p->children.push_back(w->handle);

    CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, LONG(style), title, className, exStyle};
    LPARAM csParam = reinterpret_cast<LPARAM>(&cs);
    // A refusal here only removes the record: the procedure gets neither WM_DESTROY nor
    // WM_NCDESTROY.
    if (!Call(w, WM_NCCREATE, 0, csParam)) {
        Forget(w);
        return nullptr;
    }
    // A refusal at this stage goes through DestroyWindow, so the procedure can release in
    // WM_DESTROY or WM_NCDESTROY what it set up, and children it made go too.
    if (Call(w, WM_CREATE, 0, csParam) == -1) {
        DestroyWindow(w->handle);
        return nullptr;
    }
    Call(w, WM_SIZE, 0, MAKELPARAM(std::max(width, 0), std::max(height, 0)));
    // The record starts with visible false even when the style has WS_VISIBLE, so ShowWindow sees
    // a change and sends WM_SHOWWINDOW.
    if (style & WS_VISIBLE)
        ShowWindow(w->handle, SW_SHOW);
    return w->handle;
}

BOOL DestroyWindow(HWND hwnd)
{
    auto w = WindowTable::Find(hwnd);
    if (!w || w->destroying)
        return 0;
    // Set before any message goes out, so a nested DestroyWindow from the procedure returns 0
    // instead of starting over.
    w->destroying = true;
    // Walks a copy, because Forget erases each destroyed child from the original list.
    for (HWND child : std::vector<HWND>(w->children))
        DestroyWindow(child);
    // Focus is dropped without a WM_KILLFOCUS, and before WM_DESTROY, so the procedure no longer
    // finds it on this window.
    if (IsSelfOrDescendant(hwnd, focus.load()))
        focus.store(nullptr);
    if (capture.load() == hwnd)
        capture.store(nullptr);
    Call(w, WM_DESTROY, 0, 0);
    Call(w, WM_NCDESTROY, 0, 0);
    // Comes last, so the handle, text and user data can still be read during both destroy
    // messages.
    Forget(w);
    return 1;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    switch (message) {
    case WM_NCCREATE: return 1;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETTEXT: w->text = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L""; return 1;
    case WM_GETTEXT: {
        if (wParam == 0)
            return 0;
        // wParam counts the terminator: with room for 4, "Hello" is stored as "Hel" and 3 is
        // returned.
        size_t n = std::min(w->text.size(), size_t(wParam) - 1);
        auto* out = reinterpret_cast<wchar_t*>(lParam);
        std::wmemcpy(out, w->text.data(), n);
        out[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    case WM_SETICON:
        if (wParam > ICON_BIG)
            return 0;
        // Answers the icon that was set before; the check above keeps the index within the two
        // slots.
        return LRESULT(std::exchange(w->icons[wParam], reinterpret_cast<HICON>(lParam)));
    case WM_GETICON: return wParam > ICON_BIG ? 0 : LRESULT(w->icons[wParam]);
    // Clears the flag, or FindInvalid would offer this window for painting again and again.
    case WM_PAINT: w->invalid = false; return 0;
    case WM_SETCURSOR: {
        WNDCLASSW wc;
        if (GetClassInfoW(nullptr, w->className.c_str(), &wc) && wc.hCursor)
            SetCursor(wc.hCursor);
        return 0;
    }
    default: return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

BOOL IsWindow(HWND hwnd)
{
    return WindowTable::Find(hwnd) != nullptr;
}

namespace {

// False once proc has asked to stop.
bool EnumDescendants(HWND parent, WNDENUMPROC proc, LPARAM lParam)
{
    auto p = WindowTable::Find(parent);
    // A child that proc has just destroyed ends up here; answering true lets the walk go on with
    // its siblings.
    if (!p)
        return true;
    // A copy: proc may create or destroy windows.
    for (HWND child : std::vector<HWND>(p->children))
        if (!proc(child, lParam) || !EnumDescendants(child, proc, lParam))
            return false;
    return true;
}

}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam)
{
    return proc ? EnumDescendants(parent, proc, lParam) : 0;
}

HWND GetParent(HWND hwnd)
{
    auto w = WindowTable::Find(hwnd);
    return w ? w->parent : nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    auto w = WindowTable::Find(hwnd);
    return w ? w->id : 0;
}

// Looks at direct children only, in order of creation, so the first of several equal ids wins.
HWND GetDlgItem(HWND parent, int id)
{
    auto p = WindowTable::Find(parent);
    if (!p)
        return nullptr;
    for (HWND child : p->children)
        if (GetDlgCtrlID(child) == id)
            return child;
    return nullptr;
}

int GetClassNameW(HWND hwnd, wchar_t* buffer, int size)
{
    auto w = WindowTable::Find(hwnd);
    if (!w || size <= 0)
        return 0;
    size_t n = std::min(w->className.size(), size_t(size - 1));
    std::wmemcpy(buffer, w->className.data(), n);
    buffer[n] = 0;
    return int(n);
}

int GetWindowTextW(HWND hwnd, wchar_t* buffer, int size)
{
    // Asks by message, so a procedure can supply its own text. A negative size becomes 0 rather
    // than a huge unsigned count.
    return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(std::max(size, 0)), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd)
{
    return int(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextW(HWND hwnd, const wchar_t* text)
{
    return BOOL(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    switch (index) {
    case GWL_STYLE: return LONG_PTR(w->style);
    case GWL_EXSTYLE: return LONG_PTR(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return w->id;
    default: return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    // Read before the switch overwrites it. Writing GWL_STYLE changes only the style bits, not the
    // visible and enabled flags, and sends no message.
    LONG_PTR old = GetWindowLongPtrW(hwnd, index);
    switch (index) {
    case GWL_STYLE: w->style = DWORD(value); break;
    case GWL_EXSTYLE: w->exStyle = DWORD(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    case GWLP_ID: w->id = int(value); break;
    default: return 0;
    }
    return old;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    if (hwnd == kDesktopHandle) {
        *rect = kDesktop;
        return 1;
    }
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    *rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return 1;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    if (hwnd == kDesktopHandle) {
        *rect = kDesktop;
        return 1;
    }
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    // The origin already includes the window's own left and top, so only its width and height are
    // added.
    POINT o = Origin(hwnd);
    *rect = {o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
    return 1;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    if (hwnd == kDesktopHandle)
        return 1;
    if (!IsWindow(hwnd))
        return 0;
    POINT o = Origin(hwnd);
    point->x += o.x;
    point->y += o.y;
    return 1;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    if (hwnd == kDesktopHandle)
        return 1;
    if (!IsWindow(hwnd))
        return 0;
    POINT o = Origin(hwnd);
    point->x -= o.x;
    point->y -= o.y;
    return 1;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Compared before the rectangle is replaced. A pure move sends no message, and WM_SIZE goes
    // out once the new rectangle can be read.
    bool resized = width != w->rect.right - w->rect.left || height != w->rect.bottom - w->rect.top;
    w->rect = {x, y, x + width, y + height};
    if (resized)
        Call(w, WM_SIZE, 0, MAKELPARAM(width, height));
    if (repaint)
        InvalidateRect(hwnd, nullptr, 1);
    return 1;
}

BOOL ShowWindow(HWND hwnd, int command)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    // Keeps the flag and the WS_VISIBLE bit in step and returns the earlier visibility, not
    // success.
    bool was = w->visible;
    w->visible = command != SW_HIDE;
    if (w->visible)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    if (was != w->visible)
        Call(w, WM_SHOWWINDOW, w->visible, 0);
    if (w->visible)
        InvalidateRect(hwnd, nullptr, 1);
    return was;
}

BOOL IsWindowVisible(HWND hwnd)
{
    // One hidden window up the parent chain is enough to answer 0. An unknown handle skips the
    // loop and fails the final IsWindow.
    for (auto w = WindowTable::Find(hwnd); w; w = WindowTable::Find(w->parent))
        if (!w->visible)
            return 0;
    return IsWindow(hwnd);
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    // The result tells whether the window was disabled before, so 0 also comes back for one that
    // was already enabled.
    bool wasDisabled = !w->enabled;
    if (w->enabled != bool(enable)) {
        w->enabled = enable;
        Call(w, WM_ENABLE, enable ? 1 : 0, 0);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    auto w = WindowTable::Find(hwnd);
    return w && w->enabled;
}

HWND GetDesktopWindow()
{
    return kDesktopHandle;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    w->invalid = true;
    w->owner->Touch();
    return 1;
}

BOOL ValidateRect(HWND hwnd, const RECT*)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    w->invalid = false;
    return 1;
}

BOOL UpdateWindow(HWND hwnd)
{
    auto w = WindowTable::Find(hwnd);
    if (!w)
        return 0;
    // Paints at once instead of waiting for the queue. Clearing the flag is left to the message's
    // handler, as DefWindowProcW does.
    if (w->invalid && w->visible)
        Call(w, WM_PAINT, 0, 0);
    return 1;
}

HWND SetFocus(HWND hwnd)
{
    if (hwnd && !IsWindow(hwnd))
        return nullptr;
    // Swapped before the messages go out, so GetFocus inside either handler already gives the new
    // window. Null takes the focus away, and refocusing the same window sends nothing.
    HWND old = focus.exchange(hwnd);
    if (old == hwnd)
        return old;
    if (old)
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd)
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus()
{
    return focus.load();
}

HWND SetCapture(HWND hwnd)
{
    // A null or dead handle releases the capture; the former holder is returned and gets no
    // message.
    return capture.exchange(IsWindow(hwnd) ? hwnd : nullptr);
}

BOOL ReleaseCapture()
{
    capture.store(nullptr);
    return 1;
}

HWND GetCapture()
{
    return capture.load();
}

int16_t GetKeyState(int vk)
{
    // Bit 15 makes the int16_t negative, so callers may test for < 0. The low toggle bit is not
    // modelled.
    return vk >= 0 && vk < 256 && keysDown[vk].load() ? int16_t(0x8000) : int16_t(0);
}

int16_t GetAsyncKeyState(int vk)
{
    return GetKeyState(vk);
}

BOOL GetCursorPos(POINT* point)
{
    *point = {cursorX.load(), cursorY.load()};
    return 1;
}

BOOL SetCursorPos(int x, int y)
{
    cursorX.store(x);
    cursorY.store(y);
    return 1;
}

HCURSOR SetCursor(HCURSOR c)
{
    return cursor.exchange(c);
}

// A cursor is its resource name: shapes are only recorded.
HCURSOR LoadCursorW(HINSTANCE, const wchar_t* name)
{
    return const_cast<wchar_t*>(name);
}

namespace HeadlessInput {

void SetKeyDown(int vk, bool down)
{
    if (vk >= 0 && vk < 256)
        keysDown[vk].store(down);
}

HCURSOR CurrentCursor()
{
    return cursor.load();
}

void PressKey(int vk)
{
    ThreadQueue::Current()->PushKey(vk);
}

}  // namespace HeadlessInput

/*
 * Shows a long operation's progress in a small window while the operation keeps the thread busy.
 * The constructor builds the hidden window and its child controls; Begin resets the run and shows
 * it, repeated Update calls refresh the display and pass waiting messages on, and End hides it.
 * The cancelled flag links the button to the worker: a click only sets it, and the worker reads it
 * through GetAbort.
 */
#include "ui/framework/KindralProgressWnd.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "foundation/Utf.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Gdi.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/VirtualClock.h"
#include "platform/win/gui/Window.h"
#include "ui/framework/WindowFramework.h"

namespace {

constexpr int kWidth = 400, kHeight = 120;
constexpr int kCancelId = 2;
constexpr DWORD kRefreshMs = 100;
constexpr int kBarRange = 65535;


HWND Child(HWND parent, const wchar_t* cls, const wchar_t* title, DWORD style, int x, int y, int w, int h, int id)
{
    return CreateWindowExW(0, cls, title, style, x, y, w, h, parent, reinterpret_cast<HMENU>(uintptr_t(id)), nullptr,
                           nullptr);
}

// One brush per colour for the whole process: the first window's brush may be
// its class's, which outlives every window, so none is ever released.
HBRUSH PanelBrush(DWORD colour)
{
    static auto* brushes = new std::map<DWORD, HBRUSH>;
    // A new colour inserts a null entry, which is filled here; a failed creation stays null and is
    // tried again next time.
    HBRUSH& brush = (*brushes)[colour];
    if (!brush)
        brush = CreateSolidBrush(colour);
    return brush;
}

}  // namespace

KindralProgressWnd::KindralProgressWnd(HWND parentWindow) : parent(parentWindow)
{
    HWND around = parent ? parent : GetDesktopWindow();
    RECT area;
    GetClientRect(around, &area);
    POINT centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    // The centre is in client coordinates, while a top-level window is placed in screen
    // coordinates.
    ClientToScreen(around, &centre);
    // The host's panel colour when it has a theme, else the system's window
    // colour. The brush becomes the class brush only for the class's first
    // window, but the static lines always use it.
    colours = GetColorManager();
    // Windows takes a system colour as a class brush in the form index + 1, so that index 0 does
    // not read as no brush.
    background = colours ? PanelBrush(colours->GetColor(0)) : reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1));
    // After a failure the child handles stay null and Handle finds no window, so SetText, Begin,
    // Update and End do nothing.
    if (!WindowFramework::Create(*this, centre.x - kWidth / 2, centre.y - kHeight / 2, kWidth, kHeight,
                                 L"Kindralis Operation", parent, WS_OVERLAPPED, WS_EX_TOOLWINDOW, background))
        return;
    HWND self = Handle();
    RECT client;
    GetClientRect(self, &client);
    int w = client.right, h = client.bottom;
    // A negative height asks for the character height instead of the cell height.
    HFONT font = CreateFontW(-11, 0, 0, 0, FW_DONTCARE, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_SWISS, L"Arial");
    textLine = Child(self, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 2, 7, w - 4, 20, 0);
    SendMessageW(textLine, WM_SETFONT, WPARAM(font), 0);
    timeLine = Child(self, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 2, 27, w - 4, 20, 0);
    SendMessageW(timeLine, WM_SETFONT, WPARAM(font), 0);
    bar = Child(self, L"msctls_progress32", L"Progress", WS_CHILD | WS_VISIBLE, 2, 47, w - 4, 15, 0);
    // The low word is the minimum, 0, and the high word the maximum, 0xFFFF, which must equal
    // kBarRange.
    SendMessageW(bar, PBM_SETRANGE, 0, LPARAM(0xFFFF0000));
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    cancelButton = Child(self, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE, w / 2 - 50, h - 25, 100, 20, kCancelId);
}

HWND KindralProgressWnd::Handle() const { return WindowFramework::HandleOf(*this); }

void KindralProgressWnd::SetText(const char* text)
{
    if (textLine)
        SetWindowTextW(textLine, text ? Utf8ToWide(text).c_str() : L"");
}

uintptr_t KindralProgressWnd::OnCtlColorStatic(uintptr_t, uintptr_t dc)
{
    if (!colours)
        return 0;
    SetTextColor(reinterpret_cast<HDC>(dc), colours->GetColor(1));
    SetBkColor(reinterpret_cast<HDC>(dc), colours->GetColor(0));
    // This brush fills the rest of the control in the same colour as the text background set
    // above.
    return reinterpret_cast<uintptr_t>(background);
}

void KindralProgressWnd::OnCommand(int id, uintptr_t)
{
    if (id == kCancelId)
        cancelled = 1;
}

std::string KindralProgressWnd::FormatTime(double t)
{
    char text[64];
    // 3725.5 seconds give 1 hour, 2 minutes and 5.5 seconds: "01:02:05.5".
    std::snprintf(text, sizeof text, "%02i:%02i:%04.1f", int(std::floor(t / 3600.0)),
                  int(std::floor(std::fmod(t / 60.0, 60.0))), float(std::fmod(t, 60.0)));
    return text;
}

void KindralProgressWnd::Begin()
{
    HWND self = Handle();
    if (!self)
        return;
    progress = 0;
    cancelled = 0;
    startTick = GetTickCount();
    // Lets the Update below refresh at once, provided a total is set and the tick count is already
    // above 100. The total itself is not reset here.
    lastUpdateTick = 0;
    ShowWindow(self, SW_SHOW);
    EnableWindow(parent, 0);
    Update();
}

void KindralProgressWnd::End()
{
    HWND self = Handle();
    if (!self)
        return;
    // The parent is enabled before the window hides, since a disabled parent could not take the
    // activation back and another window would get it.
    EnableWindow(parent, 1);
    ShowWindow(self, SW_HIDE);
}

void KindralProgressWnd::Update()
{
    // Once cancelled, no more messages are pumped from here.
    if (!Handle() || cancelled)
        return;
    DWORD now = GetTickCount();
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 50 is 66 ms. The
    // test on total also keeps Refresh from dividing by zero.
    if (total > 0 && DWORD(now - lastUpdateTick) > kRefreshMs)
        Refresh(now);
    Pump();
}

void KindralProgressWnd::Refresh(DWORD now)
{
    lastUpdateTick = now;
    DWORD elapsedMs = now - startTick;
    std::string elapsed = FormatTime(elapsedMs * 0.001);
    // Projects the whole duration, not the time left: 5000 ms for 25 of 100 steps gives 20000 ms,
    // shown as 20 seconds. Below one step there is nothing to divide by, so it shows zero.
    std::string estimate = progress < 1
                               ? FormatTime(0.0)
                               : FormatTime(std::floor(double(elapsedMs) / progress * total) * 0.001);
    char line[512];
    std::snprintf(line, sizeof line, "[%s] [%s est]", elapsed.c_str(), estimate.c_str());
    SetWindowTextW(timeLine, Utf8ToWide(line).c_str());
    SendMessageW(bar, PBM_SETPOS, WPARAM(int(double(progress) / total * kBarRange)), 0);
}

// Alt+F4 and closing would end the window under a running operation: both
// are dropped while it runs.
void KindralProgressWnd::Pump()
{
    MSG msg;
    // Takes messages for every window of this thread, not just this one, and returns as soon as
    // the queue is empty.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_CLOSE || msg.message == WM_SYSKEYDOWN)
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        // The dispatch above may have run OnCommand. The window then goes away at once, without
        // waiting for End, and the remaining messages stay queued.
        if (cancelled) {
            EnableWindow(parent, 1);
            ShowWindow(Handle(), SW_HIDE);
            break;
        }
    }
}

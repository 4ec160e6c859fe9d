#pragma once

#include "platform/win/gui/WinTypes.h"

// Headless windows: records with a class, a window procedure, a parent and
// children, an id, styles, a text, a rectangle and the enabled and visible
// flags. Nothing is shown; the procedures see the messages they would see on
// screen. A top-level window's rectangle is in screen coordinates, a child's
// in its parent's client coordinates, and the client area is the whole
// window (there is no frame).

ATOM RegisterClassW(const WNDCLASSW* wc);
// The class's brush and cursor, as registered; false for an unknown class.
BOOL GetClassInfoW(HINSTANCE instance, const wchar_t* name, WNDCLASSW* out);

// Sends WM_NCCREATE, WM_CREATE and WM_SIZE; null when the class is unknown,
// the parent is gone or the procedure refuses the window.
HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Destroys the children first, then sends WM_DESTROY and WM_NCDESTROY.
BOOL DestroyWindow(HWND hwnd);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

BOOL IsWindow(HWND hwnd);
// Calls proc for every descendant of parent, children before their own
// children, until proc answers 0.
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
HWND GetParent(HWND hwnd);
int GetDlgCtrlID(HWND hwnd);
HWND GetDlgItem(HWND parent, int id);
int GetClassNameW(HWND hwnd, wchar_t* buffer, int size);
int GetWindowTextW(HWND hwnd, wchar_t* buffer, int size);
int GetWindowTextLengthW(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, const wchar_t* text);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// Sends WM_SIZE when the size changes.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
HWND GetDesktopWindow();

// The whole client area becomes invalid; a WM_PAINT follows when the thread
// asks for messages and nothing else is waiting.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL UpdateWindow(HWND hwnd);

// Focus and capture; SetFocus sends WM_KILLFOCUS and WM_SETFOCUS.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// Key state as the caller set it: bit 15 set while the key is down.
int16_t GetKeyState(int vk);
int16_t GetAsyncKeyState(int vk);
// The cursor: a recorded position and shape.
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR LoadCursorW(HINSTANCE instance, const wchar_t* name);

// What a test or a scene file sets in place of a user.
namespace HeadlessInput {
void SetKeyDown(int vk, bool down);
// Queues a key press for this thread's focus window.
void PressKey(int vk);
HCURSOR CurrentCursor();
}  // namespace HeadlessInput

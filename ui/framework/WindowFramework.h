#pragma once

#include <cstdint>

#include "platform/win/gui/Gdi.h"
#include "platform/win/gui/WinTypes.h"
#include "ui/curves/CIWnd.h"

// The WM_NOTIFY record of the custom controls: the standard header and a value
// the parent may rewrite to answer.
struct CIWndNotify {
    NMHDR hdr;
    int64_t value;
};

// Gives CIWnd objects windows: a registry of window classes with factories,
// the table of bound windows sorted by handle, and the one window procedure
// that turns messages into the objects' operations. User-interface thread
// only; nothing here locks.
namespace WindowFramework {

using Factory = CIWnd* (*)();

// Registers the class with the shared procedure; a name already registered
// with a factory, or longer than 63 characters, changes nothing.
bool RegisterClass(HINSTANCE instance, const wchar_t* name, Factory factory, HBRUSH background);
Factory FindFactory(const wchar_t* name);
// The object bound to a window, or null.
CIWnd* FromHandle(HWND hwnd);
// The window bound to an object, or null.
HWND HandleOf(const CIWnd& object);
LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Gives a windowless object a window of "CIWndInstantable"; the creator keeps
// the object, and deleting it destroys the window.
bool Create(CIWnd& object, int x, int y, int width, int height, const wchar_t* title, HWND parent, DWORD style,
            DWORD exStyle, HBRUSH background);
// Shows the window and runs its messages until OK (1), or until Escape, the
// window's end or WM_QUIT (0).
int RunModal(CIWnd& object);
// A modal one-line input box centred on the parent (or the desktop): OK or
// Enter copies at most maximum - 1 characters and a terminator into the
// buffer; Escape or closing it leaves the buffer as it was. Returns 1.
int Input(const wchar_t* title, wchar_t* buffer, int maximum, HWND parent);
// Shows the popup at a canvas point (flipped for a bottom-up canvas) for the
// owner (this window when null). The menu bar that holds the popup for the
// call is destroyed afterwards, and the popup with it.
void TrackMenu(CIWnd& object, CIWnd::Point point, HMENU popup, HWND owner);
void AddStyle(CIWnd& object, bool extended, DWORD bits);
// The cursor in client coordinates, flipped for a bottom-up canvas.
POINT CursorPos(CIWnd& object);

// The number of bound windows (for tests of the table's life).
int LiveCount();

}  // namespace WindowFramework

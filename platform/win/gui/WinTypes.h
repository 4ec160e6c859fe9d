/*
 * Declares the structs, handle aliases and constants that the window code shares, with helpers
 * that pack two 16-bit halves into one message parameter and take them apart again. HWND points to
 * a struct that is only declared, so a void* handle does not turn into a window handle without a
 * cast. Coordinates packed by MAKELPARAM must be read back with the signed GET_X_LPARAM and
 * GET_Y_LPARAM.
 */
#pragma once

#include <cstdint>

// The value types, message numbers and flags of the headless window system.
// The numbers are the platform's published ones, since plug-in code and its
// scene files use them as they stand.

struct HWND__;
using HWND = HWND__*;
using HINSTANCE = void*;
using HMENU = void*;
using HBRUSH = void*;
using HCURSOR = void*;
using UINT = uint32_t;
using DWORD = uint32_t;
using LONG = int32_t;
using BOOL = int;
using ATOM = uint16_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x, y;
};

// The right and bottom edges lie outside the rectangle: {10, 20, 110, 70} is 100 wide and 50 high.
struct RECT {
    LONG left, top, right, bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    HINSTANCE hInstance;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const wchar_t* lpszClassName;
};

// CreateWindowExW passes the address of one as lParam of WM_NCCREATE and WM_CREATE. It lives on
// that call's stack, so a procedure must copy what it keeps. The height comes before the width and
// y before x, which matters to positional initialisers.
struct CREATESTRUCTW {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    const wchar_t* lpszName;
    const wchar_t* lpszClass;
    DWORD dwExStyle;
};

struct NMHDR {
    HWND hwndFrom;
    uintptr_t idFrom;
    UINT code;
};

constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
               WM_SIZE = 0x0005, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
               WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F,
               WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018,
               WM_SETCURSOR = 0x0020, WM_NOTIFY = 0x004E, WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082,
               WM_NCPAINT = 0x0085, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
               WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_COMMAND = 0x0111, WM_TIMER = 0x0113,
               WM_CTLCOLORSTATIC = 0x0138, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
               WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204,
               WM_RBUTTONUP = 0x0205, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
               WM_MOUSEWHEEL = 0x020A, WM_USER = 0x0400;

// WS_OVERLAPPED is 0, so no bit test can find it; a window counts as top-level when WS_CHILD is
// absent.
constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_DLGFRAME = 0x00400000,
                WS_SYSMENU = 0x00080000, WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080, WS_EX_CLIENTEDGE = 0x00000200;
constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008;

constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_USERDATA = -21, GWLP_ID = -12;
constexpr int SW_HIDE = 0, SW_SHOW = 5;
constexpr UINT PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001;

constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                 MK_MBUTTON = 0x0010;

constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_BACK = 0x08, VK_TAB = 0x09,
              VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B,
              VK_SPACE = 0x20, VK_DELETE = 0x2E;

constexpr int IDOK = 1, IDCANCEL = 2;

inline int LOWORD(uintptr_t v) { return int(v & 0xFFFF); }
inline int HIWORD(uintptr_t v) { return int((v >> 16) & 0xFFFF); }
// The int16_t step restores the sign: 0xFFFB gives -5 here, but 65531 from LOWORD.
inline int GET_X_LPARAM(LPARAM l) { return int(int16_t(l & 0xFFFF)); }
inline int GET_Y_LPARAM(LPARAM l) { return int(int16_t((l >> 16) & 0xFFFF)); }
// Cutting lo to 16 bits first keeps its sign bits out of the upper half: (-5, 10) packs to
// 0x000AFFFB.
inline LPARAM MAKELPARAM(int lo, int hi) { return LPARAM(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16)); }

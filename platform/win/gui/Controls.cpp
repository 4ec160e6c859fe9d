#include "platform/win/gui/Controls.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONUP || message == BM_CLICK) {
        if (IsWindowEnabled(hwnd))
            SendMessageW(GetParent(hwnd), WM_COMMAND, WPARAM(GetDlgCtrlID(hwnd) & 0xFFFF) | (WPARAM(BN_CLICKED) << 16),
                         reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Characters append, Backspace takes the last one; the dialog handles Enter
// and Escape before they get here.
LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CHAR) {
        int n = GetWindowTextLengthW(hwnd);
        std::wstring text(size_t(n) + 1, L'\0');
        GetWindowTextW(hwnd, text.data(), n + 1);
        text.resize(size_t(n));
        if (wParam == WPARAM(VK_BACK)) {
            if (!text.empty())
                text.pop_back();
        } else if (wParam >= 0x20) {
            text.push_back(wchar_t(wParam));
        } else {
            return 0;
        }
        SetWindowTextW(hwnd, text.c_str());
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Range and position, in a record the window's user data points at.
struct ProgressState {
    int lo = 0, hi = 100, pos = 0;
};

LRESULT ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<ProgressState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new ProgressState));
        return 1;
    case WM_NCDESTROY:
        delete state;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return 0;
    case PBM_SETRANGE: {
        LRESULT old = MAKELPARAM(state->lo, state->hi);
        state->lo = LOWORD(uintptr_t(lParam));
        state->hi = HIWORD(uintptr_t(lParam));
        return old;
    }
    case PBM_SETPOS: {
        int old = state->pos;
        state->pos = std::max(state->lo, std::min(int(wParam), state->hi));
        return old;
    }
    case PBM_GETPOS:
        return state->pos;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterStandardControls()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct Standard {
            const wchar_t* name;
            WNDPROC proc;
        };
        for (Standard s : {Standard{L"STATIC", StaticProc}, Standard{L"BUTTON", ButtonProc},
                           Standard{L"EDIT", EditProc}, Standard{L"msctls_progress32", ProgressProc}}) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = s.proc;
            wc.lpszClassName = s.name;
            RegisterClassW(&wc);
        }
    });
}

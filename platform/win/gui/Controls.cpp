/*
 * Implements the standard controls as window procedures registered under their class names. Each
 * procedure finds its state through the window's user data: a check box stores a plain 0 or 1
 * there, while the progress bar, list box and combo box store a pointer to a record made at
 * WM_NCCREATE and deleted at WM_NCDESTROY. Edit text lives in the window text itself. User actions
 * change the state first and then send WM_COMMAND to the parent, so a handler that queries the
 * control sees the new value.
 */
#include "platform/win/gui/Controls.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A check box keeps its state in the window's user data.
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The low four bits of the style hold the button kind; the rest are flags that must not affect
    // the comparison.
    const bool autoCheck = (GetWindowLongPtrW(hwnd, GWL_STYLE) & 0xF) == BS_AUTOCHECKBOX;
    if (message == BM_GETCHECK)
        return GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (message == BM_SETCHECK) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, wParam == BST_CHECKED ? 1 : 0);
        return 0;
    }
    if (message == WM_LBUTTONUP || message == BM_CLICK) {
        // A disabled button swallows the click: no toggle and no message to the parent.
        if (!IsWindowEnabled(hwnd))
            return 0;
        if (autoCheck)
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, GetWindowLongPtrW(hwnd, GWLP_USERDATA) ? 0 : 1);
        // The low word carries the control id and the high word the notification. BN_CLICKED is 0,
        // so a button with id 5 sends a wParam of 5.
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
        // One extra place for the null that GetWindowTextW writes; the resize below cuts it off
        // again.
        std::wstring text(size_t(n) + 1, L'\0');
        GetWindowTextW(hwnd, text.data(), n + 1);
        text.resize(size_t(n));
        if (wParam == WPARAM(VK_BACK)) {
            // Backspace on an empty text changes nothing, yet the parent is still told EN_CHANGE.
            if (!text.empty())
                text.pop_back();
        } else if (wParam >= 0x20) {
            text.push_back(wchar_t(wParam));
        } else {
            // Other control characters, those below 0x20, leave the text alone and send no
            // EN_CHANGE.
            return 0;
        }
        SetWindowTextW(hwnd, text.c_str());
        // With id 5 the wParam is 0x03000005, EN_CHANGE being 0x0300 in the high word.
        if (HWND parent = GetParent(hwnd))
            SendMessageW(parent, WM_COMMAND, WPARAM(GetDlgCtrlID(hwnd) & 0xFFFF) | (WPARAM(EN_CHANGE) << 16),
                         LPARAM(hwnd));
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
    // Null until WM_NCCREATE has stored the record. The PBM messages use it unchecked, so they
    // must arrive between WM_NCCREATE and WM_NCDESTROY.
    auto* state = reinterpret_cast<ProgressState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new ProgressState));
        return 1;
    case WM_NCDESTROY:
        delete state;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return 0;
    // Both limits travel in one lParam as 16-bit halves, and the old range is answered the same
    // way: the initial 0 to 100 comes back as 0x00640000. The position is not clamped again when
    // the range changes.
    case PBM_SETRANGE: {
        LRESULT old = MAKELPARAM(state->lo, state->hi);
        state->lo = LOWORD(uintptr_t(lParam));
        state->hi = HIWORD(uintptr_t(lParam));
        return old;
    }
    // Takes the limits as full integers, but the old range it answers is still packed into 16-bit
    // halves.
    case PBM_SETRANGE32: {
        LRESULT old = MAKELPARAM(state->lo, state->hi);
        state->lo = int(wParam);
        state->hi = int(lParam);
        return old;
    }
    case PBM_GETRANGE:
        return wParam ? state->lo : state->hi;
    case PBM_SETPOS: {
        int old = state->pos;
        // Clamps to the range: with 0 to 100, setting 150 stores 100 and setting -5 stores 0. The
        // answer is the position before the change.
        state->pos = std::max(state->lo, std::min(int(wParam), state->hi));
        return old;
    }
    case PBM_GETPOS:
        return state->pos;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

struct ListBoxItem {
    std::wstring text;
    bool selected = false;
};

// Items in the order added. LB_SETSEL: wParam the state, lParam the index or
// -1 for all (all only with multiple selection); LB_GETSELITEMS: wParam the
// buffer's size, lParam an int buffer, answers how many it wrote.
LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* items = reinterpret_cast<std::vector<ListBoxItem>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const bool multiple = (GetWindowLongPtrW(hwnd, GWL_STYLE) & LBS_MULTIPLESEL) != 0;
    // Taken before the message is handled, and 0 while no item list exists yet, as during
    // WM_NCCREATE.
    const auto count = items ? LRESULT(items->size()) : 0;
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new std::vector<ListBoxItem>));
        return 1;
    case WM_NCDESTROY:
        delete items;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return 0;
    case LB_ADDSTRING:
        items->push_back({lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"", false});
        // The count from before the insertion is the index of the new item: the first one added
        // answers 0.
        return count;
    case LB_GETCOUNT:
        return count;
    case LB_RESETCONTENT:
        items->clear();
        return 0;
    case LB_GETTEXTLEN:
        return lParam >= 0 && LRESULT(wParam) < count ? LRESULT((*items)[wParam].text.size()) : LB_ERR;
    case LB_GETTEXT: {
        if (LRESULT(wParam) >= count || !lParam)
            return LB_ERR;
        const std::wstring& text = (*items)[wParam].text;
        // Nothing limits the copy, so the caller's buffer must hold LB_GETTEXTLEN characters plus
        // one for the null.
        std::copy(text.begin(), text.end(), reinterpret_cast<wchar_t*>(lParam));
        reinterpret_cast<wchar_t*>(lParam)[text.size()] = 0;
        return LRESULT(text.size());
    }
    case LB_SETSEL: {
        const bool on = wParam != 0;
        if (lParam == -1) {
            if (!multiple)
                return LB_ERR;
            for (ListBoxItem& item : *items)
                item.selected = on;
            return 0;
        }
        if (lParam < 0 || lParam >= count)
            return LB_ERR;
        // With single selection, selecting an item first clears the others. Deselecting touches
        // just the given item.
        if (!multiple && on)
            for (ListBoxItem& item : *items)
                item.selected = false;
        (*items)[lParam].selected = on;
        return 0;
    }
    case LB_GETSEL:
        return LRESULT(wParam) < count ? LRESULT((*items)[wParam].selected) : LB_ERR;
    case LB_GETSELCOUNT:
        return std::count_if(items->begin(), items->end(), [](const ListBoxItem& i) { return i.selected; });
    case LB_GETSELITEMS: {
        if (!lParam)
            return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        LRESULT n = 0;
        // Stops when the buffer is full, so with three items selected and room for two, the two
        // lowest indices are written and 2 is answered.
        for (LRESULT i = 0; i < count && n < LRESULT(wParam); ++i)
            if ((*items)[i].selected)
                out[n++] = int(i);
        return n;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The texts of a combo box and the index of the chosen one; -1 means nothing is chosen.
struct ComboState {
    std::vector<std::wstring> items;
    int current = -1;
};

LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<ComboState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const auto count = state ? LRESULT(state->items.size()) : 0;
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new ComboState));
        return 1;
    case WM_NCDESTROY:
        delete state;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return 0;
    case CB_ADDSTRING:
        state->items.emplace_back(lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"");
        // As with the list box, the old count is the new item's index. Adding does not change the
        // current item.
        return count;
    case CB_RESETCONTENT:
        state->items.clear();
        state->current = -1;
        return 0;
    case CB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
        return state->current;
    case CB_SETCURSEL:
        // Out of range clears the selection and answers CB_ERR.
        state->current = LRESULT(wParam) < count ? int(wParam) : -1;
        // A wParam of -1 also ends here: as a signed number it is below the count, so it is stored
        // as -1 and clears the selection.
        return state->current == -1 ? CB_ERR : state->current;
    case CB_GETLBTEXTLEN:
        return LRESULT(wParam) < count ? LRESULT(state->items[wParam].size()) : CB_ERR;
    case CB_GETLBTEXT: {
        if (LRESULT(wParam) >= count || !lParam)
            return CB_ERR;
        const std::wstring& text = state->items[wParam];
        // The buffer must have room for CB_GETLBTEXTLEN characters and the null.
        std::copy(text.begin(), text.end(), reinterpret_cast<wchar_t*>(lParam));
        reinterpret_cast<wchar_t*>(lParam)[text.size()] = 0;
        return LRESULT(text.size());
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

bool ChooseComboItem(HWND combo, int index)
{
    // A disabled combo box refuses the choice too, as a user could not open it.
    if (index < 0 || index >= SendMessageW(combo, CB_GETCOUNT, 0, 0) || !IsWindowEnabled(combo))
        return false;
    // CB_SETCURSEL tells the parent nothing, so the notification is sent separately, after the
    // selection has changed.
    SendMessageW(combo, CB_SETCURSEL, WPARAM(index), 0);
    SendMessageW(GetParent(combo), WM_COMMAND, WPARAM(GetDlgCtrlID(combo) & 0xFFFF) | (WPARAM(CBN_SELCHANGE) << 16),
                 reinterpret_cast<LPARAM>(combo));
    return true;
}

void RegisterStandardControls()
{
    // Later calls, from whichever thread, find the classes already registered and do nothing.
    static std::once_flag once;
    std::call_once(once, [] {
        struct Standard {
            const wchar_t* name;
            WNDPROC proc;
        };
        for (Standard s : {Standard{L"STATIC", StaticProc}, Standard{L"BUTTON", ButtonProc},
                           Standard{L"EDIT", EditProc}, Standard{L"LISTBOX", ListBoxProc},
                           Standard{L"COMBOBOX", ComboBoxProc},
                           Standard{L"msctls_progress32", ProgressProc}}) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = s.proc;
            wc.lpszClassName = s.name;
            RegisterClassW(&wc);
        }
    });
}

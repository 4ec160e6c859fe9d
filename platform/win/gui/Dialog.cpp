/*
 * Builds dialogs from layouts, routes their messages and remembers how they ended. A map from
 * window to state, guarded by one mutex, holds each dialog's procedure and result.
 * CreateDialogIndirectParamW makes the window and its controls, stores the procedure and then
 * sends WM_INITDIALOG; from there DialogWindowProc offers messages to that procedure before the
 * default handling. EndDialog records a result for DialogResult to pick up. The item helpers look
 * a control up by id and send it a message or access its text.
 */
#include "platform/win/gui/Dialog.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/win/gui/Controls.h"
#include "platform/win/gui/DialogLayout.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

BOOL IsChild(HWND parent, HWND child)
{
    // The walk starts at the parent, so a window is not its own child.
    for (HWND h = GetParent(child); h; h = GetParent(h))
        if (h == parent)
            return 1;
    return 0;
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg)
{
    if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
        return 0;
    // Enter and Escape are taken whichever child has the focus, and are not translated, so an edit
    // control gets no character for them.
    if (msg->message == WM_KEYDOWN && (msg->wParam == WPARAM(VK_RETURN) || msg->wParam == WPARAM(VK_ESCAPE))) {
        SendMessageW(dialog, WM_COMMAND, msg->wParam == WPARAM(VK_RETURN) ? IDOK : IDCANCEL, 0);
        return 1;
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return 1;
}

namespace {

struct DialogState {
    DLGPROC proc = nullptr;
    bool ended = false;
    intptr_t result = 0;
};

// Guards the map below. It is not recursive, so it must not be held while a dialog procedure runs:
// that procedure may call EndDialog, which locks it again.
std::mutex dialogsMutex;
std::map<HWND, DialogState> dialogs;

// The caller must hold dialogsMutex, also for as long as it uses the pointer.
DialogState* StateOf(HWND dialog)
{
    auto found = dialogs.find(dialog);
    return found == dialogs.end() ? nullptr : &found->second;
}

LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The procedure is copied under the lock and called after its release.
    DLGPROC proc = nullptr;
    {
        std::lock_guard lock(dialogsMutex);
        if (DialogState* state = StateOf(hwnd))
            proc = state->proc;
    }
    // Creation and destruction bypass the procedure, so it cannot keep the default handling from
    // seeing them.
    if (proc && message != WM_NCCREATE && message != WM_NCDESTROY) {
        if (intptr_t handled = proc(hwnd, message, wParam, lParam))
            return handled;
    }
    if (message == WM_NCDESTROY) {
        std::lock_guard lock(dialogsMutex);
        // Dropping the entry here keeps a later window with the same handle from inheriting the
        // procedure or result.
        dialogs.erase(hwnd);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

constexpr const wchar_t* kDialogClass = L"#32770";

void RegisterDialogClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterStandardControls();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DialogWindowProc;
        wc.lpszClassName = kDialogClass;
        RegisterClassW(&wc);
    });
}

constexpr int kMinDialogWidth = 220, kMinDialogHeight = 400;
int ItemWidth(const DialogControl& item)
{
    return item.width > 0 ? item.width : 100;
}
int ItemHeight(const DialogControl& item)
{
    return item.height > 0 ? item.height : 16;
}

}  // namespace

HWND CreateDialogIndirectParamW(HINSTANCE instance, const DialogLayout* layout, HWND parent, DLGPROC proc, LPARAM param)
{
    if (!layout)
        return nullptr;
    RegisterDialogClass();
    const DWORD style = parent ? WS_CHILD : WS_POPUP;
    // Width is that of the widest control and height the sum of all, each with a minimum. Three
    // controls of default size need 100 x 48, so the dialog becomes 220 x 400.
    int width = kMinDialogWidth, height = 0;
    for (const DialogControl& item : layout->items) {
        width = std::max(width, ItemWidth(item));
        height += ItemHeight(item);
    }
    HWND dialog = CreateWindowExW(0, kDialogClass, layout->title, style, 0, 0, width,
                                  std::max(height, kMinDialogHeight), parent, nullptr, instance, nullptr);
    if (!dialog)
        return nullptr;
    // The template holds no places: the controls stand one below the other.
    int top = 0;
    for (const DialogControl& item : layout->items) {
        HWND control =
            CreateWindowExW(0, item.className, item.text ? item.text : L"", WS_CHILD | WS_VISIBLE | item.style, 0, top,
                            ItemWidth(item), ItemHeight(item), dialog, nullptr, instance, nullptr);
        // The id is set before WM_INITDIALOG goes out, so the procedure can already reach its
        // controls by id.
        if (control)
            SetWindowLongPtrW(control, GWLP_ID, item.id);
        top += ItemHeight(item);
    }
    {
        std::lock_guard lock(dialogsMutex);
        // Stored once the controls exist, so messages sent during creation do not reach the
        // procedure.
        dialogs[dialog].proc = proc;
    }
    SendMessageW(dialog, WM_INITDIALOG, 0, param);
    return dialog;
}

void AdoptDialog(HWND dialog)
{
    std::lock_guard lock(dialogsMutex);
    // An adopted window may run another window procedure, which does not erase its entry, so
    // entries of vanished windows are swept out here.
    std::erase_if(dialogs, [](const auto& entry) { return !IsWindow(entry.first); });
    // An entry that already exists is kept, so adopting a dialog again loses neither its procedure
    // nor its result.
    if (IsWindow(dialog))
        dialogs.try_emplace(dialog);
}

BOOL EndDialog(HWND dialog, intptr_t result)
{
    std::lock_guard lock(dialogsMutex);
    DialogState* state = StateOf(dialog);
    if (!state)
        return 0;
    // This just leaves a mark: the window stays, and whoever runs the dialog must poll
    // DialogResult and destroy it. A second call replaces the result.
    state->ended = true;
    state->result = result;
    return 1;
}

bool DialogResult(HWND dialog, intptr_t* result)
{
    std::lock_guard lock(dialogsMutex);
    DialogState* state = StateOf(dialog);
    // While the dialog has not ended, the caller's result is left untouched.
    if (!state || !state->ended)
        return false;
    *result = state->result;
    return true;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageW(item, message, wParam, lParam) : 0;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    return UINT(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? (SendMessageW(item, BM_SETCHECK, check, 0), 1) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, const wchar_t* text)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : 0;
}

UINT GetDlgItemTextW(HWND dialog, int id, wchar_t* buffer, int size)
{
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // A missing control reads as an empty text, provided the buffer has room for the null.
        if (size > 0)
            buffer[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextW(item, buffer, size));
}

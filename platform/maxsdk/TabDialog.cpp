/*
 * Runs a modal dialog with nobody at the screen. DoModalDialog builds the window and its controls
 * from a template, gives the caller's procedure WM_INITDIALOG, and then lets a queued function
 * play the user before it returns. HeadlessInput holds that queue, so an answer must be queued
 * before the call that opens its dialog. A dialog still without a result is sent WM_CLOSE, and if
 * that brings none either, the result is IDCANCEL.
 */
#include "platform/maxsdk/sdk/TabDialog.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

constexpr wchar_t kDialogClass[] = L"KindralisHostDialog";

struct State {
    std::deque<std::function<void(HWND)>> answers;
    int lastId = 0;
};

State& Dialogs()
{
    static State state;
    return state;
}

// Messages before the procedure is attached go to the default handler.
LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* proc = reinterpret_cast<ITabDialogProc*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (proc && message != WM_NCCREATE && message != WM_NCDESTROY)
        return proc->dialogProc(hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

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

}  // namespace

INT_PTR ITabDialogManager::DoModalDialog(const DialogTemplate& dialog, HWND parent, ITabDialogProc* proc)
{
    if (!proc)
        return IDCANCEL;
    RegisterDialogClass();
    HWND hwnd = CreateWindowExW(0, kDialogClass, dialog.title.c_str(), WS_POPUP | WS_DLGFRAME | WS_SYSMENU, 0, 0,
                                dialog.width, dialog.height, parent, nullptr, nullptr, nullptr);
    if (!hwnd)
        return IDCANCEL;
    for (const DialogItem& item : dialog.items) {
        HWND child = CreateWindowExW(0, item.className.c_str(), item.text.c_str(), WS_CHILD | WS_VISIBLE | item.style,
                                     item.x, item.y, item.width, item.height, hwnd, nullptr, nullptr, nullptr);
        if (child)
            SetWindowLongPtrW(child, GWLP_ID, item.id);
    }
    // The controls exist and carry their ids from here on, so the procedure can find them with
    // GetDlgItem while it handles WM_INITDIALOG.
    AdoptDialog(hwnd);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(proc));
    proc->dialogProc(hwnd, WM_INITDIALOG, 0, 0);
    INT_PTR result = IDCANCEL;
    HeadlessInput::AnswerDialog(hwnd, dialog.id);
    if (!DialogResult(hwnd, &result))
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
    if (!DialogResult(hwnd, &result))
        result = IDCANCEL;
    // Detached first: the messages DestroyWindow sends then go to the default handler, not to a
    // procedure whose dialog is already over.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    return result;
}

ITabDialogManager* GetTabDialogManager()
{
    static ITabDialogManager manager;
    return &manager;
}

namespace HeadlessInput {

void AnswerNextDialog(std::function<void(HWND dialog)> user) { Dialogs().answers.push_back(std::move(user)); }

int LastDialogId() { return Dialogs().lastId; }

bool AnswerDialog(HWND dialog, int templateId)
{
    State& state = Dialogs();
    state.lastId = templateId;
    if (state.answers.empty())
        return false;
    // Taken off the queue before it runs, so a second dialog opened by this answer gets the next
    // entry and not the same one again.
    std::function<void(HWND)> user = std::move(state.answers.front());
    state.answers.pop_front();
    intptr_t result = 0;
    // A dialog that ended itself during WM_INITDIALOG still uses up its answer, but the function
    // is not run. An empty function also takes a turn and leaves the dialog to WM_CLOSE.
    if (user && !DialogResult(dialog, &result))
        user(dialog);
    return true;
}

}  // namespace HeadlessInput

#include "platform/win/gui/Dialog.h"

#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

BOOL IsChild(HWND parent, HWND child)
{
    for (HWND h = GetParent(child); h; h = GetParent(h))
        if (h == parent)
            return 1;
    return 0;
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg)
{
    if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
        return 0;
    if (msg->message == WM_KEYDOWN && (msg->wParam == WPARAM(VK_RETURN) || msg->wParam == WPARAM(VK_ESCAPE))) {
        SendMessageW(dialog, WM_COMMAND, msg->wParam == WPARAM(VK_RETURN) ? IDOK : IDCANCEL, 0);
        return 1;
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return 1;
}

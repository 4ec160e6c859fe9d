#pragma once

#include <string>
#include <vector>

#include "platform/win/gui/WinTypes.h"

// Menus as records. Nobody clicks here: a popup is answered by a choice the
// caller queued beforehand, which arrives as WM_COMMAND posted to the owner
// (or nothing, as when the user clicks elsewhere). Destroying a menu destroys
// the popups attached to it.

constexpr UINT MF_STRING = 0x0000, MF_GRAYED = 0x0001, MF_DISABLED = 0x0002, MF_CHECKED = 0x0008, MF_POPUP = 0x0010,
               MF_SEPARATOR = 0x0800, MF_BYCOMMAND = 0x0000, MF_ENABLED = 0x0000;

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL AppendMenuW(HMENU menu, UINT flags, uintptr_t idOrPopup, const wchar_t* text);
// The previous state, or -1 for an unknown item.
int EnableMenuItem(HMENU menu, UINT id, UINT enable);
int GetMenuItemCount(HMENU menu);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

namespace HeadlessInput {
// The next popup picks this command (0: dismissed).
void AnswerNextMenu(UINT id);
struct ShownItem {
    UINT id;
    std::wstring text;
    bool grayed;
    bool checked = false;
};
// The items of the last popup shown, and where.
std::vector<ShownItem> LastMenu();
POINT LastMenuPoint();
int LiveMenus();
}  // namespace HeadlessInput

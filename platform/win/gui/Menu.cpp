/*
 * Keeps menus as heap records and checks each handle passed in against a set of live pointers, so
 * one that is not in the set makes the call fail. The public calls take the single mutex in Menus,
 * while Live and DestroyLocked expect it to be held already. TrackPopupMenu records what it would
 * show, takes the oldest queued answer and posts the choice to the owner, so an answer has to be
 * queued before the popup is tracked.
 */
#include "platform/win/gui/Menu.h"

#include <deque>
#include <mutex>
#include <set>

#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

struct MenuRecord {
    struct Item {
        UINT flags;
        uintptr_t id;  // or the attached popup
        std::wstring text;
    };
    std::vector<Item> items;
};

struct Menus {
    std::mutex mutex;
    std::set<MenuRecord*> live;
    std::deque<UINT> answers;
    std::vector<HeadlessInput::ShownItem> lastShown;
    POINT lastPoint{0, 0};
};

Menus& M()
{
    static Menus menus;
    return menus;
}

// Compares the pointer without reading through it, so null or an unknown value is harmless here.
MenuRecord* Live(HMENU menu)
{
    auto* r = static_cast<MenuRecord*>(menu);
    return M().live.count(r) ? r : nullptr;
}

HMENU Make()
{
    std::lock_guard lock(M().mutex);
    auto* r = new MenuRecord;
    M().live.insert(r);
    return r;
}

void DestroyLocked(MenuRecord* r)
{
    // Leaving the live set first ends the recursion when a popup leads back to this menu, since
    // Live then gives null for it.
    M().live.erase(r);
    for (auto& item : r->items)
        if (item.flags & MF_POPUP)
            if (MenuRecord* sub = Live(reinterpret_cast<HMENU>(item.id)))
                DestroyLocked(sub);
    delete r;
}

}  // namespace

HMENU CreateMenu()
{
    return Make();
}
HMENU CreatePopupMenu()
{
    return Make();
}

BOOL DestroyMenu(HMENU menu)
{
    std::lock_guard lock(M().mutex);
    MenuRecord* r = Live(menu);
    if (!r)
        return 0;
    DestroyLocked(r);
    return 1;
}

BOOL AppendMenuW(HMENU menu, UINT flags, uintptr_t idOrPopup, const wchar_t* text)
{
    std::lock_guard lock(M().mutex);
    MenuRecord* r = Live(menu);
    if (!r)
        return 0;
    r->items.push_back({flags, idOrPopup, (text && !(flags & MF_SEPARATOR)) ? text : L""});
    return 1;
}

int EnableMenuItem(HMENU menu, UINT id, UINT enable)
{
    std::lock_guard lock(M().mutex);
    MenuRecord* r = Live(menu);
    if (!r)
        return -1;
    for (auto& item : r->items)
        if (!(item.flags & MF_POPUP) && item.id == id) {
            int old = int(item.flags & (MF_GRAYED | MF_DISABLED));
            // Only the two greying bits change: flags 0x0009 with enable 0 become 0x0008, keeping
            // the check mark, and 1 is returned.
            item.flags = (item.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
            return old;
        }
    return -1;
}

int GetMenuItemCount(HMENU menu)
{
    std::lock_guard lock(M().mutex);
    MenuRecord* r = Live(menu);
    return r ? int(r->items.size()) : -1;
}

BOOL TrackPopupMenu(HMENU menu, UINT, int x, int y, int, HWND owner, const RECT*)
{
    // Kept outside the block so that the command is posted after the menu mutex is released.
    UINT chosen = 0;
    bool enabled = false;
    {
        std::lock_guard lock(M().mutex);
        MenuRecord* r = Live(menu);
        if (!r || !IsWindow(owner))
            return 0;
        M().lastShown.clear();
        for (auto& item : r->items)
            if (!(item.flags & (MF_POPUP | MF_SEPARATOR)))
                M().lastShown.push_back({UINT(item.id), item.text, (item.flags & (MF_GRAYED | MF_DISABLED)) != 0,
                                         (item.flags & MF_CHECKED) != 0});
        M().lastPoint = {x, y};
        // The answer is used up even if it matches no item; with none queued, chosen stays 0,
        // which means dismissed.
        if (!M().answers.empty()) {
            chosen = M().answers.front();
            M().answers.pop_front();
        }
        // When ids repeat, the last matching item decides whether the choice is enabled.
        for (auto& item : r->items)
            if (chosen && item.id == chosen && !(item.flags & (MF_POPUP | MF_SEPARATOR)))
                enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
    }
    // A greyed item cannot be picked: the menu closes without a command.
    if (enabled)
        PostMessageW(owner, WM_COMMAND, WPARAM(chosen & 0xFFFF), 0);
    // Success means the popup was shown, not that a command was picked.
    return 1;
}

namespace HeadlessInput {

void AnswerNextMenu(UINT id)
{
    std::lock_guard lock(M().mutex);
    M().answers.push_back(id);
}

std::vector<ShownItem> LastMenu()
{
    std::lock_guard lock(M().mutex);
    return M().lastShown;
}

POINT LastMenuPoint()
{
    std::lock_guard lock(M().mutex);
    return M().lastPoint;
}

int LiveMenus()
{
    std::lock_guard lock(M().mutex);
    return int(M().live.size());
}

}  // namespace HeadlessInput

// The viewports' redraw callbacks and the panels plug-ins offer in place of
// a viewport.
#include <algorithm>

#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/gui/Window.h"

namespace {

// Null items and repeats are ignored, so a single unregister call removes an item completely,
// however often it was registered.
template <class T>
void AddOnce(std::vector<T*>& list, T* item)
{
    if (item != nullptr && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

// The viewport area a panel opens in: a child of the main window.
HWND MakeViewArea(HWND owner, int width, int height)
{
    // The class is registered on the first call and the outcome kept; after a failure each later
    // call returns null without trying again.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"HeadlessHostViewArea";
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered)
        return nullptr;
    return CreateWindowExW(0, L"HeadlessHostViewArea", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, owner, nullptr,
                           nullptr, nullptr);
}

}  // namespace

void Interface::RedrawViews(TimeValue, DWORD)
{
    ++redraws_;
    // A callback may register or remove others: the list as it stood.
    const std::vector<RedrawViewsCallback*> callbacks = redrawCallbacks_;
    // A callback registered during this pass is first called at the next redraw.
    for (RedrawViewsCallback* callback : callbacks)
        callback->proc(this);
}

void Interface::RegisterRedrawViewsCallback(RedrawViewsCallback* callback)
{
    AddOnce(redrawCallbacks_, callback);
}

void Interface::UnRegisterRedrawViewsCallback(RedrawViewsCallback* callback)
{
    std::erase(redrawCallbacks_, callback);
}

void Interface::RegisterViewWindow(ViewWindow* kind)
{
    AddOnce(viewWindows_, kind);
}

void Interface::UnRegisterViewWindow(ViewWindow* kind)
{
    // The open panel goes first, while its kind is still there to destroy it.
    if (kind == panelKind_)
        CloseViewWindow();
    std::erase(viewWindows_, kind);
}

// Holds one panel at a time: the open one is closed even when the new request is then refused. A
// null return leaves nothing open.
HWND Interface::OpenViewWindow(ViewWindow* kind, int width, int height)
{
    CloseViewWindow();
    if (kind == nullptr || width < 1 || height < 1 || !kind->CanCreate())
        return nullptr;
    viewArea_ = MakeViewArea(GetMAXHWnd(), width, height);
    panel_ = viewArea_ ? kind->CreateViewWindow(viewArea_, 0, 0, width, height) : nullptr;
    if (panel_ == nullptr) {
        // panelKind_ is still null here, so this only destroys the area and does not ask the kind
        // to destroy a panel it never made.
        CloseViewWindow();
        return nullptr;
    }
    panelKind_ = kind;
    MoveWindow(panel_, 0, 0, width, height, 1);
    return panel_;
}

// The kind destroys its panel before the area goes, because DestroyWindow on the area would take
// its child windows along. With nothing open the call has no effect.
void Interface::CloseViewWindow()
{
    if (panelKind_ != nullptr && panel_ != nullptr)
        panelKind_->DestroyViewWindow(panel_);
    if (viewArea_ != nullptr)
        DestroyWindow(viewArea_);
    panelKind_ = nullptr;
    panel_ = nullptr;
    viewArea_ = nullptr;
}

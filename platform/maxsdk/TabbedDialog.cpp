/*
 * Builds floating dialogs whose pages each hold a rollup window, a column of parameter panels
 * stacked from the top down. CreateTabbedDialog makes the window, ties the caller's procedure to
 * it through GWLP_USERDATA and enters the dialog in the list of open ones; the destructor takes it
 * out again. Adding, removing, opening or closing a panel ends in Arrange, which shows, hides and
 * places the panels afresh.
 */
#include "platform/maxsdk/sdk/TabbedDialog.h"

#include <algorithm>
#include <mutex>

#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/DialogLayout.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

constexpr wchar_t kFloatClass[] = L"KindralisTabbedDialog";
constexpr wchar_t kPageClass[] = L"KindralisRollupPage";
constexpr int kWidth = 420, kHeight = 640;

// Dialogs in the order they were created. The list does not own them; the destructor of each one
// removes its entry.
std::vector<ITabbedDialog*>& Open()
{
    static std::vector<ITabbedDialog*> open;
    return open;
}

LRESULT FloatWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* proc = reinterpret_cast<ITabDialogProc*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // A zero answer means the procedure did not handle the message, which then goes on to the
    // default handler.
    if (proc && message != WM_NCCREATE && message != WM_NCDESTROY)
        if (INT_PTR handled = proc->dialogProc(hwnd, message, wParam, lParam))
            return handled;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = FloatWindowProc;
        wc.lpszClassName = kFloatClass;
        RegisterClassW(&wc);
        WNDCLASSW page{};
        page.lpfnWndProc = DefWindowProcW;
        page.lpszClassName = kPageClass;
        RegisterClassW(&page);
    });
}

}  // namespace

int IRollupWindow::GetPanelIndex(HWND panel) const
{
    for (int i = 0; i < GetNumPanels(); ++i)
        if (panels_[size_t(i)]->GetHWnd() == panel)
            return i;
    return -1;
}

bool IRollupWindow::IsPanelOpen(int index) const
{
    return index >= 0 && index < GetNumPanels() && !panels_[size_t(index)]->IsRolledUp();
}

void IRollupWindow::SetPanelOpen(int index, bool open)
{
    if (index < 0 || index >= GetNumPanels())
        return;
    IParamMap2& map = *panels_[size_t(index)];
    // Only the APPENDROLL_CLOSED bit changes; the map's other flags stay as they were.
    map.flags = open ? map.flags & ~APPENDROLL_CLOSED : map.flags | APPENDROLL_CLOSED;
    Arrange();
}

void IRollupWindow::AddPanel(IParamMap2* map)
{
    panels_.push_back(map);
    Arrange();
}

void IRollupWindow::RemovePanel(IParamMap2* map)
{
    std::erase(panels_, map);
    Arrange();
}

// Stacks the open panels without gaps. Panels 100, 80 and 60 high land at 0, 100 and 180; with the
// second rolled up, the third moves up to 100. A map without a window takes no room.
void IRollupWindow::Arrange()
{
    int top = 0;
    for (IParamMap2* map : panels_) {
        HWND panel = map->GetHWnd();
        if (!panel)
            continue;
        ShowWindow(panel, map->IsRolledUp() ? SW_HIDE : SW_SHOW);
        if (map->IsRolledUp())
            continue;
        RECT r{0, 0, 0, 0};
        // The rectangle is in screen coordinates, while MoveWindow places a child in its parent's,
        // so only the differences, the panel's width and height, are used.
        GetWindowRect(panel, &r);
        MoveWindow(panel, 0, top, r.right - r.left, r.bottom - r.top, 1);
        top += r.bottom - r.top;
    }
}

// The dialog owns its procedure from creation on, so the procedure must not be freed elsewhere
// while a dialog holds it.
ITabbedDialog::~ITabbedDialog()
{
    std::erase(Open(), this);
    if (proc_)
        proc_->DeleteThis();
}

// Returns the index that GetRollupWindow and PageTitle take. The page gets the client size the
// dialog has at this moment, and a null title becomes an empty one.
int ITabbedDialog::AddPage(const wchar_t* title)
{
    RECT client{0, 0, 0, 0};
    GetClientRect(window_, &client);
    HWND page = CreateWindowExW(0, kPageClass, title ? title : L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                                client.bottom, window_, nullptr, nullptr, nullptr);
    // The rollup sits behind a unique_ptr, so pointers given out by GetRollupWindow stay valid
    // when pages_ grows and moves its entries.
    pages_.push_back({title ? title : L"", std::make_unique<IRollupWindow>(page)});
    return int(pages_.size()) - 1;
}

IRollupWindow* ITabbedDialog::GetRollupWindow(int page) const
{
    return page >= 0 && page < int(pages_.size()) ? pages_[size_t(page)].rollup.get() : nullptr;
}

std::wstring ITabbedDialog::PageTitle(int page) const
{
    return page >= 0 && page < int(pages_.size()) ? pages_[size_t(page)].title : std::wstring();
}

// The template supplies only the title, and a missing layout gives an empty one; the size is fixed
// at kWidth by kHeight. On a null return no dialog has taken proc over.
ITabbedDialog* IRollupDialogInterface::CreateTabbedDialog(HWND parent, HINSTANCE instance, int dialogTemplate,
                                                          ITabDialogProc* proc, bool, int)
{
    RegisterClasses();
    const DialogLayout* layout = FindDialogLayout(instance, dialogTemplate);
    HWND hwnd =
        CreateWindowExW(0, kFloatClass, layout && layout->title ? layout->title : L"",
                        WS_POPUP | WS_DLGFRAME | WS_SYSMENU, 0, 0, kWidth, kHeight, parent, nullptr, instance, nullptr);
    if (!hwnd)
        return nullptr;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(proc));
    auto* dialog = new ITabbedDialog(hwnd, proc);
    Open().push_back(dialog);
    return dialog;
}

IRollupDialogInterface* GetRollupDialogInterface()
{
    static IRollupDialogInterface rollups;
    return &rollups;
}

// Returns a copy, so a caller can destroy dialogs while walking it without upsetting its own loop.
std::vector<ITabbedDialog*> OpenTabbedDialogs()
{
    return Open();
}

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/maxsdk/sdk/TabDialog.h"

// The host's floating tabbed dialogs, headless: a top-level window whose
// messages go to the plug-in's procedure, with pages of rollouts. A page's
// rollup window holds parameter-map panels, each open or rolled up; the
// user rolls them with SetPanelOpen. The open panels stand one below the
// other in their order; a rolled-up one is hidden.

class IRollupWindow {
public:
    explicit IRollupWindow(HWND page) : page_(page) {}
    HWND GetHWnd() const { return page_; }
    int GetNumPanels() const { return int(panels_.size()); }
    // The panel of that map's window; -1 when it holds none.
    int GetPanelIndex(HWND panel) const;
    bool IsPanelOpen(int index) const;
    void SetPanelOpen(int index, bool open);

    // The maps' side (internal).
    void AddPanel(IParamMap2* map);
    void RemovePanel(IParamMap2* map);

private:
    void Arrange();
    HWND page_;
    std::vector<IParamMap2*> panels_;
};

class ITabbedDialog {
public:
    ITabbedDialog(HWND window, ITabDialogProc* proc) : window_(window), proc_(proc) {}
    ~ITabbedDialog();
    HWND GetHWND() const { return window_; }
    ITabDialogProc* GetProc() const { return proc_; }
    // A page with its rollup window; returns its index.
    int AddPage(const wchar_t* title);
    void SwitchToPage(int index) { current_ = index; }
    int CurrentPage() const { return current_; }
    IRollupWindow* GetRollupWindow(int page) const;
    std::wstring PageTitle(int page) const;

private:
    struct Page {
        std::wstring title;
        std::unique_ptr<IRollupWindow> rollup;
    };
    HWND window_;
    ITabDialogProc* proc_;
    std::vector<Page> pages_;
    int current_ = -1;
};

class IRollupDialogInterface {
public:
    // A hidden floating dialog titled by its template, owned by parent; its
    // messages go to proc, which the dialog hands DeleteThis when it is
    // deleted.
    ITabbedDialog* CreateTabbedDialog(HWND parent, HINSTANCE instance, int dialogTemplate, ITabDialogProc* proc,
                                      bool multiline, int helpTopic);
};

IRollupDialogInterface* GetRollupDialogInterface();
// The tabbed dialogs made and not yet deleted.
std::vector<ITabbedDialog*> OpenTabbedDialogs();

// A parameter map shown as a panel of a rollup window: open unless flags
// has APPENDROLL_CLOSED.
IParamMap2* CreateRWParamMap2(int mapId, IParamBlock2* block, IRollupWindow* rollup, HINSTANCE instance,
                              int dialogTemplate, const wchar_t* title, int flags, ParamMap2UserDlgProc* dlgProc);
void DestroyRWParamMap2(IParamMap2* map);

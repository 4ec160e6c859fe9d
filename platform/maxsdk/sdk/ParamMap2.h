#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/maxsdk/sdk/MaxTypes.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/win/gui/WinTypes.h"

class Interface;
class IParamMap2;

// The rollout procedure a parameter map calls after binding its controls
// on WM_INITDIALOG and after storing a control's change on WM_COMMAND.
class ParamMap2UserDlgProc {
public:
    virtual ~ParamMap2UserDlgProc() = default;
    virtual intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam,
                             LPARAM lParam) = 0;
    // Called when the map is destroyed; a procedure made per map frees
    // itself here, a shared one does nothing.
    virtual void DeleteThis() {}
    // The host updates the rollout for t.
    virtual void Update(TimeValue, Interval&, IParamMap2*) {}
};

// Rollup flag: the rollout starts rolled up.
constexpr int APPENDROLL_CLOSED = 0x0001;
constexpr int ROLLUP_CAT_STANDARD = 4000;
// A spinner tells its parent of a committed value: wParam its id, lParam
// its window.
constexpr UINT CC_SPINNER_CHANGE = WM_USER + 0x600;
// The spinner's window class: an edit whose text is its value; Enter
// commits the text.
constexpr const wchar_t* kSpinnerClass = L"SpinnerControl";

// A rollout over a block: a headless dialog made from the module's template
// (none when the module has no such template), whose controls that name a
// parameter show its value and store what the user sets, a spinner's value
// clamped to the parameter's range. A button that names a node parameter is
// its pick button: it shows the node's name (its template's text when there
// is none) and, pressed, enters the host's pick mode, checked while the mode
// waits, which offers only nodes of the parameter's super class that its
// validator accepts and stores the node picked.
class IParamMap2 {
public:
    IParamMap2(int mapId, IParamBlock2* block, HINSTANCE instance, int dialogTemplate, std::wstring title, int flags,
               ParamMap2UserDlgProc* dlgProc, int category);
    // Ends its pick button's mode when that waits.
    ~IParamMap2();
    int mapId;
    IParamBlock2* block;
    HINSTANCE instance;
    int dialogTemplate;
    std::wstring title;
    int flags;
    ParamMap2UserDlgProc* dlgProc;
    int category;
    // The rollout's window; null without a template.
    HWND hwnd = nullptr;
    // How often the rollout was marked for redrawing.
    int invalidations = 0;
    // Shown as a modal dialog, which its OK and Cancel buttons end.
    bool modal = false;

    HWND GetHWnd() const { return hwnd; }
    int GetMapID() const { return mapId; }
    IParamBlock2* GetParamBlock() const { return block; }
    bool IsRolledUp() const { return (flags & APPENDROLL_CLOSED) != 0; }
    // Shows the block's values at the current time again, and has the
    // procedure update what it draws itself.
    void Invalidate();
    // Shows another block of the same table.
    void SetParamBlock(IParamBlock2* other)
    {
        block = other;
        Invalidate();
    }
    // Enables or disables the controls bound to the parameter.
    void Enable(ParamID id, BOOL onOff);
    // The control bound to the parameter, or null.
    HWND ControlOf(ParamID id) const;

    // The dialog window's messages, through the map (internal).
    intptr_t OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    class NodePick;
    void Bind();
    void FillLists();
    void ShowValues();
    void UpdateProc();
    void Show(int controlId, ParamID id);
    void Store(int controlId, ParamID id);
    void StartPick(int controlId, ParamID id);
    bool Accepts(ParamID id, INode* node) const;
    std::wstring TemplateText(int controlId) const;
    std::map<int, ParamID> bound_;
    // The mode its last pressed pick button entered.
    std::unique_ptr<NodePick> pick_;
};

IParamMap2* CreateCPParamMap2(int mapId, IParamBlock2* block, Interface* ip, HINSTANCE instance, int dialogTemplate,
                              const wchar_t* title, int flags, ParamMap2UserDlgProc* dlgProc, HWND previous,
                              int category);
// Destroys the window, then hands the procedure its DeleteThis.
void DestroyCPParamMap2(IParamMap2* map);
// A modal dialog over the block: the procedure sees its messages until it
// calls EndDialog. Without a user, the dialog handles what is waiting in the
// thread's queue and then ends as cancelled. Answers the dialog's result.
intptr_t CreateModalParamMap2(int mapId, IParamBlock2* block, TimeValue t, HINSTANCE instance, int dialogTemplate,
                              HWND parent, ParamMap2UserDlgProc* dlgProc);
// A map in a window of its own, owned by parent, shown until destroyed.
IParamMap2* CreateModelessParamMap2(int mapId, IParamBlock2* block, TimeValue t, HINSTANCE instance, int dialogTemplate,
                                    HWND parent, ParamMap2UserDlgProc* dlgProc);
void DestroyModelessParamMap2(IParamMap2* map);
// The maps made and not yet destroyed.
int OpenParamMapCount();
// Those maps in the order they were made, which is the order the command
// panel shows them in.
std::vector<IParamMap2*> OpenParamMaps();
// Registers the spinner's window class; the first map does it too.
void RegisterSpinnerControl();

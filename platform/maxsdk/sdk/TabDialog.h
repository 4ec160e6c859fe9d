#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/WinTypes.h"

// The host's dialog service, headless: a modal dialog built from the
// template its plug-in carries, driven by the plug-in's procedure. Nobody
// clicks here: the user is an action a test queued beforehand, run on the
// dialog once it is initialised; without one the user closes the dialog.

using INT_PTR = intptr_t;

// The plug-in's side of a dialog: answers its messages; ends it with
// EndDialog.
class ITabDialogProc {
public:
    virtual ~ITabDialogProc() = default;
    virtual INT_PTR dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The dialog that owns the procedure is going; a procedure made for it
    // frees itself here.
    virtual void DeleteThis() {}
};

// A dialog resource: title, size in dialog units and its controls.
struct DialogItem {
    std::wstring className;
    int id;
    std::wstring text;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;
};
struct DialogTemplate {
    int id;
    std::wstring title;
    int width, height;
    std::vector<DialogItem> items;
};

class ITabDialogManager {
public:
    // Shows the dialog modally, owned by parent, and answers what the
    // procedure ended it with (IDCANCEL when it closed without ending it).
    INT_PTR DoModalDialog(const DialogTemplate& dialog, HWND parent, ITabDialogProc* proc);
};

ITabDialogManager* GetTabDialogManager();

// Its dialogs end with the window system's EndDialog.

namespace HeadlessInput {
// The next dialog is answered by user, given the initialised dialog.
void AnswerNextDialog(std::function<void(HWND dialog)> user);
// The template id of the last dialog shown; 0 before any.
int LastDialogId();
// A modal dialog the host shows, initialised: notes its template id and
// runs the next queued user on it; false when none was queued.
bool AnswerDialog(HWND dialog, int templateId);
}  // namespace HeadlessInput

#pragma once

// What the engine asks of a front end. The engine passes the front end to
// every operation that may touch the user interface; it never owns it.
// Results are 0 unless an operation says otherwise.
class InstallerUI {
public:
    virtual ~InstallerUI() = default;

    // The whole dialogue: first page, then navigation until finished or
    // cancelled. Nonzero when it ended with errors.
    virtual int Run() = 0;
    // Called once after Run; closes the dialogue and reports the outcome.
    virtual int End() = 0;
    virtual int ShowDialog(int dialog) = 0;
    virtual int ShowSubDialog(int dialog, int subDialog) = 0;
    // Enables the page buttons at busy state 0, disables them otherwise.
    virtual int RefreshButtons(int dialog, int subDialog) = 0;
    virtual int RefreshDialog(int dialog, int subDialog, int flags) = 0;
    virtual int ReloadFields(int dialog, int subDialog) = 0;
    virtual int UpdateVisibility() = 0;
    // show 1: the static items whose condition holds; 0: none.
    virtual int ShowPageItems(int dialog, int subDialog, int show) = 0;
    virtual int ResetDialog(int dialog) = 0;
    virtual int ResetSubDialog(int dialog, int subDialog) = 0;
    virtual int StoreDialog(int dialog) = 0;
    virtual int StoreSubDialog(int dialog, int subDialog) = 0;
    virtual int ClearTaskMarks() = 0;
    virtual int DestroyDialogControls() = 0;
    virtual int RetainControl(const char* name) = 0;
    // 1 when the user confirmed cancelling.
    virtual int Cancel() = 0;
    virtual int EnableButtons(int enable) = 0;
    virtual int PumpEvents() = 0;
    virtual int SetOverallProgress(int percent) = 0;
    virtual int SetCurrentProgress(int percent) = 0;
    virtual int SetStatusText(const char* text) = 0;
    virtual int PumpEventsNow(int a, int b, int c, int d) = 0;
    // key, name, index and count describe a file being installed; other
    // callers pass nulls and zeros.
    virtual int AddDetailLine(const char* key, const char* name, const char* text, int index, int count) = 0;
    // type 0 OK/Cancel, 1 information, 2 yes/no; 1 when the user accepts.
    virtual int ShowMessage(const char* text, int type) = 0;
    virtual int BeginLongWork() { return -1; }
    virtual int EndLongWork() { return -1; }
    virtual int IsGraphical() = 0;
    virtual int IgnoreErrors() = 0;
    virtual int UpdateTaskList(const char* taskName, const char* label, int state) = 0;
};

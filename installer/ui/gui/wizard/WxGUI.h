#pragma once

#include <string>

#include <wx/app.h>
#include <wx/stopwatch.h>

#include "installer/ui/console/GenericUI.h"

class MainFrame;

// The graphical front end: the engine's pages as a wizard window. Run
// starts the toolkit's application, whose start-up opens the window on the
// current dialog; from then on the engine drives the window through these
// operations and the window's handlers carry the user's actions back.
class WxGUI : public GenericUI {
public:
    explicit WxGUI(int uninstall);
    ~WxGUI() override = default;

    // 0 after a run that ended finished or cancelled with every page's work
    // done; 1 when a page's work failed; -1 when the window went away
    // otherwise or the toolkit could not start (no display).
    int Run() override;
    int End() override { return 0; }
    int ShowDialog(int dialog) override;
    int ShowSubDialog(int dialog, int subDialog) override;
    int RefreshButtons(int dialog, int subDialog) override;
    int RefreshDialog(int dialog, int subDialog, int flags) override;
    int ReloadFields(int dialog, int subDialog) override;
    int UpdateVisibility() override;
    int ShowPageItems(int dialog, int subDialog, int show) override;
    int ResetDialog(int dialog) override;
    int ResetSubDialog(int dialog, int subDialog) override;
    int StoreDialog(int dialog) override;
    int StoreSubDialog(int dialog, int subDialog) override;
    int ClearTaskMarks() override;
    int DestroyDialogControls() override;
    int RetainControl(const char* name) override;
    int Cancel() override;
    int EnableButtons(int enable) override;
    int PumpEvents() override;
    int SetOverallProgress(int percent) override;
    int SetCurrentProgress(int percent) override;
    int SetStatusText(const char* text) override;
    int PumpEventsNow(int, int, int, int) override;
    int AddDetailLine(const char* key, const char* name, const char* text, int index, int count) override;
    int ShowMessage(const char* text, int type) override;
    int BeginLongWork() override { return 0; }
    int EndLongWork() override { return 0; }
    int IsGraphical() override { return 1; }
    int IgnoreErrors() override { return 0; }
    int UpdateTaskList(const char* taskName, const char* text, int state) override;

    void SetFatalMessage(const char* message, const char* caption) override;
    void ShowFatalMessage() override;
    void ShowHelp() override;

    // Makes the window on the current dialog and enters it; null without
    // an engine.
    MainFrame* CreateMainFrame();
    void BuildButtons(int dialog, int subDialog, bool mainPage);
    void BuildFields(int dialog, int subDialog, bool mainPage);
    void BuildStaticItems(int dialog, int subDialog, bool mainPage);

    // A message box; the answer is the toolkit's wxOK, wxCANCEL, wxYES or
    // wxNO. Tests answer it themselves.
    virtual int AskUser(const std::string& text, const std::string& caption, long style);

    InstallExchangeInfo* Engine() const { return engine; }
    MainFrame* Frame() const { return frame; }
    void ForgetFrame() { frame = nullptr; }
    bool IsUninstall() const { return uninstall != 0; }
    const std::string& FatalText() const { return errorText; }
    const std::string& FatalCaption() const { return errorCaption; }
    bool HasFatalMessage() const { return hasFatal; }
    // Noted by the watcher and the task list: a page's work failed.
    void NoteWork();
    void SetStarted() { started = true; }
    bool Started() const { return started; }

private:
    int StartToolkit();
    void SetProgress(const char* name, int percent);

    wxStopWatch pump;
    int uninstall;
    MainFrame* frame = nullptr;
    std::string errorCaption;
    std::string errorText;
    bool hasFatal = false;
    bool started = false;
    bool workFailed = false;
};

// The front end the application finds at start-up.
extern WxGUI* g_wizard;

// The wizard's application: shows a stored fatal message, or sets the scale
// from the system font and opens the window.
class InstallerApp : public wxApp {
public:
    bool OnInit() override;
};

// A message box of the setup program's entry, when the toolkit can start on
// a display; false (nothing shown) when it cannot.
// True when the environment names a display the wizard's window can open on.
bool DisplayAvailable();
bool ShowEntryMessage(const char* text, const char* caption, long icon);

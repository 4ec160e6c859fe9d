/*
 * Gives every front-end call an empty body, so that the engine can run where nothing is shown or
 * recorded. Base may be InstallerUI or a class derived from it; its constructors are inherited,
 * and the bodies here replace its own. Each one is marked override, so a changed signature in the
 * base stops the build instead of leaving a call unanswered.
 */
#pragma once

#include "installer/engine/InstallerUI.h"

// A front end that shows nothing and answers every call with 0, over any
// front-end base: a test or benchmark overrides only what it looks at.
template <class Base = InstallerUI>
class SilentUI : public Base {
public:
    using Base::Base;
    int Run() override { return 0; }
    int End() override { return 0; }
    int ShowDialog(int) override { return 0; }
    int ShowSubDialog(int, int) override { return 0; }
    int RefreshButtons(int, int) override { return 0; }
    int RefreshDialog(int, int, int) override { return 0; }
    int ReloadFields(int, int) override { return 0; }
    int UpdateVisibility() override { return 0; }
    int ShowPageItems(int, int, int) override { return 0; }
    int ResetDialog(int) override { return 0; }
    int ResetSubDialog(int, int) override { return 0; }
    int StoreDialog(int) override { return 0; }
    int StoreSubDialog(int, int) override { return 0; }
    int ClearTaskMarks() override { return 0; }
    int DestroyDialogControls() override { return 0; }
    int RetainControl(const char*) override { return 0; }
    int Cancel() override { return 0; }
    int EnableButtons(int) override { return 0; }
    int PumpEvents() override { return 0; }
    int SetOverallProgress(int) override { return 0; }
    int SetCurrentProgress(int) override { return 0; }
    int SetStatusText(const char*) override { return 0; }
    int PumpEventsNow(int, int, int, int) override { return 0; }
    int AddDetailLine(const char*, const char*, const char*, int, int) override { return 0; }
    // Answers 0, where RecordingUI answers 1 unless told otherwise; code that acts on the reply
    // can take another path with this front end.
    int ShowMessage(const char*, int) override { return 0; }
    // The engine sees a front end that is not graphical.
    int IsGraphical() override { return 0; }
    int IgnoreErrors() override { return 0; }
    int UpdateTaskList(const char*, const char*, int) override { return 0; }
};

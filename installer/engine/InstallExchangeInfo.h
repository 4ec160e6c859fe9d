#pragma once

#include <cstdint>

#include "installer/engine/DialogModel.h"

class InstallerUI;

// Everything a front end may ask of the engine. A front end holds the engine
// only as this; the bodies here are the neutral answers of an engine that
// has nothing: text getters fail with -1, queries give 0 or null, navigation
// does nothing. Texts go into (buffer, capacity), cut and terminated.
class InstallExchangeInfo {
public:
    virtual ~InstallExchangeInfo() = default;

    virtual int GetProductName(char* /*dst*/, int /*size*/) { return -1; }
    virtual int GetMajorVersion(char* /*dst*/, int /*size*/) { return -1; }
    virtual int GetVersionText(char* /*dst*/, int /*size*/) { return -1; }
    virtual int GetWebsite(char* /*dst*/, int /*size*/) { return -1; }
    virtual int GetSupportEmail(char* /*dst*/, int /*size*/) { return -1; }
    virtual int GetInstallLogFile(char* /*dst*/, int /*size*/) { return -1; }
    virtual int GetInstallBackupFile(char* /*dst*/, int /*size*/) { return -1; }
    virtual int GetUninstallCmd(char* /*dst*/, int /*size*/) { return -1; }
    virtual int GetUninstallXmlFile(char* /*dst*/, int /*size*/) { return -1; }
    // 0 and a new unique temporary file name, else nonzero.
    virtual int GetTempFileName(char* /*dst*/, int /*size*/) { return -1; }
    virtual int GetHelpURL(char* /*dst*/, int /*size*/) { return -1; }
    virtual int HasPreviousInstallation() const { return 0; }
    virtual int GetInitFlag() const { return 0; }
    // A new[] copy the caller frees, or null.
    virtual unsigned char* GetPayloadFile(const char* /*key*/, int64_t* /*size*/) { return nullptr; }
    virtual int GetFileDest(const char* /*alias*/, char* /*dst*/, int /*size*/) { return -1; }

    // Dialog model: the records stay the engine's.
    virtual DialogDesc* GetDialog(int /*dialog*/, int /*subDialog*/) { return nullptr; }
    virtual int GetDialogCount() const { return 0; }
    virtual int GetDialogWidth(int /*dialog*/) const { return 0; }
    virtual int GetDialogHeight(int /*dialog*/) const { return 0; }
    virtual int GetSubDialogCount(int /*dialog*/) const { return 0; }
    virtual int GetCurrentDialog() const { return -1; }
    virtual int GetCurrentSubDialog() const { return -1; }
    virtual int DialogMentions(const char* /*text*/, int /*dialog*/, int /*subDialog*/) const { return 0; }
    virtual const StaticItemDesc* GetStaticItem(int /*dialog*/, int /*index*/, int /*subDialog*/) const
    {
        return nullptr;
    }
    virtual int GetStaticItemCount(int /*dialog*/, int /*subDialog*/) const { return 0; }
    virtual const ButtonDesc* GetButton(int /*dialog*/, int /*index*/, int /*subDialog*/) const { return nullptr; }
    virtual int GetButtonCount(int /*dialog*/, int /*subDialog*/) const { return 0; }
    virtual const FieldDesc* GetField(int /*dialog*/, int /*index*/, int /*subDialog*/) const { return nullptr; }
    virtual int GetTaskCount(int /*dialog*/) const { return 0; }
    virtual TaskDesc* GetTask(int /*dialog*/, int /*index*/) { return nullptr; }
    virtual int GetFieldCount(int /*dialog*/, int /*subDialog*/) const { return 0; }

    virtual int IsCancelled() const { return 0; }
    virtual int IsFinished() const { return 0; }
    virtual int LastWorkFailed() const { return 0; }
    virtual int SetInstallerDir(const char* /*text*/) { return 1; }
    virtual int GetInstallerDir(char* /*buffer*/, int /*size*/) { return 1; }
    // 0 the page's dialog condition fails, 1 it passes, 2 there is none.
    virtual int TestDialogCondition(InstallerUI* /*ui*/) { return 2; }
    virtual int SetBusyState(int /*state*/) { return -1; }
    virtual int GetBusyState() const { return -1; }

    // Variables and conditions.
    virtual int GetDefaultValue(const char* /*name*/, char* /*buffer*/, int /*size*/) { return -1; }
    virtual int GetVariable(const char* /*name*/, char* /*buffer*/, int /*size*/) { return -1; }
    virtual int SetVariable(const char* /*name*/, const char* /*value*/) { return -1; }
    // 1 holds, 0 does not, -1 malformed (counts as holding where callers
    // test for zero).
    virtual int EvaluateCondition(const char* /*text*/) { return 0; }

    // Navigation.
    virtual void DoButtonAction(InstallerUI* /*ui*/, const char* /*action*/) {}
    virtual void ShiftDialog(InstallerUI* /*ui*/, int /*n*/) {}
    virtual int OpenHelp(InstallerUI* /*ui*/) { return 0; }
    virtual int Back(InstallerUI* /*ui*/, int /*n*/) { return -1; }
    virtual int Next(InstallerUI* /*ui*/, int /*n*/) { return -1; }
    virtual int Cancel(InstallerUI* /*ui*/) { return 0; }
    // 1 when the entered page moves on by itself.
    virtual int GoToDialog(int /*dialog*/, InstallerUI* /*ui*/) { return 0; }
    virtual int GoToSubDialog(int /*dialog*/, int /*subDialog*/, InstallerUI* /*ui*/) { return 0; }
    virtual void RunTriggers(int /*mask*/, int /*dialog*/, int /*subDialog*/) {}
    virtual int UpdateTaskStates(InstallerUI* /*ui*/) { return 0; }
    virtual int SetTaskState(InstallerUI* /*ui*/, int /*dialog*/, int /*task*/, int /*state*/) { return 0; }

    // Colours, 0x00BBGGRR, -1 unset.
    virtual int HasColourTheme() const { return 0; }
    virtual int GetThemeColour(int /*index*/) const { return -1; }
    virtual void GetDialogColours(int /*dialog*/, int /*subDialog*/, int* background, int* foreground) const
    {
        *background = -1;
        *foreground = -1;
    }
};

// Task states of the task list beside the pages.
enum TaskState { kTaskUnreached = 0, kTaskCurrent = 1, kTaskDone = 2, kTaskFailed = 3, kTaskInactive = 4 };

// Busy states: any but idle disables the page buttons.
enum BusyState { kBusyIdle = 0, kBusyPageWork = 1, kBusyConditionFails = 32, kBusyInvalidField = 64 };

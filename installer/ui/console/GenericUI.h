#pragma once

#include "installer/engine/InstallExchangeInfo.h"
#include "installer/engine/InstallerUI.h"
#include "installer/ui/console/InputProvider.h"

// What both front ends keep: the engine they talk to, the uninstall and
// ignore-errors flags, and for the console the source of its answers.
class GenericUI : public InstallerUI {
public:
    GenericUI(int uninstall, int ignoreErrors) : uninstallFlag(uninstall), ignoreErrorsFlag(ignoreErrors) {}

    int IgnoreErrors() override { return ignoreErrorsFlag; }

    // Chooses the provider by the mode text (case-sensitive): "uninstall",
    // "autoUninstall", "autoInstall", an answers file's name, or "" for
    // questions at the console. An answers file that cannot be used leaves
    // the questions at the console. 0; *automatic becomes 1 for an
    // unattended provider.
    virtual int SetInputMode(const char* mode, unsigned char* automatic);
    virtual void SetFatalMessage(const char* /*message*/, const char* /*caption*/) {}
    virtual void ShowFatalMessage() {}
    virtual void ShowHelp() {}

    void SetEngine(InstallExchangeInfo* exchange) { engine = exchange; }
    InputProvider* Provider() const { return provider; }

protected:
    InputProvider* provider = nullptr;  // the console deletes it
    int uninstallFlag;
    int ignoreErrorsFlag;
    InstallExchangeInfo* engine = nullptr;
};

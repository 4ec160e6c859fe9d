#pragma once

#include "installer/engine/Installer.h"

// The engine on the machine of platform/win: the uninstall registration in
// its registry store and the running programs of /proc.
class Wini : public Installer {
public:
    Wini(int debug, int gui, int ignoreErrors) : debugFlag(debug), guiFlag(gui), ignoreErrorsFlag(ignoreErrors) {}

    // A null name stands for the product's own.
    int IsApplicationRegistered(const char* name) override;
    int IsProcessRunning(const char* programName) override;
    int GetActionLogPath(const char* applicationName, char* buffer, int size) override;

    // The answers file of the command line (cut to 1559 bytes); null keeps it.
    void SetConfigFile(const char* path);
    // The path, zero-filled behind; 1.
    int GetConfigFilePath(char* buffer, int size) override;

    int DebugFlag() const { return debugFlag; }
    int GuiFlag() const { return guiFlag; }
    int IgnoreErrorsFlag() const { return ignoreErrorsFlag; }

private:
    char configFile[kPathSize] = {};
    int debugFlag;
    int guiFlag;
    int ignoreErrorsFlag;
};

// The "UninstallString" of the application's registration, when it is a
// plain string: true and its text in the buffer (always terminated).
bool ReadUninstallString(const char* applicationName, char* buffer, int size);

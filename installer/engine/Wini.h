#pragma once

#include "installer/engine/Installer.h"

// The engine on the machine of platform/win: the uninstall registration in
// its registry store and the running programs of /proc.
class Wini : public Installer {
public:
    // ShellRun's flags, read as bits.
    static constexpr int kOpenDocument = 1;
    static constexpr int kWait = 2;
    static constexpr int kRunAsAdministrator = 4;

    Wini(int debug, int gui, int ignoreErrors) : debugFlag(debug), guiFlag(gui), ignoreErrorsFlag(ignoreErrors) {}

    // A null name stands for the product's own.
    int IsApplicationRegistered(const char* name) override;
    int IsProcessRunning(const char* programName) override;
    int GetActionLogPath(const char* applicationName, char* buffer, int size) override;
    int RegisterApplication() override;
    // Removes an earlier installation in this process, saving its files
    // first when the run keeps backups. Throws std::runtime_error.
    int UninstallApplication(InstallerUI* ui, const char* applicationName) override;
    // Starts the registered uninstall command and waits for its hand-off.
    int RunRegisteredUninstaller(const char* name) override;
    int UnregisterApplication(const char* name) override;
    int TerminateProcessByName(const char* programName, int isService) override;
    int GetTempFileName(char* buffer, int size) override;
    // Opens the description's help page with the machine's opener of web
    // pages (HKCR .htm); the page is one argument, never split. Not awaited; 0.
    int OpenHelp(InstallerUI* ui) override;
    // flags: kOpenDocument hands the path to the desktop's opener; otherwise
    // the path is started with the arguments split into an argument vector,
    // never by a shell, in folder when one is given, awaited with kWait.
    // kRunAsAdministrator changes nothing: the setup program runs as one.
    // 1 when it started.
    int ShellRun(const char* path, const char* arguments, int flags, const char* folder) override;
    // Starts the program as ShellRun does and waits for its end in waits of
    // interval ms, keeping the front end alive between them: 1 when it ended.
    int RunAndWait(const char* program, const char* arguments, InstallerUI* ui, int interval,
                   const char* folder) override;
    // Programs are made runnable.
    void OnFileInstalled(const char* path, const FILENAMES* item) override;
    // The uninstall program (quoted when asked) and its arguments; false
    // when the command, the action log's path or the product name is missing.
    bool GetUninstallCommand(char* program, int programSize, char* arguments, int argumentsSize, bool quote);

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

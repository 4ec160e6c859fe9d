#pragma once

#include "installer/engine/Installer.h"

// The engine on the machine of platform/win: the uninstall registration in
// its registry store and the running programs of /proc.
class Wini : public Installer {
public:
    // ShellRun's flags, read as bits.
    static constexpr int kOpenDocument = kShellOpenDocument;
    static constexpr int kWait = kShellWait;
    static constexpr int kRunAsAdministrator = kShellAsRoot;

    Wini(int debug, int gui, int ignoreErrors) : debugFlag(debug), guiFlag(gui), ignoreErrorsFlag(ignoreErrors) {}

    // A null name stands for the product's own.
    int IsApplicationRegistered(const char* name) override;
    int IsProcessRunning(const char* programName) override;
    int GetActionLogPath(const char* applicationName, char* buffer, int size) override;
    // The machine's temporary folder.
    std::string JournalFolder() override;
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
    // The uninstall program and its arguments, paths as the file system
    // writes them: for the registration a shell command a user can paste
    // (every word in single quotes), for a shortcut the program bare and the
    // arguments a Windows command text, which the shortcut file splits.
    // False when the command, the action log's path or the product name is
    // missing.
    enum class UninstallCommandForm { Shell, Shortcut };
    bool GetUninstallCommand(char* program, int programSize, char* arguments, int argumentsSize,
                             UninstallCommandForm form);

    // The system environment is the values of the machine's Session Manager
    // key; a value of any length is read and extended whole, and an
    // expandable one stays expandable when rewritten.
    int ApplyEnvironmentEntry(const char* name, const char* value, int mode, char* record, int recordSize,
                              InstallerUI* ui, int isPath) override;
    int UndoEnvironmentEntry(const char* record, InstallerUI* ui) override;
    // Nothing on this machine needs telling of an environment change: true.
    int BroadcastEnvironmentChange() override { return 1; }
    int ApplyIniEntry(const char* file, const char* section, const char* key, const char* value, int mode,
                      char* record, int recordSize, InstallerUI* ui, int isPath, const char* beforeKey) override;
    int UndoIniEntry(const char* record, InstallerUI* ui) override;
    // Shortcuts are Desktop Entries at the link path (ShortcutFile).
    int CreateShortcut(int type, const char* linkPath, const char* target, const char* description,
                       const char* arguments, const char* startFolder, char* record, int recordSize,
                       InstallerUI* ui) override;
    int RemoveShortcut(const char* record, InstallerUI* ui) override;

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

#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "installer/engine/DescriptionRecords.h"
#include "installer/engine/DialogModel.h"
#include "installer/engine/ErrorSummary.h"
#include "installer/engine/InstallExchangeInfo.h"
#include "installer/engine/PayloadFormat.h"
#include "installer/engine/VariableRecord.h"
#include "installer/engine/util/PConsole.h"
#include "installer/engine/util/PList.h"
#include "installer/engine/util/PXML.h"
#include "installer/engine/util/CharString.h"
#include "installer/engine/util/Table.h"

class BackupFile;
class CreatedFolderEntry;
class InstallerUI;

// The portable installation engine: the payload, the description with its
// variables, sets and dialogs, and the action log. The operations that touch
// the machine are virtual and neutral here; Wini gives them bodies.
class Installer : public InstallExchangeInfo {
public:
    // Run flags: the uninstall road opens an action log instead of a payload.
    static constexpr int kUninstallFlag = 1;
    static constexpr int kBackupFlag = 2;
    static constexpr int kPathSize = 1560;

    // The control variables, in the order of the description's section.
    enum ControlVariable { kPreviousInstallation, kShouldUninstall, kCustomizeSettings, kProgressDetails,
                           kInstallError, kUninstallError, kControlVariableCount };

    Installer() = default;
    ~Installer() override;
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    // Payload archive ------------------------------------------------------
    // Loads the archive at offset of the file and builds its directory:
    // 0, or a negative code naming what was wrong.
    int OpenPayload(const char* path, int64_t offset, int runFlags);
    // 0 and a new[] copy of the file (one zero byte after it), or -1.
    int ReadPayloadFile(const char* key, int64_t* size, unsigned char** data, unsigned char* md5);
    // The same copy or null; size when not null.
    unsigned char* GetPayloadFile(const char* key, int64_t* size) override;
    // Why the last payload operation failed, in a few words naming the
    // record where there is one ("payload record 7 does not inflate").
    const std::string& PayloadFailure() const { return payloadFailure; }
    int GetInitFlag() const override { return runFlags & kUninstallFlag; }
    int RunFlags() const { return runFlags; }

    const PList<COMPFILEINFO>& PayloadDirectory() const { return *directory; }
    FILE* ActionLogFile() const { return actionLog; }
    // Frees the archive and the directory and closes the action log.
    void ReleasePayload();

    // Variables and conditions ---------------------------------------------
    // The value's index, -2 for a built-in variable, -1 when there is none.
    int GetVariable(const char* name, char* buffer, int size) override;
    // 0, or -1 for no name or a built-in one. A null value keeps the value.
    int SetVariable(const char* name, const char* value) override;
    int GetDefaultValue(const char* name, char* buffer, int size) override;
    // [NAME] references replaced by their values; 0, or -1 without buffer.
    int ExpandVariables(const char* text, char* buffer, int size);
    // 1 holds, 0 does not, -1 malformed; an empty condition holds.
    int EvaluateCondition(const char* text) override;
    // $NAME references replaced: 1, or 0 for an unknown name or no room.
    int ExpandDollarRefs(const char* text, char* out, int capacity);
    // Re-expands every recalculated value but the one at changed.
    void RecalculateValues(int changed);
    // Updates (or makes) a record; a null value keeps the current one.
    int DefineVariable(const char* name, const char* value, const char* rawText, int recalculate,
                       const char* defaultValue);
    int SetVariableDefault(const char* name, const char* value);
    int VariableCount() const { return variables.Count(); }
    const VariableRecord* VariableAt(int index) const { return variables.At(index); }
    void SetGraphical(int graphical) { graphicalFlag = graphical; }
    int IsLoadingDefaults() const { return loadingFlag; }

    // Installation description ---------------------------------------------
    PXML& Description() { return description; }
    int ReadProductDescription();
    int ReadFileSets();
    int CheckPreviousInstallations(InstallerUI* ui, int uninstalling);
    // Throws InstallerError with the step's message.
    void LoadDescriptionFromActionLog(PConsole* console);
    int HasPreviousInstallation() const override { return previousInstallation; }

    int GetProductName(char* dst, int size) override;
    int GetMajorVersion(char* dst, int size) override;
    int GetVersionText(char* dst, int size) override;
    int GetWebsite(char* dst, int size) override;
    int GetSupportEmail(char* dst, int size) override;
    int GetHelpURL(char* dst, int size) override;
    int GetInstallLogFile(char* dst, int size) override;
    int GetInstallBackupFile(char* dst, int size) override;
    int GetUninstallCmd(char* dst, int size) override;
    int GetUninstallXmlFile(char* dst, int size) override;
    // Always -1: the caller judges by dst, which stays as it was on no match.
    int GetFileDest(const char* alias, char* dst, int size) override;

    const PList<INSTALLTYPE>& InstallTypes() const { return installTypes; }
    const PList<FILESET>& FileSets() const { return fileSets; }
    const PList<FILENAMES>& FileItems() const { return fileItems; }

    // Dialog model ------------------------------------------------------------
    int ReadDialogs(int uninstalling);
    void ReadColourTheme();
    DialogDesc* GetDialog(int dialog, int subDialog) override;
    int GetDialogCount() const override { return dialogs.Count(); }
    int GetDialogWidth(int dialog) const override;
    int GetDialogHeight(int dialog) const override;
    int GetSubDialogCount(int dialog) const override;
    int GetCurrentDialog() const override { return currentDialog; }
    int GetCurrentSubDialog() const override { return currentSubDialog; }
    int DialogMentions(const char* text, int dialog, int subDialog) const override;
    const StaticItemDesc* GetStaticItem(int dialog, int index, int subDialog) const override;
    int GetStaticItemCount(int dialog, int subDialog) const override;
    const ButtonDesc* GetButton(int dialog, int index, int subDialog) const override;
    int GetButtonCount(int dialog, int subDialog) const override;
    const FieldDesc* GetField(int dialog, int index, int subDialog) const override;
    int GetFieldCount(int dialog, int subDialog) const override;
    int GetTaskCount(int dialog) const override;
    TaskDesc* GetTask(int dialog, int index) override;
    int HasColourTheme() const override { return hasTheme; }
    // StaticElements has no number here.
    int GetThemeColour(int index) const override { return index >= 0 && index < kThemeStaticElements ? theme[index] : -1; }

    // Control variables, default values, answers file --------------------------
    int ReadControlVariables();
    const char* ControlVariableName(ControlVariable which) const { return controlVariables[which]; }
    // Applies a DefValues section; answersFile takes a value whose $NAME
    // expansion fails as it is written. 0, or -1 without DefValues.
    int ReadDefaultValues(PXML& document, bool answersFile = false);
    int WriteAnswersFile(const char* path);

    // Action log -----------------------------------------------------------------
    int WriteLogVariables(PConsole* writer);
    // Throws std::runtime_error; 0, or nonzero when the new log could not
    // replace the old one, which is then untouched.
    int RewriteLogVariables();
    int LoadLogVariables();
    // Throws std::runtime_error.
    void LoadPreviousVariables(const char* logPath);

    // The machine -----------------------------------------------------------------
    virtual int UninstallApplication(InstallerUI* /*ui*/, const char* /*applicationName*/) { return -1; }
    // The result of SetVariable, or -2 without a name and a value.
    virtual int DoAction(const char* action);
    virtual int IsApplicationRegistered(const char* /*name*/) { return 0; }
    virtual int RunRegisteredUninstaller(const char* /*name*/) { return 1; }
    virtual int RegisterApplication() { return 1; }
    virtual int UnregisterApplication(const char* /*name*/) { return 1; }
    virtual int IsProcessRunning(const char* /*programName*/) { return 0; }
    virtual int TerminateProcessByName(const char* /*programName*/, int /*isService*/) { return 0; }
    virtual int BroadcastEnvironmentChange() { return 1; }

    // System changes --------------------------------------------------------------
    // The apply operations compose the action-log record of their change into
    // record (refusing a change whose record would not fit) and report through
    // ui when one is given; true on success. The undo operations take such a
    // record. The portable engine changes nothing here: every one fails.
    enum EnvironmentMode { kEnvironmentReplace = 1, kEnvironmentAppend = 2, kEnvironmentInsert = 3 };
    virtual int ApplyEnvironmentEntry(const char* /*name*/, const char* /*value*/, int /*mode*/, char* /*record*/,
                                      int /*recordSize*/, InstallerUI* /*ui*/, int /*isPath*/)
    {
        return 0;
    }
    virtual int UndoEnvironmentEntry(const char* /*record*/, InstallerUI* /*ui*/) { return 0; }
    static constexpr int kIniAdd = 1;
    virtual int ApplyIniEntry(const char* /*file*/, const char* /*section*/, const char* /*key*/,
                              const char* /*value*/, int /*mode*/, char* /*record*/, int /*recordSize*/,
                              InstallerUI* /*ui*/, int /*isPath*/, const char* /*beforeKey*/)
    {
        return 0;
    }
    virtual int UndoIniEntry(const char* /*record*/, InstallerUI* /*ui*/) { return 0; }
    enum ShortcutType { kShortcutSymlink = 1, kShortcutFile = 2, kShortcutUrl = 3, kShortcutUninstall = 4 };
    virtual int CreateShortcut(int /*type*/, const char* /*linkPath*/, const char* /*target*/,
                               const char* /*description*/, const char* /*arguments*/, const char* /*startFolder*/,
                               char* /*record*/, int /*recordSize*/, InstallerUI* /*ui*/)
    {
        return 0;
    }
    virtual int RemoveShortcut(const char* /*record*/, InstallerUI* /*ui*/) { return 0; }
    // Adds the modification file's lines after its anchors in the target
    // (command kModifyAddAfter; any other succeeds with an empty record and
    // changes nothing). The target is rewritten beside itself and renamed
    // over, so a failure leaves it as it was. 1 on success, 0 on failure.
    static constexpr int kModifyAddAfter = 1;
    int ApplyFileModification(const char* target, const char* modificationFile, int command, char* record,
                              int recordSize, InstallerUI* ui);
    // Takes out exactly the lines the modification added, where they are
    // still as added. 1 on success, 0 on failure.
    int UndoFileModification(const char* record, InstallerUI* ui);

    // The four lists of the description, applied in document order with an
    // action-log line per change; 0, or 1 when an entry failed.
    int ApplyEnvironmentList(PConsole* actionLog, InstallerUI* ui);
    int ApplyIniFilesList(PConsole* actionLog, InstallerUI* ui);
    int ApplyModifyFilesList(PConsole* actionLog, InstallerUI* ui);
    int ApplyShortcutsList(PConsole* actionLog, InstallerUI* ui);

    // Pre- and post-install actions ------------------------------------------------
    // ShellRun's flags, read as bits.
    static constexpr int kShellOpenDocument = 1;
    static constexpr int kShellWait = 2;
    static constexpr int kShellAsRoot = 4;
    // Runs every OpenDocument, RunProgram and CopyFile of every list of that
    // name; results are not used. 0.
    int RunActionList(InstallerUI* ui, const char* listName);
    // The PreUninstall list, once per engine. 0.
    int RunPreUninstallActions(InstallerUI* ui);
    // Once per engine: the PostInstall list, the log's variables brought up
    // to date and, after a text-mode run without an answers file,
    // "config.xml" in the machine's folder (or the installer folder, when
    // one was set). 0.
    int RunPostInstall(InstallerUI* ui);
    virtual int WriteIniValue(const char* /*file*/, const char* /*section*/, const char* /*key*/,
                              const char* /*value*/, int /*type*/, const char* /*before*/)
    {
        return 0;
    }
    virtual int RunAndWait(const char* /*program*/, const char* /*arguments*/, InstallerUI* /*ui*/,
                           int /*interval*/, const char* /*folder*/)
    {
        return 0;
    }
    virtual int ShellRun(const char* /*path*/, const char* /*arguments*/, int /*flags*/, const char* /*folder*/)
    {
        return 0;
    }
    // 1 when the whole source was copied; the copy keeps the source's
    // permission bits, so a copied program stays runnable. 0 otherwise,
    // errno telling why.
    virtual int CopyFile(const char* source, const char* destination);
    // The answers file given on the command line, empty when none: 1 when
    // the engine keeps such a path at all (Wini), 0 here.
    virtual int GetConfigFilePath(char* buffer, int size);
    virtual void OnFileInstalled(const char* /*path*/, const FILENAMES* /*item*/) {}
    // A new temporary file's name: 0, or -1 when none can be had.
    int GetTempFileName(char* /*buffer*/, int /*size*/) override { return -1; }

    // The run's journal ----------------------------------------------------------
    // Where a run keeps its action log and backup while it runs, so that the
    // next run finds one that died: empty when the engine keeps none (the
    // temporaries are then unnamed).
    virtual std::string JournalFolder() { return ""; }
    // The installation is whole (registered, or the run ended): the journal
    // goes.
    void EndJournal();
    // Once per engine: takes back the changes of every run that ended with
    // its journal there, as an uninstall would, and its registration.
    void RecoverDeadRuns(InstallerUI* ui);

    // File installation ---------------------------------------------------------
    // Writes the selected files, keeps the action log and the backup of the
    // files it replaces, and puts both in the uninstall folder. 0, or -1.
    int InstallFiles(InstallerUI* ui);
    // 0 when every earlier version that is to go went (or none had to);
    // throws InstallerError when the product has no name.
    int UninstallPreviousVersions(InstallerUI* ui);
    // Another engine's summary (not owned), or null for an own one again.
    void SetErrorSummary(ErrorSummary* shared);
    ErrorSummary& Summary() { return *summary; }
    int UninstallStepDone() const { return uninstallStepFlag; }
    // The action log of the last installation when it could not be put in
    // place, empty otherwise: a revert replays it.
    const char* PendingActionLog() const { return pendingActionLog; }
    // Ends the running programs whose file is path (paths naming an ".exe"
    // only) and waits up to wait ms for them to go: true when none runs.
    bool StopProgramsOf(InstallerUI* ui, const char* path, int wait);
    // The same, then deletes the file: true when it was deleted.
    bool DeleteFileStoppingProgram(InstallerUI* ui, const char* path, int wait);

    // Uninstall and revert ------------------------------------------------------
    // Replays the open action log: restores the backup, deletes what the
    // installation made. 0, or -1 when anything failed.
    int ReplayUninstall(InstallerUI* ui, const char* backupPath);
    // Once per engine: the backup path (given or the log's second line). 0.
    int PreUninstall(InstallerUI* ui, const char* backupPath);
    // Removes a failed installation and brings back an earlier one: 0 when
    // all of that was done, else nonzero.
    int RevertInstallation(InstallerUI* ui);
    // 1 when the earlier installation's files came back, else 0.
    int RestorePreviousInstallation(InstallerUI* ui);
    // The action log as the run's open log (read), null closes it.
    // Saves the files an earlier installation's log lists, before that
    // installation goes: true when all of them were saved.
    bool BackupPreviousFiles(InstallerUI* ui, const char* backupPath, const char* folderListPath, const char* logPath);
    // The saved-file pairs another engine made, taken over.
    void TakeTemporaryCopies(Installer& from);
    virtual int GetActionLogPath(const char* /*applicationName*/, char* /*buffer*/, int /*size*/) { return 0; }

    // Navigation ---------------------------------------------------------------
    int IsCancelled() const override { return cancelled; }
    int IsFinished() const override { return finished; }
    int LastWorkFailed() const override { return lastWorkFailed; }
    int SetInstallerDir(const char* text) override;
    int GetInstallerDir(char* buffer, int size) override;
    int TestDialogCondition(InstallerUI* ui) override;
    int SetBusyState(int state) override
    {
        busyState = state;
        return 0;
    }
    int GetBusyState() const override { return busyState; }
    void DoButtonAction(InstallerUI* ui, const char* action) override;
    void ShiftDialog(InstallerUI* ui, int n) override;
    int Back(InstallerUI* ui, int n) override;
    int Next(InstallerUI* ui, int n) override;
    int Cancel(InstallerUI* ui) override;
    int GoToDialog(int dialog, InstallerUI* ui) override;
    int GoToSubDialog(int dialog, int subDialog, InstallerUI* ui) override;
    void RunTriggers(int mask, int dialog, int subDialog) override;
    int UpdateTaskStates(InstallerUI* ui) override;
    int SetTaskState(InstallerUI* ui, int dialog, int task, int state) override;
    void GetDialogColours(int dialog, int subDialog, int* background, int* foreground) const override;
    // The work a page's name starts; 1 when the page moves on by itself.
    virtual int RunPageWork(int dialog, int subDialog, InstallerUI* ui, DialogDesc* page);
    void SetLastWorkFailed(int failed) { lastWorkFailed = failed; }

    // The run --------------------------------------------------------------------
    // The debug log; null logs nothing.
    void SetLogConsole(PConsole* console) { logConsole = console; }
    PConsole* LogConsole() const { return logConsole; }
    // Sets the current dialog before the front end starts.
    void SetCurrentDialog(int dialog) { currentDialog = dialog; }
    // Applies the description's default values, then the answers file.
    int LoadConfigurationFile(InstallerUI* ui);
    // Frees what a run leaves behind: the archive, the open action log and
    // the temporary files. 0.
    int ReleaseRunResources();
    // A file the run copied for a while: its copy goes in ReleaseRunResources.
    void AddTemporaryCopy(const char* path, const char* copy);
    void SetPreviousInstallationTemporaries(const char* backupPath, const char* folderList);

    // Set once the run has removed an older installation (the uninstall step).
    void SetOlderInstallationRemoved() { olderInstallationRemoved = 1; }

private:
    static std::unique_ptr<PList<COMPFILEINFO>> NewDirectory() { return std::make_unique<PList<COMPFILEINFO>>(5); }
    int LoadFileBytes(const char* path, int64_t offset);
    int UnpackSolidBody();
    int ReadRecords();
    const COMPFILEINFO* FindRecord(const char* key) const;
    // The record's place in the directory, counted from 1.
    int RecordNumber(const COMPFILEINFO& record) const;
    int CopyRecordData(const COMPFILEINFO& record, int64_t* size, unsigned char** data) const;

    int FindVariable(const char* name) const;
    // A new empty record of the name, indexed by it.
    VariableRecord& AddVariableRecord(const char* name);
    int ProductText(const char* element, char* dst, int size);
    int UninstallPath(const char* element, char* dst, int size);
    void ReadFileItems(int fileSetElement, int fileSetIndex);

    void ReadDialogAttributes(int element, DialogDesc& dialog);
    void ReadPage(int element, DialogDesc& dialog, int uninstalling, int* buttonsFound);
    void ReadFields(int element, DialogDesc& dialog);
    void ReadStaticItems(int element, DialogDesc& dialog);
    int ReadButtons(int element, DialogDesc& dialog);
    void ReadTriggers(int element, DialogDesc& dialog);
    int ReadTaskList(int element, DialogDesc& dialog);
    int ReadSubDialogs(int element, DialogDesc& dialog, int uninstalling);
    const DialogDesc* Page(int dialog, int subDialog) const;
    void ApplyTheme(DialogDesc& dialog);

    void ApplyDefaultValue(PXML& document, int element, bool answersFile);
    // Where a text-mode run leaves its answers, with a trailing separator.
    std::string AnswersFileFolder() const;

    // Before anything is written: 0 when every selected file's destination
    // may be written, else -1 with the first refusal reported.
    int CheckDestinations(InstallerUI* ui);
    // True when the item has a destination and its and its set's conditions hold.
    bool IsSelected(const FILENAMES& item);
    // The first refusal, naming the folder variable: empty when none.
    std::string DestinationRefusal();
    // Empty, or why the value of a folder variable the registry names is
    // no folder of the machine.
    std::string MachineFolderRefusal(const char* name, const char* value);
    // True when a default value of the description reads name from the registry.
    bool IsReadFromTheRegistry(const char* name);
    // The phases of InstallFiles. The log's first lines: false when they
    // did not reach the file.
    bool WriteLogHeader(PConsole& log, const char* backupPath);
    // One file of the description: 0, or 1 when it failed (reported).
    int InstallFileItem(InstallerUI* ui, int index, PConsole& log, BackupFile& backup, int64_t* total);
    // True when the target is where the run's action log or backup goes.
    bool IsRunRecord(const char* target);
    // The item's folder (kPathSize bytes) and file: false when its
    // destination did not expand.
    bool ComposeTarget(const FILENAMES& item, char* folder, char* target, size_t targetSize);
    // The bytes to write: for a small file that asks for it, its text with
    // the variables expanded, held by text.
    void ExpandFileText(const FILENAMES& item, std::unique_ptr<char[]>* text, const unsigned char** bytes,
                        size_t* length);
    // The folder and its missing parents, logged before anything is made.
    bool MakeLoggedFolders(const char* folder, PConsole& log);
    // Saves the file the bytes are to replace: false (reported) when not.
    bool BackUpTarget(InstallerUI* ui, BackupFile& backup, const char* target, const unsigned char* bytes,
                      size_t length);
    int ApplySystemChangeLists(InstallerUI* ui, PConsole& log);
    // Moves the finished log and backup into the uninstall folder: false
    // (reported, the temporaries kept for a revert) when either stays.
    bool PlaceLogAndBackup(InstallerUI* ui, const char* logTemp, const char* backupTemp, const char* backupPath);
    void ReportFileFailure(InstallerUI* ui, int index, const std::string& detail);
    void ReportFileDetail(InstallerUI* ui, int index, const std::string& detail);
    void ReportPlacementFailure(InstallerUI* ui, const std::string& detail);

    // The phases of ReplayUninstall.
    struct RestoredBackup {
        bool restored = false;
        bool failed = false;
        std::set<std::string> saved;  // the files the backup holds
    };
    class ReplayProgress;
    RestoredBackup RestoreUninstallBackup(InstallerUI* ui, const char* backupPath);
    // Undoes the log's file modifications from start on; lines counts the
    // lines read. 0, or 1 when one failed.
    int UndoLoggedModifications(InstallerUI* ui, long start, int* lines);
    // Undoes the rest of the log from where it stands, collecting its
    // folders for removal. 0, or 1 when a file could not go.
    // Files changed since the installation stay, their folders collected in
    // kept.
    int UndoLoggedChanges(InstallerUI* ui, const RestoredBackup& backup, ReplayProgress& progress,
                          std::vector<CreatedFolderEntry>& folders, std::set<std::string>& kept,
                          bool* environmentChanged);
    // Reports the file as kept; its folders join keptFolders.
    void KeepChangedFile(InstallerUI* ui, const char* path, std::set<std::string>& keptFolders);
    // false (reported) when the file is still there.
    bool DeleteInstalledFile(InstallerUI* ui, const char* path);
    void DeleteUninstallWildcards(const std::vector<CreatedFolderEntry>& folders);

    // This run's journal file of the extension, else a temporary file: 0,
    // or -1.
    int TakeJournalFile(const char* extension, char* path);
    void ReplayDeadRun(InstallerUI* ui, const std::string& log, const std::string& backup);
    // The log's second line: the backup path it names, empty when none.
    std::string LoggedBackupPath();

    bool IsFinishPage() const;
    void BadShift(const char* direction);
    int PageConditionHolds(int dialog, int subDialog, InstallerUI* ui);
    void AssignTriggerValue(const char* name, const char* expanded, const char* raw);

    std::unique_ptr<unsigned char[]> archive;
    int64_t archiveSize = 0;
    int64_t recordsStart = 0;
    std::string payloadFailure;
    std::unique_ptr<PList<COMPFILEINFO>> directory = NewDirectory();
    PXML description;
    PList<INSTALLTYPE> installTypes{5};
    PList<FILESET> fileSets{5};
    PList<FILENAMES> fileItems{5};
    // Doubling, and found by name through the index: an answers file of n
    // values loads in time linear in n.
    InstallerUtils::Table<VariableRecord> variables;
    std::unordered_map<std::string, int> variableIndex;
    char controlVariables[kControlVariableCount][200] = {};
    int graphicalFlag = 0;
    int loadingFlag = 0;
    int solid = 0;
    int runFlags = 2;  // backup, until the payload reader stores the entry's flags
    InstallerUtils::Table<DialogDesc> dialogs{16};
    FILE* actionLog = nullptr;
    char installerDir[kPathSize] = {};
    int currentDialog = -1;
    int currentSubDialog = -1;
    int busyState = kBusyIdle;
    int cancelled = 0;
    int finished = 0;
    int lastWorkFailed = 0;
    int installationError = 0;
    char previousBackupPath[kPathSize] = {};
    char previousFolderList[kPathSize] = {};
    struct TemporaryCopy {
        InstallerUtils::CharString path;
        InstallerUtils::CharString copy;
    };
    InstallerUtils::Table<TemporaryCopy> temporaryCopies{100};
    PConsole* logConsole = nullptr;
    unsigned char previousInstallation = 0;
    unsigned char olderInstallationRemoved = 0;
    std::unique_ptr<ErrorSummary> ownSummary = std::make_unique<ErrorSummary>();
    ErrorSummary* summary = ownSummary.get();
    int uninstallStepFlag = 0;
    int preUninstallDone = 0;
    unsigned char preUninstallActionsDone = 0;
    unsigned char postInstallDone = 0;
    int installStarted = 0;
    char uninstallBackupPath[kPathSize] = {};
    void RunningAppsCheck(int dialog, int subDialog, InstallerUI* ui, DialogDesc* page);
    void LongWork(int dialog, int subDialog, InstallerUI* ui, int busy);
    char journalLog[kPathSize] = {};
    char journalBackup[kPathSize] = {};
    unsigned journalSerial = 0;  // this engine's among the process's
    unsigned char deadRunsRecovered = 0;
    char pendingActionLog[kPathSize] = {};
    char pendingBackupFile[kPathSize] = {};
    int theme[kThemeColourCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int hasTheme = 0;
};

// Value helpers of the description's texts.
// RRGGBB (with or without "0x") as 0x00BBGGRR; -1 for a null text.
int ParseColourText(const char* text);
// A folder files may be put in or removed from: absolute, fully expanded
// and not the root of the file system.
bool IsInstallableFolder(const char* folder);

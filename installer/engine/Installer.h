#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "installer/engine/DescriptionRecords.h"
#include "installer/engine/DialogModel.h"
#include "installer/engine/PayloadFormat.h"
#include "installer/engine/VariableRecord.h"
#include "installer/engine/util/PConsole.h"
#include "installer/engine/util/PList.h"
#include "installer/engine/util/PXML.h"
#include "installer/engine/util/Table.h"

class InstallerUI;

// The portable installation engine: the payload, the description with its
// variables, sets and dialogs, and the action log. The operations that touch
// the machine are virtual and neutral here; Wini gives them bodies.
class Installer {
public:
    // Run flags: the uninstall road opens an action log instead of a payload.
    static constexpr int kUninstallFlag = 1;
    static constexpr int kPathSize = 1560;

    // The control variables, in the order of the description's section.
    enum ControlVariable { kPreviousInstallation, kShouldUninstall, kCustomizeSettings, kProgressDetails,
                           kInstallError, kUninstallError, kControlVariableCount };

    Installer() = default;
    virtual ~Installer();
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    // Payload archive ------------------------------------------------------
    // Loads the archive at offset of the file and builds its directory:
    // 0, or a negative code naming what was wrong.
    int OpenPayload(const char* path, int64_t offset, int runFlags);
    // 0 and a new[] copy of the file (one zero byte after it), or -1.
    int ReadPayloadFile(const char* key, int64_t* size, unsigned char** data, unsigned char* md5);
    // The same copy or null; size when not null.
    unsigned char* GetPayloadFile(const char* key, int64_t* size);
    int GetInitFlag() const { return runFlags & kUninstallFlag; }

    const PList<COMPFILEINFO>& PayloadDirectory() const { return *directory; }
    FILE* ActionLogFile() const { return actionLog; }
    // Frees the archive and the directory and closes the action log.
    void ReleasePayload();

    // Variables and conditions ---------------------------------------------
    // The value's index, -2 for a built-in variable, -1 when there is none.
    int GetVariable(const char* name, char* buffer, int size);
    // 0, or -1 for no name or a built-in one. A null value keeps the value.
    int SetVariable(const char* name, const char* value);
    int GetDefaultValue(const char* name, char* buffer, int size);
    // [NAME] references replaced by their values; 0, or -1 without buffer.
    int ExpandVariables(const char* text, char* buffer, int size);
    // 1 holds, 0 does not, -1 malformed; an empty condition holds.
    int EvaluateCondition(const char* text);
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
    int HasPreviousInstallation() const { return previousInstallation; }

    int GetProductName(char* dst, int size);
    int GetMajorVersion(char* dst, int size);
    int GetVersionText(char* dst, int size);
    int GetWebsite(char* dst, int size);
    int GetSupportEmail(char* dst, int size);
    int GetHelpURL(char* dst, int size);
    int GetInstallLogFile(char* dst, int size);
    int GetInstallBackupFile(char* dst, int size);
    int GetUninstallCmd(char* dst, int size);
    int GetUninstallXmlFile(char* dst, int size);
    // Always -1: the caller judges by dst, which stays as it was on no match.
    int GetFileDest(const char* alias, char* dst, int size);

    const PList<INSTALLTYPE>& InstallTypes() const { return installTypes; }
    const PList<FILESET>& FileSets() const { return fileSets; }
    const PList<FILENAMES>& FileItems() const { return fileItems; }

    // Dialog model ------------------------------------------------------------
    int ReadDialogs(int uninstalling);
    void ReadColourTheme();
    DialogDesc* GetDialog(int dialog, int subDialog);
    int GetDialogCount() const { return dialogs.Count(); }
    int GetDialogWidth(int dialog) const;
    int GetDialogHeight(int dialog) const;
    int GetSubDialogCount(int dialog) const;
    int GetCurrentDialog() const { return currentDialog; }
    int GetCurrentSubDialog() const { return currentSubDialog; }
    int DialogMentions(const char* text, int dialog, int subDialog) const;
    const StaticItemDesc* GetStaticItem(int dialog, int index, int subDialog) const;
    int GetStaticItemCount(int dialog, int subDialog) const;
    const ButtonDesc* GetButton(int dialog, int index, int subDialog) const;
    int GetButtonCount(int dialog, int subDialog) const;
    const FieldDesc* GetField(int dialog, int index, int subDialog) const;
    int GetFieldCount(int dialog, int subDialog) const;
    int GetTaskCount(int dialog) const;
    TaskDesc* GetTask(int dialog, int index);
    int HasColourTheme() const { return hasTheme; }
    // StaticElements has no number here.
    int GetThemeColour(int index) const { return index >= 0 && index < kThemeStaticElements ? theme[index] : -1; }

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
    virtual int IsApplicationRegistered(const char* /*name*/) { return 0; }
    virtual int IsProcessRunning(const char* /*programName*/) { return 0; }
    virtual int GetActionLogPath(const char* /*applicationName*/, char* /*buffer*/, int /*size*/) { return 0; }

    // Set once the run has removed an older installation (the uninstall step).
    void SetOlderInstallationRemoved() { olderInstallationRemoved = 1; }

private:
    static std::unique_ptr<PList<COMPFILEINFO>> NewDirectory() { return std::make_unique<PList<COMPFILEINFO>>(5); }
    int LoadFileBytes(const char* path, int64_t offset);
    int UnpackSolidBody();
    int ReadRecords();
    const COMPFILEINFO* FindRecord(const char* key) const;
    int CopyRecordData(const COMPFILEINFO& record, int64_t* size, unsigned char** data) const;

    int FindVariable(const char* name) const;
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

    std::unique_ptr<unsigned char[]> archive;
    int64_t archiveSize = 0;
    int64_t recordsStart = 0;
    std::unique_ptr<PList<COMPFILEINFO>> directory = NewDirectory();
    PXML description;
    PList<INSTALLTYPE> installTypes{5};
    PList<FILESET> fileSets{5};
    PList<FILENAMES> fileItems{5};
    GlimraUtils::Table<VariableRecord> variables{100};
    char controlVariables[kControlVariableCount][200] = {};
    int graphicalFlag = 0;
    int loadingFlag = 0;
    int solid = 0;
    int runFlags = 0;
    GlimraUtils::Table<DialogDesc> dialogs{16};
    FILE* actionLog = nullptr;
    int currentDialog = -1;
    int currentSubDialog = -1;
    unsigned char previousInstallation = 0;
    unsigned char olderInstallationRemoved = 0;
    int theme[kThemeColourCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int hasTheme = 0;
};

// Value helpers of the description's texts.
// RRGGBB (with or without "0x") as 0x00BBGGRR; -1 for a null text.
int ParseColourText(const char* text);
// The last attribute of the element whose name matches ignoring ASCII case.
const char* GetNodeAttribute(const PXML& document, int element, const char* name);
// The text's length, counted up to maximum.
int BoundedLength(const char* text, int maximum);

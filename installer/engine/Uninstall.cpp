/*
 * Undoes an installation by replaying its action log, and saves and brings back an earlier
 * installation that a new one replaces. ReplayUninstall settles the backup path through
 * PreUninstall, unpacks that backup, then reads the log's body twice: first for file
 * modifications, then for the other entries. Folders met on the second pass are collected and
 * removed at the end, when their files are gone. BackupPreviousFiles saves the earlier files, and
 * RevertInstallation replays the new log from a copy before it unpacks such a backup. The methods
 * share the open actionLog and its read position, so each pass has to seek first.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/StrCopyN.h"
#include "installer/engine/ActionLog.h"
#include "installer/engine/BackupFile.h"
#include "installer/engine/CreatedFolderEntry.h"
#include "installer/engine/Installer.h"
#include "installer/engine/InstallerUI.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/PathRefusal.h"
#include "installer/engine/util/ReplacementTemporary.h"
#include "installer/engine/util/TreeRemoval.h"
#include "installer/engine/util/Utf8Files.h"

namespace {

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// One line of the log into the buffer; a line too long for it is passed
// over whole, so no cut path is ever acted on. False at the end.
bool ReadLogLine(FILE* log, char* line, int size, bool* whole)
{
    if (std::fgets(line, size, log) == nullptr)
        return false;
    *whole = true;
    const size_t length = std::strlen(line);
    // A full buffer without a newline means that the line goes on, unless the end of the file was
    // reached: a last line without a newline still counts as whole.
    if (length > 0 && line[length - 1] != '\n' && !std::feof(log)) {
        *whole = false;
        // The rest of the line is consumed so that the next call starts on a new one; an int keeps
        // EOF apart from the byte 0xFF.
        int c;
        while ((c = std::fgetc(log)) != EOF && c != '\n') {
        }
    }
    return true;
}

void Detail(InstallerUI* ui, std::string text)
{
    if (text.size() > 1559)
        text.resize(1559);
    if (ui != nullptr)
        ui->AddDetailLine(nullptr, nullptr, text.c_str(), 0, 0);
}

// The first line after the log's variables: 0 when the log has none.
long LogBodyStart(FILE* log)
{
    char line[Installer::kPathSize];
    bool whole = true;
    std::rewind(log);
    while (ReadLogLine(log, line, sizeof line, &whole)) {
        int count = 0;
        // The count says how many variable lines follow: after NUMVARS 3, three more lines are
        // read and the offset returned is that of the fourth. A log that ends among them yields
        // its end, so a replay finds nothing to undo.
        if (whole && std::sscanf(line, "NUMVARS\t%i", &count) == 1) {
            for (int i = 0; i < count && ReadLogLine(log, line, sizeof line, &whole); ++i) {
            }
            return std::ftell(log);
        }
    }
    return 0;
}

// The outermost folder the entry's levels made.
std::string OutermostMadeFolder(const CreatedFolderEntry& entry)
{
    std::string folder = NormalPath(entry.path.CStr());
    // The path is the innermost folder and k counts the levels made, so k - 1 names are cut off:
    // /opt/app/bin with k 2 gives /opt/app. The max keeps the root's slash when the last one found
    // is at position 0.
    for (int level = 1; level < entry.k && folder.size() > 1; ++level)
        folder.resize(std::max<size_t>(1, folder.find_last_of('/')));
    return folder;
}

bool IsInsideMadeFolder(const char* path, const std::vector<CreatedFolderEntry>& folders)
{
    const std::string normal = NormalPath(path);
    for (const CreatedFolderEntry& entry : folders) {
        const std::string made = OutermostMadeFolder(entry);
        // An entry with k 0 made no folder, and a result of / is passed over because it would take
        // in the whole file system. The slash test after the prefix keeps /opt/app2 from counting
        // as inside /opt/app.
        if (entry.k > 0 && made.size() > 1 &&
            (normal == made || (normal.compare(0, made.size(), made) == 0 && normal[made.size()] == '/')))
            return true;
    }
    return false;
}

}  // namespace

// The replay's progress: one step per log line, and one more per folder
// to remove.
class Installer::ReplayProgress {
public:
    ReplayProgress(InstallerUI* ui, int steps) : ui(ui), steps(steps) {}
    void AddStep() { ++steps; }
    void Step()
    {
        // The share is taken before the index moves: the first of 12 steps shows 0, the second 9
        // (8.33 rounded up).
        if (ui != nullptr && steps > 0)
            ui->SetOverallProgress(static_cast<int>(std::ceil(index * 100.0 / steps)));
        ++index;
    }

private:
    InstallerUI* ui;
    int steps;
    int index = 0;
};

// Settles where the backup is and runs the pre-uninstall actions, once until the flag is cleared.
// A second call returns at once and ignores its backupPath, so the first path stays;
// RevertInstallation clears the flag to start over with another log.
int Installer::PreUninstall(InstallerUI* ui, const char* backupPath)
{
    if (preUninstallDone)
        return 0;
    preUninstallDone = 1;
    if (backupPath != nullptr) {
        StrCopyN(uninstallBackupPath, backupPath, sizeof uninstallBackupPath);
    } else {
        StrCopyN(uninstallBackupPath, LoggedBackupPath().c_str(), sizeof uninstallBackupPath);
    }
    RunPreUninstallActions(ui);
    return 0;
}

// The second line of the log holds the backup's path. The log is rewound first and left after that
// line, so a caller has to seek before reading on. No log, too few lines or a second line too long
// for the buffer give an empty path.
std::string Installer::LoggedBackupPath()
{
    if (actionLog == nullptr)
        return "";
    std::rewind(actionLog);
    char line[kPathSize];
    bool whole = true;
    if (ReadLogLine(actionLog, line, sizeof line, &whole) && ReadLogLine(actionLog, line, sizeof line, &whole) && whole)
        return TrimTrailingSpace(line);
    return "";
}

// Returns 0 when no step reported an error, and -1 otherwise or without an open log. The order
// matters: the backup's entry names are needed to judge OVER files, and a folder can go only after
// the files in it.
int Installer::ReplayUninstall(InstallerUI* ui, const char* backupPath)
{
    PreUninstall(ui, backupPath);
    if (backupPath == nullptr)
        backupPath = uninstallBackupPath;
    const RestoredBackup backup = RestoreUninstallBackup(ui, backupPath);
    int errors = backup.failed ? 1 : 0;
    if (ui != nullptr)
        ui->SetStatusText("Uninstalling");
    if (actionLog == nullptr)
        return -1;

    const long start = LogBodyStart(actionLog);
    // The modifications go first, while the files they need are there.
    int lines = 0;
    if (UndoLoggedModifications(ui, start, &lines) != 0)
        errors = 1;
    // The first pass ran to the end of the log and counted its lines for the progress; seeking
    // back also clears the end-of-file state.
    std::fseek(actionLog, start, SEEK_SET);
    if (ui != nullptr)
        ui->BeginLongWork();
    ReplayProgress progress(ui, lines);
    std::vector<CreatedFolderEntry> folders;
    std::set<std::string> kept;
    bool environmentChanged = false;
    if (UndoLoggedChanges(ui, backup, progress, folders, kept, &environmentChanged) != 0)
        errors = 1;
    // Leftover files go before the folders do, or the folders would not be empty when their turn
    // comes.
    DeleteUninstallWildcards(folders);
    // Folders go in the reverse order of the log, so an inner one logged later is removed before
    // the outer one it stands in. The kept set names the folders that still hold a changed file.
    for (size_t i = folders.size(); i-- > 0;) {
        if (folders[i].Remove(logConsole, ui, summary, kept) != 0)
            errors = 1;
        progress.Step();
    }
    if (ui != nullptr) {
        ui->SetOverallProgress(100);
        ui->EndLongWork();
    }
    if (environmentChanged) {
        if (ui != nullptr)
            ui->SetStatusText("Updating environment");
        BroadcastEnvironmentChange();
    }
    if (ui != nullptr)
        ui->SetStatusText(errors ? "There were errors during the uninstall." : "The uninstall was successful.");
    if (errors) {
        SetVariable(controlVariables[kUninstallError], "1");
        return -1;
    }
    return 0;
}

Installer::RestoredBackup Installer::RestoreUninstallBackup(InstallerUI* ui, const char* backupPath)
{
    RestoredBackup result;
    BackupFile backup;
    if (backupPath[0] != 0 && backup.openRead(backupPath) == 0) {
        result.restored = backup.restore(logConsole, ui) == 0;
        // UndoLoggedChanges looks paths up among these names to tell a file that replaced another
        // from one the installation brought.
        result.saved.insert(backup.EntryNames().begin(), backup.EntryNames().end());
        result.failed = backup.Failures() > 0;
    }
    backup.close();
    return result;
}

int Installer::UndoLoggedModifications(InstallerUI* ui, long start, int* lines)
{
    std::fseek(actionLog, start, SEEK_SET);
    char line[kPathSize];
    bool whole = true;
    int errors = 0;
    while (ReadLogLine(actionLog, line, sizeof line, &whole)) {
        // Lines too long for the buffer count too, because UndoLoggedChanges takes a step for them
        // as well.
        ++*lines;
        // Trimming works in place and comes first, so the field read afterwards carries no line
        // end. UndoFileModification reports a failure with 0, the opposite of
        // CreatedFolderEntry::Remove.
        if (whole && StartsWith(TrimTrailingSpace(line), "MODIFYFILE") &&
            UndoFileModification(SkipLogField(line), ui) == 0)
            errors = 1;
    }
    return errors;
}

// Undoes the log line by line from the current read position. DIR lines are just collected, since
// their folders still hold files at this point. A line that matches no branch, such as a
// MODIFYFILE one from the earlier pass, takes a step and nothing more.
int Installer::UndoLoggedChanges(InstallerUI* ui, const RestoredBackup& backup, ReplayProgress& progress,
                                 std::vector<CreatedFolderEntry>& folders, std::set<std::string>& kept,
                                 bool* environmentChanged)
{
    char line[kPathSize];
    bool whole = true;
    int errors = 0;
    // The sum line before a FILE line: the bytes the installation wrote.
    unsigned long installedSum = 0;
    bool haveSum = false;
    while (ReadLogLine(actionLog, line, sizeof line, &whole)) {
        if (!whole) {
            progress.Step();
            continue;
        }
        TrimTrailingSpace(line);
        if (StartsWith(line, "DIR")) {
            char* levels = SkipLogField(line);
            char* path = SkipLogField(levels);
            folders.emplace_back(path, std::atoi(levels));
            progress.AddStep();
        } else if (StartsWith(line, "ENV")) {
            UndoEnvironmentEntry(SkipLogField(line), ui);
            *environmentChanged = true;
        } else if (StartsWith(line, "INI")) {
            UndoIniEntry(SkipLogField(line), ui);
        } else if (StartsWith(line, "SHORTCUT")) {
            RemoveShortcut(SkipLogField(line), ui);
        } else if (StartsWith(line, "SUM")) {
            installedSum = std::strtoul(SkipLogField(line), nullptr, 16);
            haveSum = true;
        } else if (StartsWith(line, "FILE")) {
            char* kind = SkipLogField(line);
            char* path = SkipLogField(kind);
            // An OVER file that replaced nothing has no saved content: it
            // is the installation's own and goes like a created one.
            const bool own = StartsWith(kind, "CREATE") ||
                             (StartsWith(kind, "OVER") && (!backup.restored || backup.saved.count(path) == 0));
            // A run that ended inside the write left its temporary.
            if (path[0] != 0 && PathRefusal(path).empty())
                ::unlink(ReplacementTemporary(HostPath(path)).c_str());
            if (path[0] != 0 && own) {
                // A file changed since the installation wrote it is the
                // user's now: it stays.
                if (haveSum && FileExists(path) && FileCheckSum(path) != installedSum)
                    KeepChangedFile(ui, path, kept);
                else if (!DeleteInstalledFile(ui, path))
                    errors = 1;
            }
            // A sum belongs to the next FILE line alone. Without this reset a later file that has
            // no SUM line would be compared with it and kept as changed.
            haveSum = false;
        }
        progress.Step();
    }
    return errors;
}

// False means a refused path or a file that is still there after both attempts. A missing file
// counts as done, so a log can be replayed over files that are already gone.
bool Installer::DeleteInstalledFile(InstallerUI* ui, const char* path)
{
    if (ui != nullptr)
        ui->PumpEventsNow(0, 0, 0, 0);
    // A log changed since the installation names no file outside.
    if (const std::string why = PathRefusal(path); !why.empty()) {
        LogLine(logConsole, "File: %s (refused)", path);
        const std::string detail = "FAILED to delete " + why;
        Detail(ui, detail);
        summary->Add(detail.c_str());
        return false;
    }
    if (DeleteFileUtf8(path) == 0 || (FileExists(path) && DeleteFileStoppingProgram(ui, path, 2000))) {
        LogLine(logConsole, "File: %s (ok)", path);
        Detail(ui, "Delete " + HostPath(path));
    } else if (FileExists(path)) {
        LogLine(logConsole, "File: %s (failed)", path);
        std::string detail = "FAILED to delete " + HostPath(path);
        Detail(ui, detail);
        summary->Add(detail.c_str());
        return false;
    } else {
        LogLine(logConsole, "File: %s (missing)", path);
        Detail(ui, "Missing " + HostPath(path));
    }
    return true;
}

void Installer::KeepChangedFile(InstallerUI* ui, const char* path, std::set<std::string>& keptFolders)
{
    LogLine(logConsole, "File: %s (changed, kept)", path);
    Detail(ui, "Keep " + HostPath(path) + ": changed since the installation");
    // Every folder above it stays too.
    std::string folder = NormalPath(path);
    // Cuts off one name at a time: /opt/app/bin/tool puts /opt/app/bin, /opt/app and /opt in the
    // set. The loop ends at the leading slash, so the root itself is not entered.
    for (size_t slash = folder.find_last_of('/'); slash != std::string::npos && slash > 0;
         slash = folder.find_last_of('/')) {
        folder.resize(slash);
        keptFolders.insert(folder);
    }
}

void Installer::DeleteUninstallWildcards(const std::vector<CreatedFolderEntry>& folders)
{
    // The description's wildcards, only in folders that are real ones and
    // that the installation made.
    const int wildcards = description.FindNext("UninstallWildcards", -1);
    if (wildcards < 0)
        return;
    PList<int> children(5);
    description.GetChildren(wildcards, children);
    for (int i = 0; i < children.Count(); ++i) {
        const int child = children[i];
        const PXMLElement* element = description.At(child);
        const char* condition = description.GetAttribute(child, "Condition");
        // A wildcard with a condition counts only when that evaluates to exactly 1; any other
        // result deletes nothing.
        if (element == nullptr || element->value == nullptr ||
            (condition != nullptr && EvaluateCondition(condition) != 1))
            continue;
        char dest[kPathSize];
        const char* raw = description.GetAttribute(child, "Dest");
        if (raw == nullptr || ExpandVariables(raw, dest, sizeof dest) != 0 || !IsInstallableFolder(dest) ||
            !IsInsideMadeFolder(dest, folders)) {
            LogLine(logConsole, "Skipping wildcard %s: no usable folder", element->value);
            continue;
        }
        const char* dirs = description.GetAttribute(child, "DeleteDirs");
        DeleteMatchingFiles(dest, element->value, dirs != nullptr && std::atoi(dirs) > 0);
    }
}

// Returns 1 when the whole backup came back without a failure, the reverse of ReplayUninstall's 0
// for success. Without the folder list nothing is unpacked and the result is 0.
int Installer::RestorePreviousInstallation(InstallerUI* ui)
{
    FILE* list = OpenFileUtf8(previousFolderList, "rt");
    if (list == nullptr)
        return 0;
    char line[kPathSize];
    bool whole = true;
    // The folders are made before the unpacking, so those that held no file come back too.
    while (ReadLogLine(list, line, sizeof line, &whole))
        if (whole && TrimTrailingSpace(line)[0] != 0)
            CreatePathDirectories(line);
    std::fclose(list);
    BackupFile backup;
    int restored = 0;
    if (backup.openRead(previousBackupPath) == 0)
        restored = backup.restore(logConsole, ui) == 0 && backup.Failures() == 0 ? 1 : 0;
    backup.close();
    return restored;
}

// Takes the current installation back, then restores the earlier one if a backup of it exists. The
// result is 0 when that worked. It starts at 1 once the installation has begun writing, so a log
// that cannot be found, copied or opened counts as a failed revert.
int Installer::RevertInstallation(InstallerUI* ui)
{
    LogLine(logConsole, "Reverting installation!");
    char backupPath[kPathSize] = {};
    char logPath[kPathSize] = {};
    if (GetInstallBackupFile(backupPath, sizeof backupPath) != 0)
        backupPath[0] = 0;
    if (GetInstallLogFile(logPath, sizeof logPath) != 0)
        logPath[0] = 0;
    // Files that never reached the uninstall folder are still where the
    // installation left them.
    if (pendingActionLog[0] != 0)
        StrCopyN(logPath, pendingActionLog, sizeof logPath);
    if (pendingBackupFile[0] != 0)
        StrCopyN(backupPath, pendingBackupFile, sizeof backupPath);
    // An installation that stopped before writing anything left nothing.
    int result = installStarted ? 1 : 0;
    const bool uninstallRun = (runFlags & kUninstallFlag) != 0;
    if (!uninstallRun && logPath[0] != 0 && FileExists(logPath)) {
        char copy[kPathSize];
        char backupCopy[kPathSize] = {};
        if (GetTempFileName(copy, sizeof copy) == 0) {
            // The log and the backup are the new installation's too: they
            // go before its folders do, and the replay reads copies.
            const bool haveBackup = backupPath[0] != 0 && FileExists(backupPath);
            // Both copies must exist before the originals are deleted; if either fails, the replay
            // is skipped and the originals stay.
            const bool copied = CopyFile(logPath, copy) == 1 &&
                                (!haveBackup || (GetTempFileName(backupCopy, sizeof backupCopy) == 0 &&
                                                 CopyFile(backupPath, backupCopy) == 1));
            if (copied) {
                // The replay reads the member, so the copy takes its place for the call. The
                // earlier handle is put back afterwards, also when the copy could not be opened.
                FILE* previousLog = actionLog;
                actionLog = OpenFileUtf8(copy, "rb");
                if (actionLog != nullptr) {
                    LogLine(logConsole, "Uninstalling current installation (Revert)");
                    DeleteFileUtf8(logPath);
                    if (haveBackup)
                        DeleteFileUtf8(backupPath);
                    // With the flag still set from an earlier call, PreUninstall would return at
                    // once and the pre-uninstall actions would not run for this log.
                    preUninstallDone = 0;
                    result = ReplayUninstall(ui, haveBackup ? backupCopy : "");
                    std::fclose(actionLog);
                }
                actionLog = previousLog;
            }
            DeleteFileUtf8(copy);
            if (backupCopy[0] != 0)
                DeleteFileUtf8(backupCopy);
        }
    }
    if (previousBackupPath[0] != 0 && FileExists(previousBackupPath)) {
        LogLine(logConsole, "Unpacking backup of previous installation");
        int restored = RestorePreviousInstallation(ui);
        // BackupPreviousFiles set these files aside as temporary copies. They go back last, over
        // whatever the unpacking wrote, and one failed copy makes the whole restore count as
        // failed.
        for (int i = 0; i < temporaryCopies.Count(); ++i) {
            const TemporaryCopy* pair = temporaryCopies.At(i);
            if (CopyFile(pair->copy.CStr(), pair->path.CStr()) != 1)
                restored = 0;
        }
        // The revert succeeded only when the earlier installation is back.
        result = result != 0 || restored == 0 ? 1 : 0;
    }
    // Taken back: no later run is to replay it again.
    EndJournal();
    return result;
}

// Reads the earlier installation's log twice: first to count its files and write its folders to
// folderListPath, then to add the files and shortcuts to the backup. False means that the log
// could not be read or that the list or the backup is incomplete.
bool Installer::BackupPreviousFiles(InstallerUI* ui, const char* backupPath, const char* folderListPath,
                                    const char* logPath)
{
    FILE* log = OpenFileUtf8(logPath, "rt");
    if (log == nullptr)
        return false;
    BackupFile backup;
    backup.openWrite(backupPath);
    if (ui != nullptr)
        ui->SetStatusText("Creating backup of old files, in case the installation fails");
    FILE* list = OpenFileUtf8(folderListPath, "wt");
    if (list == nullptr) {
        backup.close();
        std::fclose(log);
        return false;
    }
    char line[kPathSize];
    bool whole = true;
    int n = 0;
    bool listed = true;
    // This pass does not trim: a folder written to the list keeps its newline, which is what
    // separates the entries.
    while (ReadLogLine(log, line, sizeof line, &whole)) {
        if (!whole)
            continue;
        if (StartsWith(line, "FILE"))
            ++n;
        else if (StartsWith(line, "DIR"))
            listed = std::fputs(SkipLogField(SkipLogField(line)), list) >= 0 && listed;
    }
    // Buffered writes can fail as late as the close, so its result counts too. The call stands
    // first so that it runs even after a failed write.
    listed = std::fclose(list) == 0 && listed;
    std::rewind(log);
    if (ui != nullptr)
        ui->BeginLongWork();
    int processed = 1;
    bool ok = listed;
    while (ok && ReadLogLine(log, line, sizeof line, &whole)) {
        if (ui != nullptr)
            ui->PumpEvents();
        if (!whole)
            continue;
        TrimTrailingSpace(line);
        if (!StartsWith(line, "FILE") && !StartsWith(line, "SHORTCUT"))
            continue;
        const char* path = SkipLogField(SkipLogField(line));
        if (path[0] == 0)
            continue;
        std::string detail;
        if (FILE* probe = OpenFileUtf8(path, "rb")) {
            std::fclose(probe);
            const bool isBackup = IsBackupFile(path);
            ErrorResult result = backup.addFile(path, static_cast<int>(std::strlen(path)) + 1, 0, false);
            if (result.IsEmpty()) {
                detail = std::string("Back up ") + path;
                if (isBackup) {
                    char copy[kPathSize];
                    if (GetTempFileName(copy, sizeof copy) == 0 && CopyFile(path, copy) == 1) {
                        AddTemporaryCopy(path, copy);
                    } else {
                        ok = false;
                        detail = std::string("FAILED to back up ") + path + ": no temporary copy";
                        summary->Add(detail.c_str());
                    }
                }
            } else {
                char error[kPathSize];
                result.ToText(error, sizeof error);
                detail = std::string("FAILED to back up ") + path + ": " + error;
                summary->Add(detail.c_str());
                ok = false;
            }
        } else {
            // A logged file that is already gone is reported but leaves ok alone: there is nothing
            // to save, and the backup goes on.
            detail = std::string("FAILED to back up ") + path + ": File does not exist";
            summary->Add(detail.c_str());
        }
        Detail(ui, detail);
        ++processed;
        if (ui != nullptr && n > 0)
            ui->SetOverallProgress(static_cast<int>(std::ceil(processed * 100.0 / n)));
        if (!ok) {
            summary->Add("Error in backup: stopping proccess");
            Detail(ui, "Error in backup: stopping proccess");
        }
    }
    if (backup.close() != 0)
        ok = false;
    std::fclose(log);
    return ok;
}

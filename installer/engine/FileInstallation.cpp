#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <algorithm>

#include "foundation/StrCopyN.h"
#include "installer/engine/BackupFile.h"
#include "installer/engine/Installer.h"
#include "installer/engine/InstallerUI.h"
#include "installer/engine/Md5.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/PathText.h"
#include "installer/engine/util/PathRefusal.h"
#include "installer/engine/util/ReplacementTemporary.h"
#include "installer/engine/util/TreeRemoval.h"
#include "installer/engine/util/Utf8Files.h"
#include "platform/win/FailureInjector.h"
#include "platform/win/Processes.h"

namespace {

constexpr int kDetailCapacity = 1559;
// Longer lines are cut by the log readers, and a cut path must never be
// what an uninstall deletes.
constexpr size_t kLogLineLimit = 1023;

// The action-log writer: lines through LogLine, a failed write remembered.
class LogWriter : public PConsole {
public:
    explicit LogWriter(FILE* f) : stream(f) { prefixFlags = 0; }
    ~LogWriter() override { Finish(); }
    void WriteText(const char* text, int length) override
    {
        if (stream == nullptr || std::fwrite(text, 1, static_cast<size_t>(length), stream) != static_cast<size_t>(length))
            failed = true;
    }
    // Puts what was written on its way to the file: false once any write
    // failed, so nothing is installed that the log does not hold.
    bool Sync()
    {
        if (stream == nullptr || failed)
            return false;
        failed = std::fflush(stream) != 0 || std::ferror(stream) != 0;
        return !failed;
    }
    bool Flush() override { return Sync(); }
    bool IsOpen() const { return stream != nullptr; }
    // false when any write failed.
    bool Finish()
    {
        if (stream != nullptr) {
            failed = std::fflush(stream) != 0 || std::ferror(stream) != 0 || failed;
            failed = std::fclose(stream) != 0 || failed;
            stream = nullptr;
        }
        return !failed;
    }

private:
    FILE* stream;
    bool failed = false;
};

std::string Cut(std::string text, size_t capacity)
{
    if (text.size() > capacity)
        text.resize(capacity);
    return text;
}

bool MatchesDigest(const char* target, const unsigned char* md5)
{
    FILE* f = OpenFileUtf8(target, "rb");
    if (f == nullptr)
        return false;
    bool same = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size >= 0 && size < 1073741824L) {
            std::rewind(f);
            std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(size) + 1]);
            if (std::fread(bytes.get(), 1, static_cast<size_t>(size), f) == static_cast<size_t>(size)) {
                unsigned char digest[16];
                Md5Buffer(bytes.get(), static_cast<size_t>(size), digest);
                same = std::memcmp(digest, md5, 16) == 0;
            }
        }
    }
    std::fclose(f);
    return same;
}

// Writes the bytes beside the target and renames them over it once whole,
// so a failed write leaves the earlier file as it was. The new file keeps
// the earlier one's permission bits.
bool WriteReplacing(const char* target, const unsigned char* data, size_t size)
{
    const std::string host = HostPath(target);
    const std::optional<std::string> temp = CreateReplacementTemporary(host);
    if (!temp)
        return false;
    bool ok = false;
    if (FILE* f = OpenFileUtf8(temp->c_str(), "wb")) {
        ok = std::fwrite(data, 1, size, f) == size;
        ok = std::fflush(f) == 0 && std::ferror(f) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
    }
    // The reason of the first failure is the one to tell ("No space left on
    // device"); the look at the target below would replace it.
    int error = ok ? 0 : errno;
    struct stat st;
    const mode_t bits = ::stat(host.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    ok = ok && ::chmod(temp->c_str(), bits) == 0 &&
         !win::FailureInjector::ShouldFail(win::InjectedFailure::Rename) && std::rename(temp->c_str(), host.c_str()) == 0;
    if (!ok) {
        error = error != 0 ? error : errno;
        ::unlink(temp->c_str());
        errno = error;
    }
    return ok;
}

// True when the target is a program that is running now: writing to it
// would fail with ETXTBSY.
bool IsBusyProgram(const char* target)
{
    const int fd = ::open(HostPath(target).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ETXTBSY;
}

// Moves a finished file into place: renamed over the destination, copied
// when the rename cannot be done (another file system).
bool MoveIntoPlace(Installer& engine, const char* from, const char* to)
{
    if (!win::FailureInjector::ShouldFail(win::InjectedFailure::Rename) &&
        std::rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0)
        return true;
    return engine.CopyFile(from, to) == 1;
}

}  // namespace

namespace {

// Absolute, fully expanded and not the root by its text alone.
bool IsAbsoluteFolder(const char* folder)
{
    if (folder == nullptr || std::strchr(folder, '[') != nullptr)
        return false;
    std::string host = HostPath(folder);
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    return !host.empty() && host[0] == '/' && host != "/";
}

}  // namespace

bool IsInstallableFolder(const char* folder) { return IsAbsoluteFolder(folder) && PathRefusal(folder).empty(); }

void Installer::SetErrorSummary(ErrorSummary* shared)
{
    if (shared == nullptr) {
        if (!ownSummary)
            ownSummary = std::make_unique<ErrorSummary>();
        summary = ownSummary.get();
        return;
    }
    ownSummary.reset();
    summary = shared;
}

int Installer::InstallFiles(InstallerUI* ui)
{
    if (CheckDestinations(ui) != 0)
        return -1;
    RecoverDeadRuns(ui);
    if (uninstallStepFlag == 0) {
        try {
            UninstallPreviousVersions(ui);
        } catch (const std::exception& error) {
            LogLine(logConsole, "%s", error.what());
        }
    }
    // Without its log and its backup an installation could not be taken
    // back: nothing is written then.
    char logTemp[kPathSize];
    char backupTemp[kPathSize];
    if (TakeJournalFile("log", logTemp) != 0) {
        SetVariable(controlVariables[kInstallError], "1");
        return -1;
    }
    LogWriter writer(OpenFileUtf8(logTemp, "wb"));
    if (!writer.IsOpen() || TakeJournalFile("bin", backupTemp) != 0) {
        SetVariable(controlVariables[kInstallError], "1");
        writer.Finish();
        DeleteFileUtf8(logTemp);
        return -1;
    }
    BackupFile backup;
    if (backup.openWrite(backupTemp) != 0) {
        backup.close();
        writer.Finish();
        DeleteFileUtf8(logTemp);
        DeleteFileUtf8(backupTemp);
        SetVariable(controlVariables[kInstallError], "1");
        return -1;
    }
    installStarted = 1;

    char backupPath[kPathSize] = {};
    if (GetInstallBackupFile(backupPath, sizeof backupPath) != 0)
        backupPath[0] = 0;
    int errors = WriteLogHeader(writer, backupPath) ? 0 : 1;
    if (ui != nullptr)
        ui->BeginLongWork();
    int64_t total = 0;
    for (int i = 0; i < fileItems.Count(); ++i)
        if (InstallFileItem(ui, i, writer, backup, &total) != 0)
            errors = 1;
    if (ApplySystemChangeLists(ui, writer) != 0)
        errors = 1;

    if (ui != nullptr) {
        ui->SetOverallProgress(100);
        ui->EndLongWork();
        ui->SetStatusText(errors ? "There were errors during the installation." : "The installation was successful.");
    }
    if (!writer.Finish())
        errors = 1;
    if (backup.close() != 0)
        errors = 1;
    if (!PlaceLogAndBackup(ui, logTemp, backupTemp, backupPath))
        errors = 1;

    if (errors && (ui == nullptr || ui->IgnoreErrors() == 0)) {
        LogLine(logConsole, "WARNING: An error ocurred during installation");
        SetVariable(controlVariables[kInstallError], "1");
        summary->Show(ui, "Encountered errors during installation:");
    }
    LogLine(logConsole, "Installed %lld bytes", static_cast<long long>(total));
    return errors ? -1 : 0;
}

int Installer::CheckDestinations(InstallerUI* ui)
{
    const std::string why = DestinationRefusal();
    if (why.empty())
        return 0;
    LogLine(logConsole, "%s", why.c_str());
    // The reason reaches a quiet run too.
    std::fprintf(stderr, "%s\n", why.c_str());
    summary->Add(why.c_str());
    if (ui != nullptr)
        ui->AddDetailLine(nullptr, nullptr, Cut(why, kDetailCapacity).c_str(), 0, 0);
    SetVariable(controlVariables[kInstallError], "1");
    return -1;
}

bool Installer::IsSelected(const FILENAMES& item)
{
    const FILESET* set = item.FileSet >= 0 && item.FileSet < fileSets.Count() ? &fileSets[item.FileSet] : nullptr;
    return item.Dest[0] != 0 && EvaluateCondition(item.Condition) == 1 &&
           (set == nullptr || EvaluateCondition(set->Condition) == 1);
}

std::string Installer::DestinationRefusal()
{
    for (int i = 0; i < fileItems.Count(); ++i) {
        const FILENAMES& item = fileItems[i];
        if (!IsSelected(item))
            continue;
        // The folder variable a destination starts with, by name; a
        // destination that is plainly no folder fails its own item.
        std::string name;
        const char* end = item.Dest[0] == '[' ? std::strchr(item.Dest, ']') : nullptr;
        if (end != nullptr)
            name.assign(item.Dest + 1, end);
        char value[kPathSize];
        if (end != nullptr && GetVariable(name.c_str(), value, sizeof value) != -1) {
            if (std::string why = end[1] != 0 ? FolderValueRefusal(name.c_str(), value) : ""; !why.empty())
                return why;
            if (std::string why = MachineFolderRefusal(name.c_str(), value); !why.empty())
                return why;
        }
        char folder[kPathSize];
        char target[kPathSize * 2];
        if (!ComposeTarget(item, folder, target, sizeof target) || !IsAbsoluteFolder(folder))
            continue;
        if (std::string why = PathRefusal(folder); !why.empty())
            return (name.empty() ? std::string(item.Dest) : name) + ": " + why;
    }
    return "";
}

// A folder the registry names belongs to the machine or another program (the
// host's): the installation adds to it, and never makes it.
std::string Installer::MachineFolderRefusal(const char* name, const char* value)
{
    if (!IsReadFromTheRegistry(name))
        return "";
    const std::string folder = HostPath(value);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return std::string(name) + ": " + folder +
               (errno == ENOENT ? " does not exist" : ": " + std::string(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return std::string(name) + ": " + folder + " is not a folder";
    return "";
}

bool Installer::WriteLogHeader(PConsole& log, const char* backupPath)
{
    char text[kPathSize];
    if (GetUninstallXmlFile(text, sizeof text) != 0)
        text[0] = 0;
    LogLine(&log, "%s", text);
    LogLine(&log, "%s", backupPath);
    WriteLogVariables(&log);
    return log.Flush();
}

void Installer::ReportFileFailure(InstallerUI* ui, int index, const std::string& detail)
{
    summary->Add(Cut(detail, kDetailCapacity).c_str());
    ReportFileDetail(ui, index, detail);
}

void Installer::ReportFileDetail(InstallerUI* ui, int index, const std::string& detail)
{
    const FILENAMES& item = fileItems[index];
    if (ui != nullptr)
        ui->AddDetailLine(item.Key, item.Name, Cut(detail, kDetailCapacity).c_str(), index, fileItems.Count());
}

int Installer::InstallFileItem(InstallerUI* ui, int index, PConsole& log, BackupFile& backup, int64_t* total)
{
    const FILENAMES& item = fileItems[index];
    if (!IsSelected(item))
        return 0;
    char folder[kPathSize];
    char target[kPathSize * 2];
    const bool expanded = ComposeTarget(item, folder, target, sizeof target);
    const std::string createFailure = "FAILED to Create " + HostPath(target);
    // A destination that did not expand to a real folder, or a path the
    // log cannot hold whole, would put files where no uninstall finds
    // them: nothing is written.
    if (!expanded || !IsInstallableFolder(folder) || std::strlen(target) + 12 > kLogLineLimit ||
        !MakeLoggedFolders(folder, log)) {
        ReportFileFailure(ui, index, createFailure);
        return 1;
    }
    if (ui != nullptr)
        ui->SetStatusText(HostPath(target).c_str());

    int64_t size = 0;
    unsigned char* raw = nullptr;
    unsigned char md5[16] = {};
    if (ReadPayloadFile(item.Key, &size, &raw, md5) != 0) {
        // Missing may be fine; damaged never is.
        if (item.OkIfMissing && FindRecord(item.Key) == nullptr)
            return 0;
        ReportFileFailure(ui, index, createFailure + ": " + PayloadFailure());
        return 1;
    }
    std::unique_ptr<unsigned char[]> data(raw);
    // A link or a FIFO in the target's place is not replaced, nor written
    // through; a folder there is no file to replace and fails the write.
    struct stat st;
    const bool present = ::lstat(HostPath(target).c_str(), &st) == 0;
    if (present && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        ReportFileFailure(ui, index, createFailure + ": not a regular file");
        return 1;
    }
    const bool exists = present && S_ISREG(st.st_mode);
    const bool different = !exists || !MatchesDigest(target, md5);
    std::unique_ptr<char[]> expandedText;
    const unsigned char* bytes = data.get();
    size_t length = static_cast<size_t>(size);
    ExpandFileText(item, &expandedText, &bytes, &length);
    // Whatever stood there, the user's own file too, is saved before it
    // may be written over, and the uninstall puts it back.
    const bool replaces = exists && different;
    if (replaces && !BackUpTarget(ui, backup, target, bytes, length))
        return 1;

    bool failed = false;
    int writeError = 0;
    // The sum of the bytes written: an uninstall keeps the file when it
    // changed since. The log and the backup are replaced by the run's own.
    if (!IsRunRecord(target))
        LogLine(&log, "%s%c%08x", "SUM", '\t', AddCheckSum(static_cast<uint32_t>(length), bytes, length));
    LogLine(&log, "%s%c%s%c%s", "FILE", '\t', item.BackupExisting || replaces ? "OVER" : "CREATE", '\t', target);
    if (!log.Flush())
        failed = true;
    if (ui != nullptr)
        ui->PumpEventsNow(0, 0, 0, 0);
    if (different && !failed) {
        // A running program cannot be written; it is ended first, and
        // the file is replaced, never deleted, so it is not lost when
        // the write fails.
        if (exists && IsBusyProgram(target))
            StopProgramsOf(ui, target, 2000);
        errno = 0;
        failed = !WriteReplacing(target, bytes, length);
        writeError = errno;
    }
    if (!failed)
        OnFileInstalled(target, &item);
    *total += static_cast<int64_t>(length);
    if (ui != nullptr)
        ui->SetOverallProgress(static_cast<int>(std::ceil(index * 100.0 / fileItems.Count())));
    const std::string detail = std::string(failed ? "FAILED to " : "") + (replaces ? "Overwrite " : "Create ") +
                               HostPath(target) + (failed && writeError != 0 ? std::string(": ") + std::strerror(writeError) : "");
    if (failed)
        ReportFileFailure(ui, index, detail);
    else
        ReportFileDetail(ui, index, detail);
    return failed ? 1 : 0;
}

bool Installer::IsRunRecord(const char* target)
{
    char log[kPathSize];
    char backup[kPathSize];
    const std::string normal = NormalPath(target);
    return (GetInstallLogFile(log, sizeof log) == 0 && NormalPath(log) == normal) ||
           (GetInstallBackupFile(backup, sizeof backup) == 0 && NormalPath(backup) == normal);
}

bool Installer::ComposeTarget(const FILENAMES& item, char* folder, char* target, size_t targetSize)
{
    const bool expanded = ExpandVariables(item.Dest, folder, kPathSize) == 0;
    std::string joined = std::string(folder) + "\\";
    StrCopyN(folder, joined.c_str(), kPathSize);
    CollapseSeparators(folder);
    std::snprintf(target, targetSize, "%s\\%s", folder, item.Name);
    CollapseSeparators(target);
    return expanded;
}

void Installer::ExpandFileText(const FILENAMES& item, std::unique_ptr<char[]>* text, const unsigned char** bytes,
                               size_t* length)
{
    // Expanded text for small files that ask for it.
    if (!item.ExpandVarsInFile || item.Size >= 8192)
        return;
    text->reset(new char[8192]);
    const std::string source(reinterpret_cast<const char*>(*bytes), *length);
    ExpandVariables(source.c_str(), text->get(), 8192);
    *bytes = reinterpret_cast<const unsigned char*>(text->get());
    *length = std::strlen(text->get());
}

bool Installer::MakeLoggedFolders(const char* folder, PConsole& log)
{
    // Nothing is made that the log does not record first: a run that ends
    // inside leaves folders the next one knows.
    const int missing = MissingPathDirectories(folder);
    if (missing > 0)
        LogLine(&log, "%s%c%d%c%s", "DIR", '\t', missing, '\t', folder);
    int made = 0;
    if (!log.Flush() || CreatePathDirectories(folder, &made) != 0) {
        if (made > 0)
            RemoveEmptyDirectories(folder, made);
        return false;
    }
    return true;
}

bool Installer::BackUpTarget(InstallerUI* ui, BackupFile& backup, const char* target, const unsigned char* bytes,
                             size_t length)
{
    // The sum of what is written, so the restore knows the file as the
    // installation left it.
    const uint32_t sum = AddCheckSum(static_cast<uint32_t>(length), bytes, length);
    if (ui != nullptr)
        ui->PumpEventsNow(0, 0, 0, 0);
    ErrorResult result = backup.addFile(target, kPathSize, sum, true);
    std::string detail;
    if (result.IsEmpty()) {
        detail = std::string("Back up ") + target;
    } else {
        char error[kPathSize];
        result.ToText(error, sizeof error);
        detail = Cut(std::string("FAILED to back up ") + target + ": " + error, kDetailCapacity);
        summary->Add(detail.c_str());
    }
    if (ui != nullptr)
        ui->AddDetailLine(nullptr, nullptr, detail.c_str(), 0, 0);
    return result.IsEmpty();
}

int Installer::ApplySystemChangeLists(InstallerUI* ui, PConsole& log)
{
    // The system changes follow the files they may name, each list whatever
    // the ones before it did.
    const struct {
        const char* status;
        int (Installer::*apply)(PConsole*, InstallerUI*);
    } lists[] = {{"Updating environment variables", &Installer::ApplyEnvironmentList},
                 {"Updating .ini files", &Installer::ApplyIniFilesList},
                 {"Modifying files", &Installer::ApplyModifyFilesList},
                 {"Creating shortcuts", &Installer::ApplyShortcutsList}};
    int errors = 0;
    for (const auto& list : lists) {
        if (ui != nullptr)
            ui->SetStatusText(list.status);
        if ((this->*list.apply)(&log, ui) != 0)
            errors = 1;
    }
    return errors;
}

bool Installer::PlaceLogAndBackup(InstallerUI* ui, const char* logTemp, const char* backupTemp,
                                  const char* backupPath)
{
    // The log and the backup go into the uninstall folder; until both are
    // there, the temporary copies stay, and a revert replays the log.
    char logPath[kPathSize];
    bool placed = GetInstallLogFile(logPath, sizeof logPath) == 0 && logPath[0] != 0;
    // A journal stays until the installation is whole: a copy goes.
    const bool journaled = std::strcmp(logTemp, journalLog) == 0;
    if (placed && !(journaled ? CopyFile(logTemp, logPath) == 1 : MoveIntoPlace(*this, logTemp, logPath)))
        placed = false;
    if (!placed) {
        ReportPlacementFailure(ui, std::string("FAILED to move the action log to ") + logPath);
        StrCopyN(pendingActionLog, logTemp, sizeof pendingActionLog);
    } else {
        pendingActionLog[0] = 0;
    }
    const bool backupPlaced = backupPath[0] != 0 && MoveIntoPlace(*this, backupTemp, backupPath);
    if (!backupPlaced) {
        ReportPlacementFailure(ui, std::string("FAILED to move the backup file to ") + backupPath);
        StrCopyN(pendingBackupFile, backupTemp, sizeof pendingBackupFile);
    } else {
        pendingBackupFile[0] = 0;
        DeleteFileUtf8(backupTemp);
    }
    if (placed && !journaled)
        DeleteFileUtf8(logTemp);
    return placed && backupPlaced;
}

void Installer::ReportPlacementFailure(InstallerUI* ui, const std::string& detail)
{
    summary->Add(Cut(detail, kDetailCapacity).c_str());
    if (ui != nullptr)
        ui->AddDetailLine(nullptr, nullptr, detail.c_str(), 0, 0);
}

bool Installer::StopProgramsOf(InstallerUI* ui, const char* path, int wait)
{
    if (path == nullptr || std::strstr(path, ".exe") == nullptr)
        return false;
    // Only a process running this very file is ended, never one of the
    // same name elsewhere.
    const std::string host = HostPath(path);
    std::vector<pid_t> running = win::FindProcesses(host);
    if (running.empty())
        return true;
    for (pid_t pid : running)
        win::EndProcess(pid);
    const int step = std::max(1, std::min(wait / 20, 50));
    for (int waited = 0; waited <= wait; waited += step) {
        if (win::FindProcesses(host).empty())
            return true;
        ::usleep(static_cast<useconds_t>(step) * 1000);
        if (ui != nullptr)
            ui->PumpEvents();
    }
    return win::FindProcesses(host).empty();
}

bool Installer::DeleteFileStoppingProgram(InstallerUI* ui, const char* path, int wait)
{
    if (path == nullptr || std::strstr(path, ".exe") == nullptr)
        return false;
    StopProgramsOf(ui, path, wait);
    return DeleteFileUtf8(path) == 0;
}

// The engine's work on the machine: the uninstall registration, the running
// programs, temporary files and installed programs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/StrCopyN.h"
#include "installer/engine/Wini.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/ShellWords.h"
#include "installer/engine/util/Utf8Files.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/Processes.h"
#include "platform/win/RegistryStore.h"
#include "platform/win/SystemRoot.h"
#include "platform/win/TempFile.h"

namespace {

// Ties an application to the machine it is installed on. GetUninstallCommand builds the command
// that RegisterApplication stores. An earlier installation can be removed in two ways:
// RunRegisteredUninstaller starts the command registered for it as a separate program, while
// UninstallApplication replays its action log inside this process through a second Wini.
// GetTempFileName supplies the files for the log copy and the backup, and the counter here carries
// on from one call to the next. The remaining methods end running programs and set the mode of
// installed ones.
unsigned temporaryCounter = 0;

// A program may be started on another's behalf only when no one but its
// owner, root or the running user, can have changed it.
bool IsTrustedProgram(const std::string& path)
{
    // stat follows symbolic links, so the file at the end of the link is judged. A missing file or
    // one that is not a regular file fails.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Mode 0755 passes and 0775 does not, because of its group write bit; the owner must be root
    // or the effective user as well.
    return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// Needs a command, a log path and a product name, none of them empty. Without one of them it
// returns false before writing to either buffer.
bool Wini::GetUninstallCommand(char* program, int programSize, char* arguments, int argumentsSize,
                               UninstallCommandForm form)
{
    char command[4096];
    char logPath[kPathSize];
    char product[512];
    if (GetUninstallCmd(command, sizeof command) != 0 || command[0] == 0 ||
        GetInstallLogFile(logPath, sizeof logPath) != 0 || logPath[0] == 0 ||
        GetProductName(product, sizeof product) != 0 || product[0] == 0)
        return false;
    const std::string programPath = HostPath(command), log = HostPath(logPath);
    const bool shell = form == UninstallCommandForm::Shell;
    // The shell form is ready to stand in a command line. The other form leaves the program bare
    // for a caller that does its own quoting.
    StrCopyN(program, (shell ? ShellQuoted(programPath) : programPath).c_str(), programSize);
    // Both forms keep a name with blanks in one argument: in the shortcut form, My App becomes
    // -uninstallApp="My App".
    const std::string args = shell ? "-uninstall=" + ShellQuoted(log) + " -uninstallApp=" + ShellQuoted(product)
                                   : "-uninstall=\"" + log + "\" -uninstallApp=\"" + product + "\"";
    StrCopyN(arguments, args.c_str(), argumentsSize);
    return true;
}

// Returns 1 only once the whole registration is stored. The product name becomes the last part of
// the key path, so one with a slash or backslash is refused: it would address another level of the
// store.
int Wini::RegisterApplication()
{
    char program[4096];
    char arguments[4096];
    char product[512];
    char version[512];
    char website[512];
    // Without a name, version or command there is nothing an uninstall
    // could be started from: that is a failure, not a silent success.
    if (!GetUninstallCommand(program, sizeof program, arguments, sizeof arguments, UninstallCommandForm::Shell) ||
        GetProductName(product, sizeof product) != 0 || GetVersionText(version, sizeof version) != 0 ||
        version[0] == 0 || std::strpbrk(product, "\\/") != nullptr)
        return 0;
    // The website is optional. Without one, HelpLink is left out of the key altogether rather than
    // stored empty.
    const bool hasWebsite = GetWebsite(website, sizeof website) == 0 && website[0] != 0;
    std::string uninstallString = std::string(program) + " " + arguments;
    if (uninstallString.size() > 4095)
        uninstallString.resize(4095);
    const std::pair<const char*, std::string> texts[] = {
        {"DisplayIcon", program}, {"DisplayName", product}, {"DisplayVersion", version},
        {"HelpLink", hasWebsite ? website : ""}, {"Publisher", "Quorvex Software Ltd"},
        {"UninstallString", uninstallString}};
    std::vector<win::RegistryValue> values;
    for (const auto& [name, text] : texts) {
        if (std::strcmp(name, "HelpLink") == 0 && !hasWebsite)
            continue;
        win::RegistryValue value;
        value.name = name;
        value.type = win::RegistryType::String;
        value.text = text;
        values.push_back(value);
    }
    // One change of the hive: half a registration would offer an uninstall
    // that cannot run, and a run ended inside it would leave one.
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    if (store.SetKeyValues(win::RegistryRoot::LocalMachine, std::string(win::uninstallKey) + "\\" + product, values) !=
        win::RegistryStatus::Ok) {
        LogLine(LogConsole(), "ERROR: Could not register %s: %s", product, store.LastError().c_str());
        Summary().Add(("Could not register " + std::string(product) + ": " + store.LastError()).c_str());
        return 0;
    }
    // Reached only when the registration is stored; the failures above return without ending the
    // journal.
    EndJournal();
    return 1;
}

int Wini::UnregisterApplication(const char* name)
{
    // The name is joined to the uninstall key, so an empty one would address that key itself, with
    // every registration in it, and a separator would address some other key.
    if (name == nullptr || name[0] == 0 || std::strpbrk(name, "\\/") != nullptr)
        return 0;
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    if (store.KeyExists(win::RegistryRoot::LocalMachine, win::uninstallKey) != win::RegistryStatus::Ok)
        return 0;
    // An installation whose registration failed has none to take back.
    const win::RegistryStatus status =
        store.DeleteKey(win::RegistryRoot::LocalMachine, std::string(win::uninstallKey) + "\\" + name);
    return status == win::RegistryStatus::Ok || status == win::RegistryStatus::NotFound ? 1 : 0;
}

// Returns 1 at the first process it manages to end and does not go on to further matches; 0 means
// that none was found or none could be ended.
int Wini::TerminateProcessByName(const char* programName, int isService)
{
    if (programName == nullptr || programName[0] == 0)
        return 0;
    for (pid_t pid : win::FindMachineProcesses(programName)) {
        if (isService) {
            // The path comes from the running process, not from programName. If the check refuses
            // it, only the stop request is skipped; the process is still ended below.
            const std::string program = win::ProcessExecutable(pid);
            if (!program.empty() && IsTrustedProgram(program))
                ShellRun(program.c_str(), "-stop", 0, nullptr);
            else
                LogLine(LogConsole(), "Not starting %s -stop: others may write it", program.c_str());
        }
        if (win::EndProcess(pid))
            return 1;
    }
    return 0;
}

int Wini::GetTempFileName(char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return -1;
    const win::SystemRoot root = win::SystemRoot::Current();
    std::string error;
    // The temporary folder has to exist before a file can be created in it.
    if (!root.EnsureFolders(&error))
        return -1;
    // Made at once and exclusively: a name left by an earlier run is
    // stepped over, never reused.
    const std::optional<std::string> name = win::CreateTempFile(root.TempFolder(), "gli", &temporaryCounter);
    // A name as long as size is refused too, since the terminator needs a byte: a buffer of 260
    // takes at most 259 characters.
    if (!name || static_cast<int>(name->size()) >= size)
        return -1;
    StrCopyN(buffer, name->c_str(), size);
    return 0;
}

// An empty string means that the folders could not be made, so a caller has to test for it before
// building a path on it.
std::string Wini::JournalFolder()
{
    const win::SystemRoot root = win::SystemRoot::Current();
    std::string error;
    return root.EnsureFolders(&error) ? root.TempFolder() : std::string();
}

void Wini::OnFileInstalled(const char* path, const FILENAMES* item)
{
    // 0755 lets everyone run the file but only its owner write it, which fits the mode that
    // IsTrustedProgram asks for. Items not marked as executable keep the mode they have.
    if (path != nullptr && item != nullptr && item->Executable)
        ::chmod(HostPath(path).c_str(), 0755);
}

// Returns what the replay returned. A step that fails before the replay throws instead, and the
// log copy is removed first if it was already made.
int Wini::UninstallApplication(InstallerUI* ui, const char* applicationName)
{
    // A second object holds the older installation's payload and description, so that this run's
    // own are not overwritten. It takes over the same flags and log console.
    Wini older(debugFlag, guiFlag, ignoreErrorsFlag);
    older.SetLogConsole(LogConsole());
    LogLine(LogConsole(), "Uninstalling");
    char logPath[kPathSize];
    if (GetActionLogPath(applicationName, logPath, sizeof logPath) != 1)
        throw std::runtime_error("ERROR: Obtaining actionlog filename");
    char copy[kPathSize];
    if (GetTempFileName(copy, sizeof copy) != 0)
        throw std::runtime_error("ERROR: Unable to obtain temporary file");
    int result = -1;
    try {
        if (CopyFile(logPath, copy) != 1)
            throw std::runtime_error("ERROR: Unable to copy temporal log file");
        if (older.OpenPayload(copy, 0, kUninstallFlag) != 0)
            throw std::runtime_error("ERROR: Unable to initialize uninstaller object");
        // From here on, errors of the older installation's removal land in this run's summary.
        older.SetErrorSummary(&Summary());
        older.LoadDescriptionFromActionLog(LogConsole());
        if (RunFlags() & kBackupFlag) {
            char backupPath[kPathSize];
            char folderList[kPathSize];
            if (GetTempFileName(backupPath, sizeof backupPath) != 0 || GetTempFileName(folderList, sizeof folderList) != 0)
                throw std::runtime_error("ERROR: Unable to obtain temporary file");
            // The backup has to come before ReplayUninstall, which takes away the files to be
            // saved. If it fails, the uninstall still goes on, and only the log tells of it.
            if (older.BackupPreviousFiles(ui, backupPath, folderList, copy)) {
                // On success the two temporary files are handed to this run and must not be
                // deleted here; on failure they are deleted at once.
                SetPreviousInstallationTemporaries(backupPath, folderList);
                TakeTemporaryCopies(older);
            } else {
                LogLine(LogConsole(), "ERROR: Failed to create uninstall backup of files");
                DeleteFileUtf8(backupPath);
                DeleteFileUtf8(folderList);
            }
        } else {
            LogLine(LogConsole(), "Skipping creation of uninstall backup file");
        }
        result = older.ReplayUninstall(ui, nullptr);
        older.ReleaseRunResources();
    } catch (const std::exception& error) {
        // The older object was opened on the copy, so it lets go of its resources before the copy
        // is deleted, here as on the normal path.
        older.ReleaseRunResources();
        DeleteFileUtf8(copy);
        throw std::runtime_error(error.what());
    }
    DeleteFileUtf8(copy);
    // Only a replay that returned 0 marks the older installation as removed.
    if (result == 0)
        SetOlderInstallationRemoved();
    return result;
}

// A null name stands for this run's own product. A return of 1 says that the uninstaller was
// started, not that it succeeded.
int Wini::RunRegisteredUninstaller(const char* name)
{
    char product[512];
    if (name == nullptr) {
        if (GetProductName(product, sizeof product) != 0)
            return 0;
        name = product;
    }
    char command[4096];
    if (!ReadUninstallString(name, command, sizeof command))
        return 0;
    // Undoes the shell quoting that RegisterApplication put into the command, so the log path and
    // the product name each arrive as one argument without a shell.
    std::vector<std::string> argv = SplitShellWords(command);
    if (argv.empty())
        return 0;
    if (guiFlag == 0)
        argv.push_back("-gui=0");
    // Both events must exist before the program starts, or it could signal its start while nobody
    // is listening.
    std::unique_ptr<win::NamedEventWaiter> started = win::NamedEventWaiter::Create("GlimraUninstallerStart");
    std::unique_ptr<win::NamedEventWaiter> ended = win::NamedEventWaiter::Create("GlimraUninstallerEnd");
    const std::optional<pid_t> pid = win::StartProgram(argv);
    if (!pid)
        return 0;
    // The end is awaited only after the start was signalled, so a program that never signals costs
    // only the first wait. A wait that runs out is not an error.
    if (started && started->Wait(60000) && ended)
        ended->Wait(300000);
    win::WaitProgram(*pid, 5000);
    return 1;
}

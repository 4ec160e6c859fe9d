#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/StrCopyN.h"
#include "installer/engine/Installer.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/PathRefusal.h"
#include "installer/engine/util/Utf8Files.h"

namespace {

// A journal's owner: the process by its number and its start (the number
// alone may be a later process's), and the engine within it.
struct JournalOwner {
    long pid = 0;
    unsigned long long start = 0;
    unsigned serial = 0;
};

std::string JournalName(const JournalOwner& owner, const char* extension)
{
    return "kvqrun" + std::to_string(owner.pid) + "-" + std::to_string(owner.start) + "-" +
           std::to_string(owner.serial) + "." + extension;
}

// The process's start in clock ticks since boot; 0 when there is none or
// it has ended (killed, not yet reaped).
unsigned long long StartOf(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string state;
    std::string field;
    // The state is the third field, the start the twenty-second.
    if (!(fields >> state) || state == "Z" || state == "X")
        return 0;
    for (int i = 4; i <= 22 && fields >> field; ++i) {
    }
    return std::strtoull(field.c_str(), nullptr, 10);
}

bool HasEnded(const JournalOwner& owner) { return StartOf(owner.pid) != owner.start; }

// The owners of the journal logs in the folder.
std::vector<JournalOwner> JournalOwners(const std::string& folder)
{
    std::vector<JournalOwner> owners;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        JournalOwner owner;
        if (std::sscanf(name.c_str(), "kvqrun%ld-%llu-%u", &owner.pid, &owner.start, &owner.serial) == 3 &&
            owner.pid > 0 && name == JournalName(owner, "log"))
            owners.push_back(owner);
    }
    return owners;
}

std::atomic<unsigned> engines{0};

}  // namespace

int Installer::TakeJournalFile(const char* extension, char* path)
{
    const std::string folder = JournalFolder();
    if (folder.empty())
        return GetTempFileName(path, kPathSize);
    if (journalSerial == 0)
        journalSerial = ++engines;
    const long pid = ::getpid();
    const std::string name = folder + "/" + JournalName({pid, StartOf(pid), journalSerial}, extension);
    if (name.size() >= static_cast<size_t>(kPathSize))
        return -1;
    StrCopyN(path, name.c_str(), kPathSize);
    char* kept = std::string(extension) == "log" ? journalLog : journalBackup;
    StrCopyN(kept, name.c_str(), kPathSize);
    return 0;
}

void Installer::EndJournal()
{
    for (char* path : {journalLog, journalBackup}) {
        if (path[0] != 0)
            DeleteFileUtf8(path);
        path[0] = 0;
    }
}

void Installer::RecoverDeadRuns(InstallerUI* ui)
{
    if (deadRunsRecovered)
        return;
    deadRunsRecovered = 1;
    const std::string folder = JournalFolder();
    if (folder.empty())
        return;
    for (const JournalOwner& owner : JournalOwners(folder))
        if (HasEnded(owner))
            ReplayDeadRun(ui, folder + "/" + JournalName(owner, "log"), folder + "/" + JournalName(owner, "bin"));
}

void Installer::ReplayDeadRun(InstallerUI* ui, const std::string& log, const std::string& backup)
{
    LogLine(logConsole, "Taking back the unfinished installation of %s", log.c_str());
    FILE* current = actionLog;
    actionLog = OpenFileUtf8(log.c_str(), "rb");
    if (actionLog != nullptr) {
        // Until it was put in place the backup is the journal's.
        const std::string backupPath = FileExists(backup.c_str()) ? backup : LoggedBackupPath();
        // The replay is no uninstall of this run: no actions, no verdict.
        char uninstallError[64] = "0";
        const char* errorName = controlVariables[kUninstallError];
        GetVariable(errorName, uninstallError, sizeof uninstallError);
        const int preUninstall = preUninstallDone;
        preUninstallDone = 1;
        if (ReplayUninstall(ui, backupPath.c_str()) != 0)
            LogLine(logConsole, "WARNING: The unfinished installation was not taken back whole");
        preUninstallDone = preUninstall;
        SetVariable(errorName, uninstallError);
        std::fclose(actionLog);
    }
    actionLog = current;
    // A registration that points at the log the replay took away offers an
    // uninstall that cannot run.
    char product[512];
    char registeredLog[kPathSize];
    char ownLog[kPathSize];
    if (GetProductName(product, sizeof product) == 0 && IsApplicationRegistered(product) == 1 &&
        GetActionLogPath(product, registeredLog, sizeof registeredLog) == 1 &&
        GetInstallLogFile(ownLog, sizeof ownLog) == 0 && NormalPath(registeredLog) == NormalPath(ownLog) &&
        !FileExists(registeredLog))
        UnregisterApplication(product);
    DeleteFileUtf8(log.c_str());
    DeleteFileUtf8(backup.c_str());
}

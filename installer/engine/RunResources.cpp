// What one run keeps besides the description: the installer folder, the
// answers file, the temporary files a run leaves behind, and file copies.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/StrCopyN.h"
#include "installer/engine/Installer.h"
#include "installer/engine/InstallerUI.h"
#include "installer/engine/util/FailureReason.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/ProcessFacts.h"
#include "installer/engine/util/RegularFile.h"
#include "installer/engine/util/Utf8Files.h"
#include "installer/engine/util/XmlFailure.h"

namespace {

// The loader's code for a file it could not open.
constexpr int kUnopenedAnswers = 1;

}  // namespace

// Null leaves the folder as it was, and the result is 1 in that case too. The empty text has a
// meaning of its own: GetInstallerDir then answers with the program's directory.
int Installer::SetInstallerDir(const char* text)
{
    if (text != nullptr)
        StrCopyN(installerDir, text, sizeof installerDir);
    return 1;
}

int Installer::GetInstallerDir(char* buffer, int size)
{
    // A buffer without room is left untouched, yet the result is still 1, so the result alone does
    // not prove that a folder was written.
    if (buffer == nullptr || size < 1)
        return 1;
    if (installerDir[0] == 0)
        return GetProgramDirectory(buffer, size);
    StrCopyN(buffer, installerDir, size);
    return 1;
}

// Empties the buffer and reports 0. LoadConfigurationFile takes the empty path to mean that there
// is no answers file, and stops after the description's own default values.
int Installer::GetConfigFilePath(char* buffer, int size)
{
    if (buffer != nullptr && size > 0)
        std::memset(buffer, 0, static_cast<size_t>(size));
    return 0;
}

// Returns 1 for a complete copy and 0 for a failure, with the reason left in errno. The
// destination is opened only once the source is open, so a missing source does not truncate an
// existing destination.
int Installer::CopyFile(const char* source, const char* destination)
{
    FILE* in = OpenFileUtf8(source, "rb");
    FILE* out = in != nullptr ? OpenFileUtf8(destination, "wb") : nullptr;
    if (in == nullptr || out == nullptr) {
        // Saved first, because fclose may overwrite the errno of the failed open.
        const int error = errno;
        if (in != nullptr)
            std::fclose(in);
        errno = error;
        return 0;
    }
    char chunk[1024];
    size_t n;
    bool failed = false;
    while (!failed && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        failed = std::fwrite(chunk, 1, n, out) != n;
    // fread returns 0 both at the end and on a read error; ferror tells a complete copy from a
    // broken one.
    failed = failed || std::ferror(in) != 0;
    // A copied program stays runnable: the copy gets the source's bits (by
    // name: a counted stream has no descriptor).
    struct stat status;
    // The mode has to be read while the source is still open, since its descriptor is gone after
    // fclose.
    const bool known = fstat(fileno(in), &status) == 0;
    int error = errno;
    std::fclose(in);
    // Closing writes out what is still buffered, so a full disk may show only here. fclose stands
    // to the left of the || so that it runs even after an earlier failure.
    failed = std::fclose(out) != 0 || failed;
    if (!failed && known && ::chmod(HostPath(destination).c_str(), status.st_mode & 07777) != 0) {
        failed = true;
        error = errno;
    }
    // Callers read the reason from errno, so a failure must not leave it 0; EIO fills in when no
    // call gave a reason.
    if (failed && errno == 0)
        errno = error != 0 ? error : EIO;
    return failed ? 0 : 1;
}

void Installer::AddTemporaryCopy(const char* path, const char* copy)
{
    TemporaryCopy* pair = temporaryCopies.AddNew();
    *pair = TemporaryCopy{InstallerUtils::CharString(path), InstallerUtils::CharString(copy)};
}

// A null path is stored as empty text, which ReleaseRunResources skips when it deletes these
// files.
void Installer::SetPreviousInstallationTemporaries(const char* backupPath, const char* folderList)
{
    StrCopyN(previousBackupPath, backupPath != nullptr ? backupPath : "", sizeof previousBackupPath);
    StrCopyN(previousFolderList, folderList != nullptr ? folderList : "", sizeof previousFolderList);
}

int Installer::ReleaseRunResources()
{
    EndJournal();
    ReleasePayload();
    if (previousBackupPath[0] != 0)
        DeleteFileUtf8(previousBackupPath);
    if (previousFolderList[0] != 0)
        DeleteFileUtf8(previousFolderList);
    for (int i = 0; i < temporaryCopies.Count(); ++i)
        if (const char* copy = temporaryCopies.At(i)->copy.CStr())
            DeleteFileUtf8(copy);
    // Emptying the list after the deletions keeps a second call from deleting the same paths
    // again.
    temporaryCopies.SetCount(0, true);
    return 0;
}

int Installer::LoadConfigurationFile(InstallerUI* ui)
{
    int result = ReadDefaultValues(description);
    // The answers file is looked at only when the init flag is off and the description's defaults
    // were read without error.
    if (GetInitFlag() || result != 0)
        return result;
    char path[kPathSize];
    const int known = GetConfigFilePath(path, sizeof path);
    if (path[0] == 0)
        return result;
    // Looked at before it is opened: a FIFO would block the load.
    const bool refused = IsOtherThanRegularFile(path);
    PXML answers;
    const int loaded = refused ? kUnopenedAnswers : answers.LoadFile(path);
    if (loaded == 0) {
        // A failure to load matters only when GetConfigFilePath reported a known file; with 0 the
        // load error is passed over and the result stays 0.
        result = ReadDefaultValues(answers, true);
    } else if (known != 0) {
        char message[2048];
        std::snprintf(message, sizeof message,
                      "Error loading configuration file \"%s\" (%i). Installation cannot continue.", path, loaded);
        if (ui != nullptr)
            ui->ShowMessage(message, 1);
        const std::string why = XmlFileFailure(path);
        SayFailureReason(std::string(path) + ": " + (why.empty() ? "cannot be loaded" : why));
        result = -1;
    }
    return result;
}

void Installer::TakeTemporaryCopies(Installer& from)
{
    for (int i = 0; i < from.temporaryCopies.Count(); ++i) {
        const TemporaryCopy* pair = from.temporaryCopies.At(i);
        AddTemporaryCopy(pair->path.CStr(), pair->copy.CStr());
    }
    // The entries go without their files being deleted, since this engine now holds the paths and
    // ReleaseRunResources deletes the copies here. Left in both lists, the copies could be deleted
    // while still needed.
    from.temporaryCopies.SetCount(0, true);
}

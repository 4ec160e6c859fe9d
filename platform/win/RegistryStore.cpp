/*
 * Stores each registry root as a hive file in one folder and offers key and value operations on
 * it. Reading operations load and parse the whole hive, then copy the answer out. Changing
 * operations go through Modify, which takes the root's lock, loads the hive, applies the change
 * and has Commit replace the file by rename. Paths pass through RegistryKeyPath first, so
 * separators and the 32-bit view are settled before a hive is searched. Nothing is cached between
 * calls, so each one sees what other processes have committed.
 */
#include "platform/win/RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/win/FailureInjector.h"
#include "platform/win/SystemRoot.h"

namespace win {

namespace {

// RegistryRootByName searches this list, so a root missing here cannot be found by name.
constexpr RegistryRoot allRoots[] = {RegistryRoot::ClassesRoot, RegistryRoot::CurrentUser, RegistryRoot::LocalMachine,
                                     RegistryRoot::Users};

// Holds an exclusive flock on the hive's lock file for its lifetime. The
// lock is on a file of its own, as the hive itself is replaced by rename.
class HiveLock {
public:
    // The file is created when absent, a symbolic link in its place is refused, and programs
    // started meanwhile do not inherit the descriptor through exec.
    explicit HiveLock(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644))
    {
        // Waits until another holder lets go; a signal that interrupts the wait only starts it
        // again.
        while (fd >= 0 && flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // Closing the descriptor releases the lock. The lock file stays, so that later users lock the
    // same file.
    ~HiveLock()
    {
        if (fd >= 0)
            close(fd);
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool Held() const { return fd >= 0; }

private:
    int fd;
};

// write may accept only part of the bytes, so the loop goes on from where it stopped. After a
// false return for a failed call, errno holds the reason that Commit reports.
bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // Sets errno as a real failed write would, so the caller's message is built the same way.
        if (FailureInjector::ShouldFail(InjectedFailure::Write)) {
            errno = EIO;
            return false;
        }
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The ninth character must be a separator or absent: "Software\Acme" matches, "SoftwareX" does
// not.
bool IsSoftwareKey(std::string_view path)
{
    return path.size() >= 8 && EqualsIgnoringAsciiCase(path.substr(0, 8), "SOFTWARE") &&
           (path.size() == 8 || path[8] == '\\');
}

}  // namespace

std::optional<RegistryRoot> RegistryRootByName(std::string_view name)
{
    for (RegistryRoot root : allRoots)
        if (EqualsIgnoringAsciiCase(name, RegistryRootName(root)))
            return root;
    return std::nullopt;
}

const char* RegistryRootName(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegistryRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::Users: return "HKEY_USERS";
    }
    return "HKEY_LOCAL_MACHINE";
}

// Turns '/' into '\' and drops trailing separators, then redirects the 32-bit view of the
// machine's software keys. With Wow32 under LocalMachine, "Software/Acme/" becomes "Software\Acme"
// and then "Software\WOW6432Node\Acme"; other roots and keys are the same in both views.
std::string RegistryKeyPath(RegistryRoot root, std::string_view path, RegistryView view)
{
    std::string key(path);
    for (char& c : key)
        if (c == '/')
            c = '\\';
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    // Tested after the separators are unified, as IsSoftwareKey looks only for '\'. Position 8 is
    // right behind "SOFTWARE".
    if (view == RegistryView::Wow32 && root == RegistryRoot::LocalMachine && IsSoftwareKey(key))
        key.insert(8, "\\WOW6432Node");
    return key;
}

RegistryStore::RegistryStore(std::string folder) : folder(std::move(folder)) {}

RegistryStore RegistryStore::OfCurrentRoot() { return RegistryStore(SystemRoot::Current().RegistryFolder()); }

std::string RegistryStore::HivePath(RegistryRoot root) const
{
    return folder + "/" + RegistryRootName(root) + ".hive";
}

// Records the reason and hands the status back, so that a caller can do both in one return
// statement.
RegistryStatus RegistryStore::Fail(RegistryStatus status, std::string why)
{
    lastError = std::move(why);
    return status;
}

// Fills *hive only on success. A missing file counts as an empty hive, so a root needs no setup
// before its first use.
RegistryStatus RegistryStore::Load(RegistryRoot root, RegistryHive* hive)
{
    std::string path = HivePath(root);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            *hive = RegistryHive();
            return RegistryStatus::Ok;
        }
        return Fail(RegistryStatus::IoError, path + ": " + std::strerror(errno));
    }
    std::string text;
    char chunk[65536];
    ssize_t n;
    // Goes on after an interrupted read and stops at the end of the file or a real error.
    while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(chunk, static_cast<size_t>(n));
    // Saved before close, which may change errno.
    int readError = n < 0 ? errno : 0;
    close(fd);
    if (readError != 0)
        return Fail(RegistryStatus::IoError, path + ": " + std::strerror(readError));
    std::string why;
    auto parsed = RegistryHive::Parse(text, &why);
    if (!parsed)
        return Fail(RegistryStatus::BrokenHive, "broken registry hive " + path + ", " + why);
    *hive = std::move(*parsed);
    return RegistryStatus::Ok;
}

// Writes the new content beside the hive and renames it into place, so a reader opens either the
// old file or the new one, never a half-written one. The temporary name is fixed, so the caller
// must hold the root's lock.
RegistryStatus RegistryStore::Commit(RegistryRoot root, const RegistryHive& hive)
{
    std::string path = HivePath(root);
    std::string temporary = path + ".new";
    if (FailureInjector::ShouldFail(InjectedFailure::HiveCommit))
        return Fail(RegistryStatus::IoError, path + ": commit failed (injected)");
    // The reason says why, as a user without rights to the folder must learn.
    int fd = FailureInjector::ShouldFail(InjectedFailure::Create)
                 ? (errno = EIO, -1)
                 : open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return Fail(RegistryStatus::IoError, temporary + ": cannot create: " + std::strerror(errno));
    // Flushed to disk before the rename, so that a crash does not leave the hive's name on content
    // that was never stored.
    bool written = WriteAll(fd, hive.Serialize()) && fsync(fd) == 0;
    // close stands first in the condition so that it runs even when writing failed; its own
    // failure counts as a failed write.
    written = close(fd) == 0 && written;
    bool renamed = written && (FailureInjector::ShouldFail(InjectedFailure::Rename)
                                   ? (errno = EIO, false)
                                   : rename(temporary.c_str(), path.c_str()) == 0);
    if (!renamed) {
        // Kept before unlink can overwrite it.
        const int error = errno;
        unlink(temporary.c_str());
        return Fail(RegistryStatus::IoError,
                    path + (written ? ": cannot replace: " : ": cannot write: ") + std::strerror(error));
    }
    return RegistryStatus::Ok;
}

// Runs change on a freshly loaded hive and commits only when it returns Ok; any other status
// leaves the file as it was.
template <class Change>
RegistryStatus RegistryStore::Modify(RegistryRoot root, Change change)
{
    // Taken before Load and held until Commit has returned. Otherwise two processes could load the
    // same content, and the later commit would drop the earlier one's change.
    HiveLock lock(HivePath(root) + ".lock");
    if (!lock.Held())
        return Fail(RegistryStatus::IoError, HivePath(root) + ".lock: " + std::strerror(errno));
    RegistryHive hive;
    if (RegistryStatus status = Load(root, &hive); status != RegistryStatus::Ok)
        return status;
    if (RegistryStatus status = change(hive); status != RegistryStatus::Ok)
        return status;
    return Commit(root, hive);
}

// Takes no lock, as the other reading operations do not: the rename in Commit means that an opened
// hive is a complete one.
RegistryStatus RegistryStore::KeyExists(RegistryRoot root, std::string_view path, RegistryView view)
{
    RegistryHive hive;
    if (RegistryStatus status = Load(root, &hive); status != RegistryStatus::Ok)
        return status;
    return hive.HasKey(RegistryKeyPath(root, path, view)) ? RegistryStatus::Ok : RegistryStatus::NotFound;
}

RegistryStatus RegistryStore::CreateKey(RegistryRoot root, std::string_view path, RegistryView view)
{
    std::string key = RegistryKeyPath(root, path, view);
    // Checked before Modify, so a bad path costs no lock or file access, and the result of
    // CreateKey on the hive need not be tested.
    if (!RegistryHive::IsValidKeyPath(key))
        return Fail(RegistryStatus::BadArgument, "not a key path: " + key);
    return Modify(root, [&](RegistryHive& hive) {
        hive.CreateKey(key);
        return RegistryStatus::Ok;
    });
}

RegistryStatus RegistryStore::DeleteKey(RegistryRoot root, std::string_view path, RegistryView view)
{
    std::string key = RegistryKeyPath(root, path, view);
    return Modify(root, [&](RegistryHive& hive) {
        // Both refusals return a status other than Ok, which keeps Modify from rewriting the hive.
        switch (hive.DeleteKey(key)) {
        case RegistryHive::DeleteResult::Deleted: return RegistryStatus::Ok;
        case RegistryHive::DeleteResult::HasSubkeys: return Fail(RegistryStatus::HasSubkeys, key + " has subkeys");
        case RegistryHive::DeleteResult::NotFound: break;
        }
        return Fail(RegistryStatus::NotFound, "no key " + key);
    });
}

RegistryStatus RegistryStore::SetValue(RegistryRoot root, std::string_view path, const RegistryValue& value,
                                       RegistryView view)
{
    std::string key = RegistryKeyPath(root, path, view);
    // The key must exist already; SetKeyValues is the operation that makes it along with its
    // values.
    return Modify(root, [&](RegistryHive& hive) {
        return hive.SetValue(key, value) ? RegistryStatus::Ok : Fail(RegistryStatus::NotFound, "no key " + key);
    });
}

RegistryStatus RegistryStore::SetKeyValues(RegistryRoot root, std::string_view path,
                                           const std::vector<RegistryValue>& values, RegistryView view)
{
    std::string key = RegistryKeyPath(root, path, view);
    if (!RegistryHive::IsValidKeyPath(key))
        return Fail(RegistryStatus::BadArgument, "not a key path: " + key);
    // The key and its values go into one commit, so other processes see them together or not at
    // all. An empty list just makes the key, and a name given twice ends with the later data.
    return Modify(root, [&](RegistryHive& hive) {
        hive.CreateKey(key);
        for (const RegistryValue& value : values)
            if (!hive.SetValue(key, value))
                return Fail(RegistryStatus::NotFound, "no key " + key);
        return RegistryStatus::Ok;
    });
}

RegistryStatus RegistryStore::GetValue(RegistryRoot root, std::string_view path, std::string_view name,
                                       RegistryValue* value, RegistryView view)
{
    RegistryHive hive;
    if (RegistryStatus status = Load(root, &hive); status != RegistryStatus::Ok)
        return status;
    // Points into the local hive, so the value is copied out before returning.
    const RegistryValue* found = hive.FindValue(RegistryKeyPath(root, path, view), name);
    if (found == nullptr)
        return RegistryStatus::NotFound;
    *value = *found;
    return RegistryStatus::Ok;
}

RegistryStatus RegistryStore::DeleteValue(RegistryRoot root, std::string_view path, std::string_view name,
                                          RegistryView view)
{
    std::string key = RegistryKeyPath(root, path, view);
    // A missing key and a missing value both give NotFound, without a new reason in lastError and
    // without a commit.
    return Modify(root, [&](RegistryHive& hive) {
        return hive.DeleteValue(key, name) ? RegistryStatus::Ok : RegistryStatus::NotFound;
    });
}

RegistryStatus RegistryStore::Subkeys(RegistryRoot root, std::string_view path, std::vector<std::string>* names,
                                      RegistryView view)
{
    RegistryHive hive;
    if (RegistryStatus status = Load(root, &hive); status != RegistryStatus::Ok)
        return status;
    std::string key = RegistryKeyPath(root, path, view);
    // An empty path means the root itself, which has no entry in the hive, so it is not looked up
    // and its top-level keys are listed.
    if (!key.empty() && !hive.HasKey(key))
        return RegistryStatus::NotFound;
    *names = hive.Subkeys(key);
    return RegistryStatus::Ok;
}

RegistryStatus RegistryStore::Values(RegistryRoot root, std::string_view path, std::vector<RegistryValue>* values,
                                     RegistryView view)
{
    RegistryHive hive;
    if (RegistryStatus status = Load(root, &hive); status != RegistryStatus::Ok)
        return status;
    // Null means that the key is absent; a key without values gives Ok and an empty list.
    const auto* found = hive.Values(RegistryKeyPath(root, path, view));
    if (found == nullptr)
        return RegistryStatus::NotFound;
    *values = *found;
    return RegistryStatus::Ok;
}

}  // namespace win

/*
 * Wraps the file-system calls so that each path first goes through HostPath. Calls that make
 * folders, open files for writing or rename ask the failure injector first and then fail as a real
 * call would. The folder helpers walk a path separator by separator using the simpler calls here,
 * and the whole-file reader opens its file through the same wrapper.
 */
#include "installer/engine/util/Utf8Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "foundation/FopenUtf8.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/InstallerError.h"
#include "platform/win/FailureInjector.h"

namespace {

constexpr size_t pathSize = 1560;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// "r+" counts too: it makes no file, but it can write to one.
bool CreatesFile(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }

}  // namespace

bool FileExists(const char* path)
{
    struct stat status {};
    return path != nullptr && lstat(HostPath(path).c_str(), &status) == 0;
}

bool CreateDirectoryUtf8(const char* path)
{
    if (path == nullptr)
        return false;
    if (win::FailureInjector::ShouldFail(win::InjectedFailure::MakeFolder)) {
        // Callers may report errno, so an injected failure sets it as well.
        errno = EIO;
        return false;
    }
    // EEXIST is success, so a folder that appears between a caller's check and this call does no
    // harm.
    return mkdir(HostPath(path).c_str(), 0755) == 0 || errno == EEXIST;
}

FILE* OpenFileUtf8(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr)
        return nullptr;
    if (CreatesFile(mode) && win::FailureInjector::ShouldFail(win::InjectedFailure::Create)) {
        errno = EIO;
        return nullptr;
    }
    FILE* stream = FopenUtf8(HostPath(path).c_str(), mode);
    // Streams that can write go through the injector's write counter; "rb" streams are returned as
    // they are.
    return CreatesFile(mode) ? win::FailureInjector::CountWrites(stream) : stream;
}

int RenameFileUtf8(const char* oldPath, const char* newPath)
{
    if (oldPath == nullptr || newPath == nullptr || win::FailureInjector::ShouldFail(win::InjectedFailure::Rename))
        return -1;
    // RENAME_NOREPLACE lets the kernel check and rename in one step, so a file created meanwhile
    // at the new path is not overwritten.
    return renameat2(AT_FDCWD, HostPath(oldPath).c_str(), AT_FDCWD, HostPath(newPath).c_str(), RENAME_NOREPLACE);
}

// Unlike unlink below, remove also takes an empty folder.
int RemoveFileUtf8(const char* path) { return path != nullptr ? std::remove(HostPath(path).c_str()) : -1; }

int DeleteFileUtf8(const char* path) { return path != nullptr ? unlink(HostPath(path).c_str()) : -1; }

int RemoveDirectoryUtf8(const char* path) { return path != nullptr ? rmdir(HostPath(path).c_str()) : -1; }

int MissingPathDirectories(const char* path)
{
    if (path == nullptr || std::strlen(path) >= pathSize)
        return 0;
    std::string copy(path);
    int missing = 0;
    // Starting at 3 passes over a drive prefix: for C:\a\b.txt the first separator tested is at
    // index 4, which gives "C:\a".
    for (size_t i = 3; i < copy.size(); ++i)
        if (IsSeparator(copy[i]) && !FileExists(copy.substr(0, i).c_str()))
            ++missing;
    return missing;
}

int CreatePathDirectories(const char* path, int* made)
{
    if (path == nullptr || std::strlen(path) >= pathSize)
        return -1;  // a cut path would make folders nobody asked for
    char copy[pathSize];
    std::strcpy(copy, path);
    const size_t length = std::strlen(copy);
    for (size_t i = 3; i < length; ++i) {
        if (!IsSeparator(copy[i]))
            continue;
        // Ends the text at this separator for the two calls below, which then see only the folders
        // up to here. The separator is put back afterwards, as a backslash whichever kind it was.
        copy[i] = 0;
        if (!FileExists(copy)) {
            if (!CreateDirectoryUtf8(copy))
                return -1;
            // Added to, not reset: the caller sets the start value, and after a failure the count
            // still tells how many folders were made.
            if (made != nullptr)
                ++*made;
        }
        copy[i] = '\\';
    }
    return 0;
}

int ReadWholeFile(const char* path, long* size, char** buffer)
{
    *buffer = nullptr;
    FILE* file = nullptr;
    // Frees the bytes when a later step throws; release() hands them to the caller only after a
    // full read.
    std::unique_ptr<char[]> bytes;
    try {
        if (path == nullptr || (file = OpenFileUtf8(path, "rb")) == nullptr)
            throw InstallerError("cannot open the file");
        struct stat status {};
        if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
            throw InstallerError("not a plain file");  // a folder opens, but has no bytes to read
        if (std::fseek(file, 0, SEEK_END) != 0)
            throw InstallerError("cannot seek to the end");
        long length = std::ftell(file);
        if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0)
            throw InstallerError("cannot take the size");
        // For an empty file this is still a non-null pointer, so the caller gets a buffer to
        // delete[] with a size of 0.
        bytes.reset(new char[length]);
        if (std::fread(bytes.get(), 1, static_cast<size_t>(length), file) != static_cast<size_t>(length))
            throw InstallerError("short read");
        std::fclose(file);
        *size = length;
        *buffer = bytes.release();
        return 0;
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return -1;
    } catch (const InstallerError&) {
        if (file != nullptr)
            std::fclose(file);
        return -1;
    }
}

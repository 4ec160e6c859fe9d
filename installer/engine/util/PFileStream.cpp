/*
 * Carries the stream interface over to POSIX descriptor calls. SetPath stores the path, access and
 * mode, and Open uses what is stored, so a closed file can be opened again with the same settings.
 * Reads and writes loop until the whole length is moved, an error comes or, for reads, the file
 * ends.
 */
#include "installer/engine/util/PFileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int AccessFlags(uint32_t access)
{
    const bool read = access & PFileStream::kGenericRead;
    const bool write = access & PFileStream::kGenericWrite;
    return read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
}

int CreationFlags(uint32_t mode)
{
    // The scan bit is masked off, so mode 6 still gives O_CREAT. The value 1 falls to the default
    // and opens only a file that exists.
    switch (mode & 3) {
    case PFileStream::kOpenOrCreate: return O_CREAT;
    case PFileStream::kCreateOrTruncate: return O_CREAT | O_TRUNC;
    default: return 0;
    }
}

}  // namespace

PFileStream::~PFileStream()
{
    if (fd >= 0)
        ::close(fd);
    delete[] path;
}

int PFileStream::Open()
{
    if (!path)
        return EINVAL;
    // The umask narrows 0666 for a new file, and O_CLOEXEC keeps the descriptor out of programs
    // started by exec.
    fd = ::open(path, AccessFlags(access) | CreationFlags(mode) | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    // This is only a hint to the kernel, so its result does not affect the open.
    if (mode & kSequentialScan)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    ++openCount;
    return 0;
}

int PFileStream::Close()
{
    if (fd < 0)
        return EBADF;
    const int r = ::close(fd);
    // Cleared even when close fails: Linux has released the number by then, and closing it again
    // could hit another file that got it.
    fd = -1;
    if (r != 0)
        return errno;
    --openCount;
    return 0;
}

int PFileStream::Flush() { return ::fsync(fd) == 0 ? 0 : -1; }

int PFileStream::Write(const void* bytes, int length, int* written)
{
    *written = 0;
    const char* p = static_cast<const char*>(bytes);
    while (*written < length) {
        // The system may take only part of the bytes, so each round continues after those already
        // written.
        const ssize_t n = ::write(fd, p + *written, length - *written);
        if (n < 0) {
            // A signal came before any byte was moved; the same call is simply made again.
            if (errno == EINTR)
                continue;
            return errno;
        }
        *written += static_cast<int>(n);
    }
    return 0;
}

int PFileStream::WriteText(const char* text)
{
    int written = 0;
    return Write(text, static_cast<int>(std::strlen(text)), &written);
}

int PFileStream::Read(void* buffer, int length, int* read)
{
    *read = 0;
    char* p = static_cast<char*>(buffer);
    while (*read < length) {
        const ssize_t n = ::read(fd, p + *read, length - *read);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // The end of the file is not an error: the result is 0 with a short count, so callers must
        // look at the count.
        if (n == 0)
            break;
        *read += static_cast<int>(n);
    }
    return 0;
}

int PFileStream::Lseek(int64_t offset, int whence) { return ::lseek(fd, offset, whence) < 0 ? errno : 0; }
int PFileStream::Seek(int64_t position) { return Lseek(position, SEEK_SET); }
int PFileStream::SeekRelative(int64_t distance) { return Lseek(distance, SEEK_CUR); }
// Distance 0 is the end of the file and -10 ten bytes before it.
int PFileStream::SeekFromEnd(int64_t distance) { return Lseek(distance, SEEK_END); }

int64_t PFileStream::GetSize()
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

int PFileStream::Truncate()
{
    // The file ends at the current position afterwards: at 100 in a file of 300 bytes, the last
    // 200 go.
    const int64_t at = Tell();
    if (at < 0)
        return errno;
    return ::ftruncate(fd, at) == 0 ? 0 : errno;
}

int64_t PFileStream::Tell() { return ::lseek(fd, 0, SEEK_CUR); }

int PFileStream::OpenPath(const char* newPath, uint32_t newAccess, uint32_t newShare, uint32_t newMode)
{
    SetPath(newPath, newAccess, newShare, newMode);
    return Open();
}

int64_t PFileStream::GetFileSizeOf(const char* file)
{
    struct stat st;
    return file && ::stat(file, &st) == 0 ? st.st_size : -1;
}

int PFileStream::SetPath(const char* newPath, uint32_t newAccess, uint32_t newShare, uint32_t newMode)
{
    // Copied before the old path is freed, because OpenForWrite passes in the stored path itself
    // when it is given none.
    char* copy = nullptr;
    if (newPath) {
        copy = new char[std::strlen(newPath) + 1];
        std::strcpy(copy, newPath);
    }
    delete[] path;
    path = copy;
    access = newAccess;
    share = newShare;
    mode = newMode;
    return 0;
}

int PFileStream::OpenForWrite(const char* newPath, uint32_t writeMode)
{
    const bool append = (writeMode & 3) == 1;
    SetPath(newPath ? newPath : path, kGenericRead | kGenericWrite, kShareRead,
            append ? kOpenOrCreate : kCreateOrTruncate);
    const int r = Open();
    if (r != 0 || !append)
        return r;
    // Appending rests on this one seek, not on O_APPEND, so a later Seek also moves where the next
    // write goes.
    return Lseek(0, SEEK_END);
}

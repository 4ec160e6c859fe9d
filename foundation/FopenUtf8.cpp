/*
 * Opens C streams by path: directly, through a layer that translates line ends, or only when the
 * path is a regular file. For a text mode the caller gets an outer stream made by fopencookie,
 * whose callbacks work on an inner binary stream and close it with the outer one. The regular-file
 * route opens a descriptor, checks it and then wraps it in a stream. Cleanup after a failure saves
 * errno first, so the caller sees the original cause.
 */
#include "foundation/FopenUtf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The state of a text stream: the binary stream underneath does the I/O and
// the buffering; the cookie only translates line ends.
struct TextStream {
    FILE* disk;
};

// Looks one character past each CR and pushes it back unless it is LF: "a\r\nb" reads as "a\nb",
// while "a\rb" stays as it is. An error gives -1 only when nothing was read, so characters already
// translated still reach the caller.
ssize_t ReadText(void* cookie, char* buffer, size_t size)
{
    FILE* disk = static_cast<TextStream*>(cookie)->disk;
    size_t n = 0;
    while (n < size) {
        int c = std::getc(disk);
        if (c == EOF)
            break;
        if (c == '\r') {
            int next = std::getc(disk);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, disk);
        }
        buffer[n++] = static_cast<char>(c);
    }
    return n == 0 && std::ferror(disk) ? -1 : static_cast<ssize_t>(n);
}

// Counts the caller's characters, not the bytes on disk: "a\nb" puts out four bytes and returns 3.
ssize_t WriteText(void* cookie, const char* buffer, size_t size)
{
    FILE* disk = static_cast<TextStream*>(cookie)->disk;
    for (size_t i = 0; i < size; ++i) {
        if (buffer[i] == '\n' && std::putc('\r', disk) == EOF)
            return i == 0 ? -1 : static_cast<ssize_t>(i);
        if (std::putc(buffer[i], disk) == EOF)
            return i == 0 ? -1 : static_cast<ssize_t>(i);
    }
    return static_cast<ssize_t>(size);
}

int SeekText(void* cookie, off64_t* offset, int whence)
{
    FILE* disk = static_cast<TextStream*>(cookie)->disk;
    if (fseeko(disk, *offset, whence) != 0)
        return -1;
    *offset = ftello(disk);
    return *offset < 0 ? -1 : 0;
}

int CloseText(void* cookie)
{
    auto* stream = static_cast<TextStream*>(cookie);
    // Flushes what WriteText left in the inner buffer, so a failure of that last write shows in
    // the result.
    int result = std::fclose(stream->disk);
    delete stream;
    return result;
}

FILE* OpenText(const char* path, const char* mode)
{
    std::string diskMode;
    // The translation needs untouched bytes, so the disk stream is opened as binary whatever the
    // mode says: "rt" gives "rb" for the disk and "r" for the cookie.
    for (const char* c = mode; *c != 0; ++c)
        if (*c != 't' && *c != 'b')
            diskMode += *c;
    std::string cookieMode = diskMode;
    diskMode += 'b';
    FILE* disk = std::fopen(path, diskMode.c_str());
    if (disk == nullptr)
        return nullptr;
    auto* stream = new TextStream{disk};
    FILE* text = fopencookie(stream, cookieMode.c_str(), {ReadText, WriteText, SeekText, CloseText});
    // CloseText will not run for a stream that was never made, so both parts are released here.
    if (text == nullptr) {
        int error = errno;
        std::fclose(disk);
        delete stream;
        errno = error;
    }
    return text;
}

}  // namespace

FILE* FopenUtf8(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    if (std::strchr(mode, 't') != nullptr)
        return OpenText(path, mode);
    return std::fopen(path, mode);
}

namespace {

bool Regular(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return false;
    if (S_ISREG(info.st_mode))
        return true;
    // fstat succeeded and left no error code, so the refusal sets its own.
    errno = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
    return false;
}

}  // namespace

FILE* FopenRegularUtf8(const char* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // Non-blocking for the open alone: a FIFO without a writer opens at once.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Checks the open descriptor, not the path, so the answer holds for the very file that will be
    // read.
    if (!Regular(fd) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds.
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool IsRegularFileUtf8(const char* path)
{
    // The test really opens the file, so a regular file that may not be read also gives false.
    FILE* file = FopenRegularUtf8(path);
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

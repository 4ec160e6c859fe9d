#include "foundation/FopenUtf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FILE* FopenUtf8(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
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
    if (!Regular(fd) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool IsRegularFileUtf8(const char* path)
{
    FILE* file = FopenRegularUtf8(path);
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

/*
 * Opens the file first and then judges the open descriptor, so the type and size checked belong to
 * the very file that is read, even if the path is replaced meanwhile. One flag, ok, carries a
 * failure past the read loop to the single close.
 */
#include "foundation/ReadRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

bool ReadRegularFile(const std::string& path, size_t maxBytes, const char* what, std::string& text,
                     std::string& error)
{
    // Non-blocking: opening a FIFO for reading must not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot open the " + what + ": " + std::strerror(errno);
        return false;
    }
    const std::string tooLarge = path + ": larger than " + std::to_string(maxBytes) + " bytes: not a " + what;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0;
    if (!ok) {
        error = path + ": cannot read the " + what + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = path + ": not a regular file";
        ok = false;
    } else if (uintmax_t(info.st_size) > maxBytes) {
        error = tooLarge;
        ok = false;
    }
    char chunk[4096];
    while (ok) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any data came; try again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = path + ": cannot read the " + what + ": " + std::strerror(errno);
            ok = false;
        } else if (text.size() + size_t(n) > maxBytes) {
            // Checked before appending, so text never grows past maxBytes here. What the caller
            // left in text counts too, as chunks are added to it.
            error = tooLarge;  // grew while it was read
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            text.append(chunk, size_t(n));
        }
    }
    close(fd);
    return ok;
}

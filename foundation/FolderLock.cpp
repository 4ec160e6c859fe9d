#include "foundation/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Whether this process holds the flock on the folder: an flock conflicts
// with every other open of the folder, this process's own too, and the
// front end and the plug-in it loads each carry their own copy of this
// code, so the kernel's table of locks is the one place both see.
bool HeldByThisProcess(const struct stat& folder)
{
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(folder.st_dev), minor(folder.st_dev),
                  static_cast<unsigned long long>(folder.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, owner, where;
        fields >> number >> kind;
        if (kind == "->")  // a waiter on the lock above
            fields >> kind;
        fields >> mode >> access >> owner >> where;
        if (kind == "FLOCK" && where == device && owner == std::to_string(getpid()))
            return true;
    }
    return false;
}

}  // namespace

FolderLock::FolderLock(const std::string& folder, const std::string& holder)
    : fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    struct stat status{};
    if (fd < 0) {
        reason = std::strerror(errno);
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK && fstat(fd, &status) == 0 && HeldByThisProcess(status))
            return;
        reason = error == EWOULDBLOCK ? holder + " is writing into it" : std::strerror(error);
    }
}

FolderLock::~FolderLock()
{
    if (fd >= 0)
        close(fd);
}

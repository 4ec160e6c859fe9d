#include "foundation/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace {

// The folders this process holds through this copy of the code (a program
// and each plug-in it loads carry one; between copies the flock refuses).
// An flock already conflicts between two opens of one process, but where
// the file system carries it as a record lock (NFS) the kernel grants a
// process's second lock: the registry refuses it there too.
class HeldFolders {
public:
    // False when the folder is held already.
    bool Add(dev_t device, ino_t inode)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return folders.emplace(device, inode).second;
    }
    void Remove(dev_t device, ino_t inode)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        folders.erase({device, inode});
    }

private:
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> folders;
};

HeldFolders& Held()
{
    static HeldFolders held;
    return held;
}

}  // namespace

FolderLock::FolderLock(const std::string& folder, const std::string& holder)
    : fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        reason = std::strerror(errno);
        return;
    }
    device = status.st_dev;
    inode = status.st_ino;
    if (!Held().Add(device, inode)) {
        reason = holder + " is writing into it";
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        held = true;
        return;
    }
    reason = errno == EWOULDBLOCK ? holder + " is writing into it" : std::strerror(errno);
    Held().Remove(device, inode);
}

FolderLock::~FolderLock()
{
    if (fd >= 0)
        close(fd);
    if (held)
        Held().Remove(device, inode);
}

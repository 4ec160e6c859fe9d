#include "foundation/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FolderLock::FolderLock(const std::string& folder, const std::string& holder)
    : fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (fd < 0)
        reason = std::strerror(errno);
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        reason = errno == EWOULDBLOCK ? holder + " is writing into it" : std::strerror(errno);
}

FolderLock::~FolderLock()
{
    if (fd >= 0)
        close(fd);
}

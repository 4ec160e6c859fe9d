/*
 * Uses stat, which follows links and opens nothing, to tell regular files from others; a null or
 * missing path gives a reason from RegularFileRefusal but false from IsOtherThanRegularFile.
 */
#include "installer/engine/util/RegularFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "installer/engine/util/HostPath.h"

std::string RegularFileRefusal(const char* path)
{
    struct stat status {};
    if (path == nullptr || ::stat(HostPath(path).c_str(), &status) != 0)
        return std::strerror(path == nullptr ? ENOENT : errno);
    return S_ISREG(status.st_mode) ? std::string() : "not a regular file";
}

bool IsOtherThanRegularFile(const char* path)
{
    struct stat status {};
    return path != nullptr && ::stat(HostPath(path).c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

/*
 * Multiplies the available blocks reported by statvfs by the fragment size, both widened to 64
 * bits first.
 */
#include "foundation/DiskSpace.h"

#include <sys/statvfs.h>

uint64_t FreeDiskBytes(const std::string& folder)
{
    struct statvfs fs {};
    if (statvfs(folder.c_str(), &fs) != 0)
        return UINT64_MAX;
    return uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
}

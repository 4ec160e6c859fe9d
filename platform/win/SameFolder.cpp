/*
 * Compares two paths by what stat finds behind them, through symbolic links; a path stat fails on
 * equals nothing, not even itself.
 */
#include "platform/win/SameFolder.h"

#include <sys/stat.h>

namespace win {

bool SameFolder(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace win

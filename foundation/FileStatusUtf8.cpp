/*
 * Tests for a directory with stat, which follows a link to its target.
 */
#include "foundation/FileStatusUtf8.h"

#include <sys/stat.h>

bool IsDirectoryUtf8(const char* path)
{
    struct stat status {};
    return path != nullptr && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

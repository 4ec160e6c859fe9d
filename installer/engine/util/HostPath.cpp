#include "installer/engine/util/HostPath.h"

#include <algorithm>

std::string HostPath(const char* enginePath)
{
    std::string path = enginePath != nullptr ? enginePath : "";
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

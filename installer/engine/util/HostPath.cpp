/*
 * Converts engine paths for the host file system and climbs from such a path to a folder that
 * exists.
 */
#include "installer/engine/util/HostPath.h"

#include <algorithm>
#include <filesystem>

std::string HostPath(const char* enginePath)
{
    std::string path = enginePath != nullptr ? enginePath : "";
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string NearestExistingFolder(const char* enginePath)
{
    std::filesystem::path folder = HostPath(enginePath);
    std::error_code failure;
    while (!folder.empty() && !std::filesystem::is_directory(folder, failure)) {
        // A root is its own parent, so without this test the climb would never end.
        if (folder == folder.parent_path())
            return "";
        folder = folder.parent_path();
    }
    return folder.string();
}

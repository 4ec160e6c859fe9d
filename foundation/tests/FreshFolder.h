#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace testsupport {

// A test's own folder, <temp>/<label>_<pid>, made empty: a folder of that
// name that a killed run of an earlier process with the same id left goes
// first, so that no test reads another's files (a log, frames) as its own.
inline std::filesystem::path FreshFolder(const std::string& label)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (label + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace testsupport

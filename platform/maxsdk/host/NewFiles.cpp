/*
 * Finds new files by listing a folder tree again and comparing it with the set of paths already
 * seen. The constructor takes the starting set, Look prints and records what has been added since,
 * and Summary counts the recorded files by folder.
 */
#include "platform/maxsdk/host/NewFiles.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

NewFiles::NewFiles(fs::path folder) : folder(std::move(folder))
{
    // Whatever exists now is not told later, so construct this before the run begins to write.
    for (const fs::path& file : Present())
        seen.insert(file);
}

// Regular files only, oldest first, so that frames are told in the order
// they were written.
std::vector<fs::path> NewFiles::Present() const
{
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code error;
    // The error code replaces exceptions: a missing folder yields an empty list, and a failure
    // midway ends the walk with the files found so far.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (!it->is_regular_file(kind) || it->path().extension() == ".tmp")
            continue;
        files.emplace_back(it->last_write_time(kind), it->path());
    }
    // Pairs compare by time first, so files with equal times come in path order.
    std::sort(files.begin(), files.end());
    std::vector<fs::path> paths;
    for (auto& [time, path] : files)
        paths.push_back(std::move(path));
    return paths;
}

void NewFiles::Look(std::FILE* out)
{
    for (const fs::path& file : Present()) {
        // Paths are compared, not contents, so a file written again under a known name is not told
        // twice.
        if (!seen.insert(file).second)
            continue;
        told.push_back(file);
        std::fprintf(out, "wrote %s\n", file.lexically_relative(folder).c_str());
        std::fflush(out);
    }
}

std::vector<std::string> NewFiles::Summary() const
{
    std::vector<std::pair<fs::path, int>> folders;
    for (const fs::path& file : told) {
        const fs::path parent = file.parent_path();
        auto at = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == parent; });
        if (at == folders.end())
            folders.emplace_back(parent, 1);
        else
            ++at->second;
    }
    std::vector<std::string> lines;
    for (const auto& [parent, count] : folders)
        lines.push_back(std::to_string(count) + (count == 1 ? " file in " : " files in ") + parent.string());
    return lines;
}

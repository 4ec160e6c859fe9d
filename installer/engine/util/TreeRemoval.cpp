/*
 * Deletes files by pattern, chains of empty folders, and whole trees. The pattern deletion
 * recurses into subfolders before it handles the folder itself, while the empty-folder removal
 * first collects the levels going up and only then deletes them. Both test each folder with lstat,
 * so that a link to a folder does not count as one.
 */
#include "installer/engine/util/TreeRemoval.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/FileList.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/Utf8Files.h"

namespace {

constexpr size_t pathSize = 1560;

bool IsRealDirectory(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The entry names of a folder other than "." and ".."; false when unreadable.
bool ListEntries(const std::string& folder, std::vector<std::string>* names)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->push_back(entry->d_name);
    closedir(dir);
    return true;
}

std::string WithoutTrailingSlashes(std::string path)
{
    // With a trailing slash lstat would follow a link to its target. The caller that climbs also
    // needs the last name free of slashes. A lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ParentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int DeleteMatchingFiles(const char* directory, const char* pattern, bool removeEmpty)
{
    if (directory == nullptr || pattern == nullptr)
        return -1;
    const std::string folder = WithoutTrailingSlashes(HostPath(directory));
    if (!IsRealDirectory(folder))
        return -1;
    int count = 0;
    std::vector<std::string> entries;
    ListEntries(folder, &entries);
    // Subfolders come first: one that is emptied and removed here no longer keeps its parent from
    // being empty below.
    for (const std::string& name : entries)
        if (IsRealDirectory(folder + "/" + name))
            count += DeleteMatchingFiles((folder + "/" + name).c_str(), pattern, removeEmpty);
    FileList matches;
    if (matches.Scan((folder + "/" + HostPath(pattern)).c_str()))
        for (int i = 0; i < matches.GetCount(); ++i, ++count)
            DeleteFileUtf8(matches.GetName(i));
    // Listed afresh, since the deletions above have changed the folder. One that cannot be listed
    // is kept.
    std::vector<std::string> left;
    if (removeEmpty && ListEntries(folder, &left) && left.empty())
        RemoveDirectoryUtf8(folder.c_str());
    return count;
}

int RemoveEmptyDirectories(const char* directory, int maxLevels)
{
    if (directory == nullptr || std::strlen(directory) >= pathSize)
        return 0;
    std::string path = WithoutTrailingSlashes(HostPath(directory));
    std::vector<std::string> levels;  // bottom first
    std::string allowedChild;
    while (!path.empty() && path != "/" && (maxLevels <= 0 || static_cast<int>(levels.size()) < maxLevels)) {
        std::vector<std::string> entries;
        if (!IsRealDirectory(path) || !ListEntries(path, &entries))
            break;
        // The first folder must be empty, each later one may hold just the level below it. If
        // /a/b/c is empty, b holds only c, and a holds b and a file, the levels are c and b.
        bool onlyTheChild = allowedChild.empty() ? entries.empty() : entries.size() == 1 && entries[0] == allowedChild;
        if (!onlyTheChild)
            break;
        levels.push_back(path);
        allowedChild = path.substr(path.rfind('/') + 1);
        // A relative path ends with an empty parent, which stops the loop.
        path = ParentOf(path);
    }
    int removed = 0;
    for (const std::string& level : levels) {
        // If one level stays, its parents are not empty either, so going on would be pointless.
        if (rmdir(level.c_str()) != 0)
            break;
        ++removed;
    }
    return removed;
}

bool DeleteDirectoryTree(const char* path)
{
    if (path == nullptr || *path == 0 || std::strlen(path) >= pathSize)
        return false;
    struct stat status {};
    // remove_all reports no error for a path that does not exist, so a missing one is turned down
    // here.
    if (lstat(HostPath(path).c_str(), &status) != 0)
        return false;
    std::error_code error;
    std::filesystem::remove_all(HostPath(path), error);  // removes links, never enters them
    return !error;
}

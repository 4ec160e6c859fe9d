/*
 * Reads one directory, keeps the entries whose names match a wildcard and stores a copy of each
 * with the pattern's directory part in front. Scan drops the old list first, gathers matches in a
 * local buffer and moves them into the object only after the loop has copied them all, so a failed
 * scan leaves the list empty. The strings come from malloc and the array from new[], and Free
 * releases each in the matching way.
 */
#include "foundation/FileList.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/iBuffer.h"

namespace {

// Windows-style wildcards: '*' and '?' only, so brackets in names are plain
// characters.
bool MatchesWildcard(const char* pattern, const char* name)
{
    // The last '*' seen and the place in name where matching after it was last tried. On a
    // mismatch that '*' takes one more character and matching resumes behind it. For "*ab" against
    // "aab", the first try fails at the second 'a'; the '*' then takes the first 'a' and "ab"
    // matches the rest.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != 0) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, and a '*' left over may stand for nothing.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

bool IsSkipped(const char* name) { return std::strcmp(name, ".") == 0 || std::strncmp(name, "..", 2) == 0; }

char* JoinName(const std::string& directory, const char* name)
{
    size_t nameLength = std::strlen(name);
    char* joined = static_cast<char*>(std::malloc(directory.size() + nameLength + 1));
    if (joined == nullptr)
        return nullptr;
    std::memcpy(joined, directory.data(), directory.size());
    std::memcpy(joined + directory.size(), name, nameLength + 1);
    return joined;
}

}  // namespace

bool FileList::Scan(const char* pattern)
{
    Free();
    if (pattern == nullptr)
        return false;
    const char* slash = std::strrchr(pattern, '/');
    // Keeps the trailing slash, so JoinName needs no separator and a pattern such as "/x*" scans
    // the root.
    std::string directory = slash != nullptr ? std::string(pattern, slash + 1) : std::string();
    const char* wildcard = slash != nullptr ? slash + 1 : pattern;
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr)
        return false;
    iBuffer<char*> found(100);
    bool complete = true;
    while (dirent* entry = readdir(dir)) {
        if (IsSkipped(entry->d_name) || !MatchesWildcard(wildcard, entry->d_name))
            continue;
        char* name = JoinName(directory, entry->d_name);
        if (name == nullptr) {
            complete = false;
            break;
        }
        found.Append(name);
    }
    closedir(dir);
    if (!complete || found.Count() == 0) {
        // These strings are not in names yet, so Free would not reach them.
        for (int i = 0; i < found.Count(); ++i)
            std::free(found[i]);
        return false;
    }
    names = new char*[found.Count()];
    // Copies only the pointers; the strings now belong to this list.
    std::memcpy(names, found.Data(), found.Count() * sizeof(char*));
    count = found.Count();
    return true;
}

const char* FileList::GetName(int i) const
{
    return names != nullptr && i >= 0 && i < count ? names[i] : nullptr;
}

void FileList::Free()
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    delete[] names;
    names = nullptr;
    count = 0;
}

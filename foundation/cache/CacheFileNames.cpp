/*
 * Builds, reads and splits the path strings of numbered cache files, and makes the folders they
 * need. SequenceFrameName puts the frame number behind an underscore, and ParseFrameNumber finds
 * it again through FindLastUnderscore. CreatePathFolders first normalises its path with
 * WithForwardSlashes, so it looks for one separator only. The functions share no state.
 */
#include "foundation/cache/CacheFileNames.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

std::string SequenceFrameName(const std::string& prefix, int32_t frame, const char* extension)
{
    return prefix + "_" + std::to_string(frame) + "." + extension;
}

std::string WithForwardSlashes(const char* path)
{
    std::string result = path != nullptr ? path : "";
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

const char* FindLastUnderscore(const char* s)
{
    return s != nullptr ? std::strrchr(s, '_') : nullptr;
}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

int32_t ParseFrameNumber(const char* name)
{
    const char* p = FindLastUnderscore(name);
    if (p == nullptr)
        return kNoFrameNumber;
    ++p;
    while (IsBlank(*p))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (!IsDigit(*p))
        return kNoFrameNumber;
    // The check after each digit keeps value at 2147483648 or less, so the next multiplication
    // cannot overflow. That one step past INT32_MAX is let through for -2147483648; without a
    // minus sign the range test below rejects it.
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t(INT32_MAX) + 1)
            return kNoFrameNumber;
    }
    value = negative ? -value : value;
    return value >= INT32_MIN && value <= INT32_MAX ? int32_t(value) : kNoFrameNumber;
}

void SplitPath(const std::string& path, std::string* folder, std::string* name)
{
    size_t separator = path.find_last_of("/\\");
    size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    if (folder != nullptr)
        *folder = path.substr(0, nameStart);
    if (name != nullptr)
        *name = path.substr(nameStart);
}

void CreatePathFolders(const char* path)
{
    std::string folders = WithForwardSlashes(path);
    // For "a/b/fire" this makes "a/", then "a/b/"; parents must come first because mkdir creates
    // one level.
    for (size_t i = folders.find('/'); i != std::string::npos; i = folders.find('/', i + 1)) {
        std::string folder = folders.substr(0, i + 1);
        if (mkdir(folder.c_str(), 0777) != 0 && errno == ENAMETOOLONG)
            return;
    }
}

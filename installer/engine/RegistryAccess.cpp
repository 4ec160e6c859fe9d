/*
 * Reads string values from the registry store, either at one fixed key or at the first match of a
 * key path with wildcards. Paths are brought to backslashes, opened as keys and then queried, and
 * store results become integer codes with 0 for success. For a wildcard search, a list of paths is
 * expanded level by level until none has a wildcard left to replace, and the resulting keys are
 * tried in list order.
 */
#include "installer/engine/RegistryAccess.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/StrCopyN.h"

namespace {

// Changes the caller's buffer in place; the length stays the same.
void ForwardToBackslash(char* path)
{
    for (char* p = path; *p != 0; ++p)
        if (*p == '/')
            *p = '\\';
}

int StatusCode(win::RegistryStatus status)
{
    switch (status) {
    case win::RegistryStatus::Ok: return 0;
    case win::RegistryStatus::NotFound: return kRegistryNotFound;
    case win::RegistryStatus::BadArgument: return 87;  // invalid parameter
    default: return 1009;  // the registry's data is broken or unreadable
    }
}

// The key path without the separators it ends in, as the store names keys.
std::string KeyName(const std::string& path)
{
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '\\')
        --end;
    return path.substr(0, end);
}

// Writes to out only on success. A value that is not a string type gives kRegistryInvalidData.
int QueryString(win::RegistryStore& store, win::RegistryRoot root, const std::string& key, const char* valueName,
                char* out, int size, win::RegistryView view)
{
    win::RegistryValue value;
    const win::RegistryStatus status = store.GetValue(root, KeyName(key), valueName, &value, view);
    if (status != win::RegistryStatus::Ok)
        return StatusCode(status);
    if (value.type != win::RegistryType::String && value.type != win::RegistryType::ExpandString)
        return kRegistryInvalidData;
    // The text is cut at an embedded terminator, as a string value's reader sees it.
    const std::string text(value.text.c_str());
    // The terminator needs a place too: a text of 4 characters fits into a size of 5 but not of 4.
    if (static_cast<int>(text.size()) >= size)
        return kRegistryMoreData;
    StrCopyN(out, text.c_str(), size);
    return 0;
}

bool KeyOpens(win::RegistryStore& store, win::RegistryRoot root, const std::string& key)
{
    return store.KeyExists(root, KeyName(key)) == win::RegistryStatus::Ok;
}

RegistryPathEntry Entry(const std::string& path, size_t searchPosition)
{
    RegistryPathEntry entry{};
    StrCopyN(entry.path, path.c_str(), sizeof entry.path);
    // Positions from 256 up are stored as 256, which HasWildcard takes as nothing left to search.
    entry.searchPosition = static_cast<uint16_t>(searchPosition < 256 ? searchPosition : 256);
    return entry;
}

// Looks only from searchPosition on. The length check matters because Entry may have cut the path
// shorter than that position, and the search would then start behind the terminator.
bool HasWildcard(const RegistryPathEntry& entry, char wildcard)
{
    return entry.searchPosition < 256 && entry.searchPosition <= std::strlen(entry.path) &&
           std::strchr(entry.path + entry.searchPosition, wildcard) != nullptr;
}

}  // namespace

// Returns -1 for bad arguments or an unknown root name, and rewrites the slashes in keyPath. Once
// the arguments are accepted out is emptied, so it holds an empty string after a later failure.
int ReadRegistryString(const char* rootName, char* keyPath, const char* valueName, char* out, int size, int wow32)
{
    if (rootName == nullptr || keyPath == nullptr || valueName == nullptr || out == nullptr || size <= 0)
        return -1;
    const std::optional<win::RegistryRoot> root = win::RegistryRootByName(rootName);
    if (!root)
        return -1;
    ForwardToBackslash(keyPath);
    out[0] = 0;
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    if (!KeyOpens(store, *root, keyPath))
        return kRegistryNotFound;
    return QueryString(store, *root, keyPath, valueName, out, size,
                       wow32 ? win::RegistryView::Wow32 : win::RegistryView::Default);
}

// Each pass replaces one wildcard per visited path with every matching subkey name. Software\*
// with subkeys A, B and C appends three paths, then the last takes the first place, leaving C, A,
// B; so the order is not the store's. A key that does not open or has no subkeys drops out.
void ExpandRegistryWildcards(win::RegistryStore& store, win::RegistryRoot root, RegistryPathList& list, char wildcard)
{
    for (bool again = true; again;) {
        // Fixed before the pass, so paths appended during it wait for the next one.
        const int visited = list.Count();
        for (int position = 0; position < visited && position < list.Count(); ++position) {
            // A copy, because the list is appended to and the slot overwritten while the entry is
            // still in use.
            const RegistryPathEntry entry = *list.At(position);
            if (HasWildcard(entry, wildcard)) {
                const std::string path = entry.path;
                const size_t star = path.find(wildcard, entry.searchPosition);
                const std::string before = path.substr(0, star);
                const std::string after = path.substr(star + 1);
                std::vector<std::string> names;
                if (KeyOpens(store, root, before) &&
                    store.Subkeys(root, KeyName(before), &names) == win::RegistryStatus::Ok)
                    for (const std::string& name : names)
                        if (name.size() <= 255)
                            list.Append(Entry(before + name + after, before.size() + name.size()));
            } else {
                list.Append(Entry(entry.path, std::strlen(entry.path)));
            }
            // The last entry takes the visited one's place.
            *list.At(position) = *list.At(list.Count() - 1);
            list.SetCount(list.Count() - 1, false);
        }
        again = false;
        for (int i = 0; i < list.Count(); ++i)
            again = again || HasWildcard(*list.At(i), wildcard);
    }
}

// Tries preferredKey first, then each path the wildcards lead to, and stops at the first string
// read. If none is found, out is empty and the result is the last failure, or -1 when no key could
// be tried.
int FindRegistryString(const char* rootName, char* keyPath, const char* valueName, char* out, int size,
                       const char* preferredKey, char wildcard)
{
    if (rootName == nullptr || keyPath == nullptr || valueName == nullptr || out == nullptr || size <= 0)
        return -1;
    int result = -1;
    if (preferredKey != nullptr) {
        // Copied because ReadRegistryString rewrites the slashes in the path it is given.
        std::string preferred = preferredKey;
        result = ReadRegistryString(rootName, preferred.data(), valueName, out, size, 0);
        if (result == 0)
            return 0;
    }
    ForwardToBackslash(keyPath);
    const std::optional<win::RegistryRoot> root = win::RegistryRootByName(rootName);
    if (!root)
        return -1;
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    RegistryPathList list(100);
    list.Append(Entry(keyPath, 0));
    ExpandRegistryWildcards(store, *root, list, wildcard);
    for (int i = 0; i < list.Count(); ++i) {
        const std::string candidate = list.At(i)->path;
        if (!KeyOpens(store, *root, candidate))
            continue;
        result = QueryString(store, *root, candidate, valueName, out, size, win::RegistryView::Default);
        if (result == 0)
            return 0;
    }
    out[0] = 0;
    return result;
}

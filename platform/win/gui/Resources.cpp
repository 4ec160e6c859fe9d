/*
 * Keeps resource bytes in one process-wide table keyed by module, type and id. RegisterResource
 * fills it, and FindResourceA hands out an entry's address as the handle, which SizeofResource and
 * LoadResource read directly, without taking the mutex. Map nodes do not move, so registering
 * other resources leaves a handle valid.
 */
#include "platform/win/gui/Resources.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

struct ResourceEntry {
    std::vector<uint8_t> bytes;
};

namespace {

using Key = std::tuple<HINSTANCE, std::string, int>;

std::mutex& TableMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Entries are never removed, so a handle stays valid for the process.
std::map<Key, ResourceEntry>& Table()
{
    static std::map<Key, ResourceEntry> table;
    return table;
}

bool IsIntResource(const char* name)
{
    // MAKEINTRESOURCEA yields at most 16 bits: id 101 shifts to 0, while a string at 0x401000
    // shifts to 0x40.
    return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}

}  // namespace

void RegisterResource(HINSTANCE module, const char* type, int id, const void* bytes, size_t size)
{
    const auto* first = static_cast<const uint8_t*>(bytes);
    std::lock_guard<std::mutex> lock(TableMutex());
    Table()[Key(module, type, id)].bytes.assign(first, first + size);
}

HRSRC FindResourceA(HINSTANCE module, const char* name, const char* type)
{
    if (type == nullptr || !IsIntResource(name))
        return nullptr;  // only numeric ids are registered
    std::lock_guard<std::mutex> lock(TableMutex());
    const auto found = Table().find(Key(module, type, int(reinterpret_cast<uintptr_t>(name))));
    return found == Table().end() ? nullptr : &found->second;
}

DWORD SizeofResource(HINSTANCE, HRSRC resource)
{
    return resource == nullptr ? 0 : DWORD(resource->bytes.size());
}

HGLOBAL LoadResource(HINSTANCE, HRSRC resource)
{
    return resource == nullptr ? nullptr : resource->bytes.data();
}

const void* LockResource(HGLOBAL loaded)
{
    return loaded;
}

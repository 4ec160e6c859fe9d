/*
 * Reads and writes the controls' settings through RegistryStore. The DWORD pair works only under
 * HKEY_LOCAL_MACHINE, while RegReadString first splits a root name off the path and then copies
 * the value, cut to fit, into the caller's buffer. Each call obtains the store anew, so no state
 * is kept between calls.
 */
#include "ui/framework/RegistryHelpers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/RegistryStore.h"

namespace WindowFramework {

namespace {

using win::RegistryRoot;
using win::RegistryStatus;
using win::RegistryStore;
using win::RegistryType;
using win::RegistryValue;

constexpr size_t kMaxValueBytes = 256;
// Longer than any name in the table, the longest having 24 characters, so the length test rejects
// no predefined root.
constexpr size_t kMaxRootName = 31;

struct KeyPath {
    std::optional<RegistryRoot> root;  // none: a predefined key the store does not keep
    std::string subkey;
};

// The nine predefined names, matched exactly; the store keeps four of them.
std::optional<std::optional<RegistryRoot>> PredefinedRoot(std::string_view name)
{
    struct Entry {
        std::string_view name;
        std::optional<RegistryRoot> root;
    };
    static constexpr Entry kRoots[] = {
        {"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot}, {"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
        {"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine}, {"HKEY_USERS", RegistryRoot::Users},
        {"HKEY_PERFORMANCE_DATA", std::nullopt}, {"HKEY_PERFORMANCE_TEXT", std::nullopt},
        {"HKEY_PERFORMANCE_NLSTEXT", std::nullopt}, {"HKEY_CURRENT_CONFIG", std::nullopt},
        {"HKEY_DYN_DATA", std::nullopt},
    };
    if (name.size() > kMaxRootName)
        return std::nullopt;
    // The result has two levels: an empty outer optional means an unknown name, and a filled outer
    // one with an empty inner means a known root the store does not keep. SplitPath treats the two
    // differently.
    for (const Entry& entry : kRoots)
        if (entry.name == name)
            return entry.root;
    return std::nullopt;
}

KeyPath SplitPath(std::string_view path)
{
    // Only the first backslash splits: "HKEY_USERS\a\b" gives Users and "a\b". Without one the
    // whole text is a subkey, even if it spells a root name.
    size_t slash = path.find('\\');
    if (slash == std::string_view::npos)
        return {RegistryRoot::LocalMachine, std::string(path)};
    // An unknown first part still names no subkey: it stands for HKLM.
    std::optional<std::optional<RegistryRoot>> root = PredefinedRoot(path.substr(0, slash));
    return {root ? *root : RegistryRoot::LocalMachine, std::string(path.substr(slash + 1))};
}

// The value's bytes as a query hands them out: text without a terminator,
// a DWORD as its four little-endian bytes.
std::string ValueBytes(const RegistryValue& value)
{
    if (value.type != RegistryType::Dword)
        return value.text;
    // 0x01020304 becomes the bytes 04 03 02 01, whatever the machine's own byte order.
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value.number >> (8 * i)) & 0xFF);
    return bytes;
}

void CopyTerminated(std::string_view text, char* buffer, size_t size)
{
    // The size must be at least 1, or size - 1 would wrap to a huge number; RegReadString returns
    // early on 0. A 16-byte buffer takes at most 15 bytes and the terminator.
    size_t n = std::min({text.size(), kMaxValueBytes, size - 1});
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

DWORD RegReadDword(const char* subkey, const char* valueName, DWORD defaultValue)
{
    RegistryStore store = RegistryStore::OfCurrentRoot();
    RegistryValue value;
    // A value of another type counts as missing, so text is never converted to a number.
    if (store.GetValue(RegistryRoot::LocalMachine, subkey, valueName, &value) != RegistryStatus::Ok ||
        value.type != RegistryType::Dword)
        return defaultValue;
    return value.number;
}

void RegWriteDword(const char* subkey, const char* valueName, DWORD number)
{
    RegistryStore store = RegistryStore::OfCurrentRoot();
    // The key has to exist before a value can be stored in it.
    if (store.CreateKey(RegistryRoot::LocalMachine, subkey) != RegistryStatus::Ok)
        return;
    RegistryValue value;
    value.name = valueName;
    value.type = RegistryType::Dword;
    value.number = number;
    store.SetValue(RegistryRoot::LocalMachine, subkey, value);
}

void RegReadString(const char* path, const char* valueName, char* buffer, size_t size, const char* defaultValue)
{
    if (!buffer || size == 0)
        return;
    KeyPath key = SplitPath(path);
    RegistryStore store = RegistryStore::OfCurrentRoot();
    // The root test comes first because the key lookup dereferences it.
    if (!key.root || store.KeyExists(*key.root, key.subkey) != RegistryStatus::Ok) {
        CopyTerminated(defaultValue ? defaultValue : "", buffer, size);
        return;
    }
    RegistryValue value;
    // A DWORD arrives as raw bytes, not digits: 1 is copied as 01 00 00 00 and then terminated.
    if (store.GetValue(*key.root, key.subkey, valueName, &value) == RegistryStatus::Ok)
        CopyTerminated(ValueBytes(value), buffer, size);
}

}  // namespace WindowFramework

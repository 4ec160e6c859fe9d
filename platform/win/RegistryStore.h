#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/RegistryHive.h"

namespace win {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users };
// "HKEY_CLASSES_ROOT", ... in any ASCII case; nothing for another name.
std::optional<RegistryRoot> RegistryRootByName(std::string_view name);
const char* RegistryRootName(RegistryRoot root);

// The 32-bit view maps HKLM's SOFTWARE\... to SOFTWARE\WOW6432Node\...
enum class RegistryView { Default, Wow32 };

enum class RegistryStatus { Ok, NotFound, HasSubkeys, BadArgument, BrokenHive, IoError };

// The registry of one machine: a hive file per root in a folder
// (HKEY_LOCAL_MACHINE.hive, ...). Every change reads the hive, changes it and
// commits it under an exclusive flock, through a temporary file renamed over
// the hive, so that concurrent writers of several processes all land and a
// reader always sees a whole hive. A missing hive is an empty one.
class RegistryStore {
public:
    explicit RegistryStore(std::string folder);
    // The store of SystemRoot::Current().
    static RegistryStore OfCurrentRoot();

    RegistryStatus KeyExists(RegistryRoot root, std::string_view path, RegistryView view = RegistryView::Default);
    // Makes the key and its missing parents.
    RegistryStatus CreateKey(RegistryRoot root, std::string_view path, RegistryView view = RegistryView::Default);
    // Removes a key without subkeys (HasSubkeys otherwise).
    RegistryStatus DeleteKey(RegistryRoot root, std::string_view path, RegistryView view = RegistryView::Default);

    // Sets a value of an existing key.
    RegistryStatus SetValue(RegistryRoot root, std::string_view path, const RegistryValue& value,
                            RegistryView view = RegistryView::Default);
    // Makes the key and sets the values in one change of the hive: all of
    // them are there, or none is.
    RegistryStatus SetKeyValues(RegistryRoot root, std::string_view path, const std::vector<RegistryValue>& values,
                                RegistryView view = RegistryView::Default);
    RegistryStatus GetValue(RegistryRoot root, std::string_view path, std::string_view name, RegistryValue* value,
                            RegistryView view = RegistryView::Default);
    RegistryStatus DeleteValue(RegistryRoot root, std::string_view path, std::string_view name,
                               RegistryView view = RegistryView::Default);

    // Direct subkeys in hive order (sorted, ASCII case-insensitively).
    RegistryStatus Subkeys(RegistryRoot root, std::string_view path, std::vector<std::string>* names,
                           RegistryView view = RegistryView::Default);
    RegistryStatus Values(RegistryRoot root, std::string_view path, std::vector<RegistryValue>* values,
                          RegistryView view = RegistryView::Default);

    // Why the last call failed, for a log line.
    const std::string& LastError() const { return lastError; }
    std::string HivePath(RegistryRoot root) const;

private:
    template <class Change>
    RegistryStatus Modify(RegistryRoot root, Change change);
    RegistryStatus Load(RegistryRoot root, RegistryHive* hive);
    RegistryStatus Commit(RegistryRoot root, const RegistryHive& hive);
    RegistryStatus Fail(RegistryStatus status, std::string why);

    std::string folder;
    std::string lastError;
};

// Key paths may use '/' or '\'; the 32-bit view is applied here.
std::string RegistryKeyPath(RegistryRoot root, std::string_view path, RegistryView view);

}  // namespace win

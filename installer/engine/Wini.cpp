/*
 * Answers questions about the machine: whether an application is registered for uninstalling,
 * whether a program is running and where an installation's action log lies. GetActionLogPath takes
 * the log's path out of the uninstall command, which ReadUninstallString fetches from the
 * registry. Both registry lookups build their key through RegistrationKey, which refuses names
 * that cannot form one. The path of the answers file is merely held here.
 */
#include "installer/engine/Wini.h"

#include <cstring>
#include <string>
#include <string_view>

#include "foundation/StrCopyN.h"
#include "installer/engine/util/ShellWords.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/Processes.h"
#include "platform/win/RegistryStore.h"

namespace {

// A registration's key; false for a name that cannot be a key's.
bool RegistrationKey(const char* name, std::string* key)
{
    // A slash or backslash would make the name reach past one key level, to a key that is no
    // registration.
    if (name == nullptr || name[0] == 0 || std::strpbrk(name, "\\/") != nullptr)
        return false;
    *key = std::string(win::uninstallKey) + "\\" + name;
    return true;
}

}  // namespace

// Both the parent key and the application's own key have to exist. A product name that cannot be
// read counts as not registered.
int Wini::IsApplicationRegistered(const char* name)
{
    char product[512];
    if (name == nullptr) {
        if (GetProductName(product, sizeof product) != 0)
            return 0;
        name = product;
    }
    std::string key;
    if (!RegistrationKey(name, &key))
        return 0;
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    return store.KeyExists(win::RegistryRoot::LocalMachine, win::uninstallKey) == win::RegistryStatus::Ok &&
                   store.KeyExists(win::RegistryRoot::LocalMachine, key) == win::RegistryStatus::Ok
               ? 1
               : 0;
}

int Wini::IsProcessRunning(const char* programName)
{
    return programName != nullptr && programName[0] != 0 && !win::FindMachineProcesses(programName).empty() ? 1 : 0;
}

bool ReadUninstallString(const char* applicationName, char* buffer, int size)
{
    std::string key;
    if (buffer == nullptr || size <= 0 || !RegistrationKey(applicationName, &key))
        return false;
    win::RegistryValue value;
    win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
    if (store.GetValue(win::RegistryRoot::LocalMachine, key, "UninstallString", &value) != win::RegistryStatus::Ok ||
        value.type != win::RegistryType::String)
        return false;
    StrCopyN(buffer, value.text.c_str(), size);
    return true;
}

int Wini::GetActionLogPath(const char* applicationName, char* buffer, int size)
{
    char command[4096];
    if (buffer == nullptr || size <= 0 || !ReadUninstallString(applicationName, command, sizeof command))
        return 0;
    // Read as the shell reads it: a registration written with double
    // quotes around its paths reads as before.
    constexpr std::string_view kOption = "-uninstall=";
    // Splitting removes the quotes, so '-uninstall=/opt/my app/log' is one word and gives /opt/my
    // app/log. The first matching word wins.
    for (const std::string& word : SplitShellWords(command)) {
        if (word.compare(0, kOption.size(), kOption) == 0) {
            StrCopyN(buffer, word.c_str() + kOption.size(), size);
            return 1;
        }
    }
    return 0;
}

void Wini::SetConfigFile(const char* path)
{
    if (path != nullptr)
        StrCopyN(configFile, path, sizeof configFile);
}

int Wini::GetConfigFilePath(char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return 1;
    std::memset(buffer, 0, static_cast<size_t>(size));
    // The copy stops one byte short of size, so the last zero of the fill ends the text even when
    // the path is cut.
    std::strncpy(buffer, configFile, static_cast<size_t>(size - 1));
    return 1;
}

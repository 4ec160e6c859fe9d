/*
 * Fills the registry store with the folders, search path and web page opener of a machine, and
 * makes the folders it names. The folder set is either laid out under one root or gathered from
 * the user's home, XDG settings and PATH. Writes are chained with &&, so the first failure ends
 * the work with its reason in error, and nothing here takes back what was written before it. On
 * the user's own machine a ProgramFilesDir that can be read marks the store as already seeded.
 */
#include "platform/win/MachineSeed.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace win {

namespace {

RegistryValue Text(const std::string& name, const std::string& text, RegistryType type = RegistryType::String)
{
    RegistryValue value;
    value.name = name;
    value.type = type;
    value.text = text;
    return value;
}

// The status argument is worked out before the body runs, so LastError is read after the operation
// it belongs to. The fixed text keeps error from being empty on failure.
bool Check(RegistryStatus status, RegistryStore& store, std::string* error)
{
    if (status != RegistryStatus::Ok)
        *error = store.LastError().empty() ? "cannot write the registry" : store.LastError();
    return status == RegistryStatus::Ok;
}

bool SetText(RegistryStore& store, RegistryRoot root, const char* key, const RegistryValue& value, std::string* error)
{
    // The key must exist before its value is set. If creating it fails, the value is skipped and
    // error keeps the first reason.
    return Check(store.CreateKey(root, key), store, error) && Check(store.SetValue(root, key, value), store, error);
}

bool SetProgramFolders(RegistryStore& store, const MachineFolders& folders, std::string* error)
{
    const RegistryRoot hklm = RegistryRoot::LocalMachine;
    return SetText(store, hklm, currentVersionKey, Text("ProgramFilesDir", folders.programFiles), error) &&
           SetText(store, hklm, currentVersionKey, Text("CommonFilesDir", folders.commonFiles), error);
}

bool MakeFolders(const MachineFolders& folders, std::string* error)
{
    std::error_code failure;
    // Parents are made too, and a folder that already exists is no failure, so seeding over an
    // existing tree works. The search path is only text for the registry and is not made.
    for (const std::string* folder : {&folders.programFiles, &folders.commonFiles, &folders.commonPrograms, &folders.personal}) {
        std::filesystem::create_directories(*folder, failure);
        if (failure) {
            *error = "cannot make " + *folder + ": " + failure.message();
            return false;
        }
    }
    return true;
}

std::string UserName()
{
    // The account database comes before USER, so a changed variable has no effect while the
    // account has an entry. The last fallback keeps a path part from being empty.
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr && *user != 0 ? user : "user";
}

// XDG_DOCUMENTS_DIR of user-dirs.dirs ("$HOME/Documents" or an absolute path).
std::string DocumentsFolder()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask. If the file cannot be opened,
    // the loop reads no lines and the default at the end applies.
    std::string config = configHome != nullptr && configHome[0] == '/' ? configHome : HomeFolder() + "/.config";
    std::ifstream dirs(config + "/user-dirs.dirs");
    for (std::string line; std::getline(dirs, line);) {
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        // An empty line fails the prefix test first, so back() is not called on it.
        if (line.compare(0, key.size(), key) != 0 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // Position 5 drops $HOME but keeps the slash: "$HOME/Docs" becomes the home folder
        // followed by "/Docs". A value that is neither this form nor absolute is passed over and
        // reading goes on.
        if (value.compare(0, 6, "$HOME/") == 0)
            return HomeFolder() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return HomeFolder() + "/Documents";
}

std::string ApplicationsFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string data = dataHome != nullptr && dataHome[0] == '/' ? dataHome : HomeFolder() + "/.local/share";
    return data + "/applications";
}

}  // namespace

MachineFolders SimulatedMachineFolders(const std::string& root)
{
    MachineFolders folders;
    folders.programFiles = root + "/Program Files";
    folders.commonFiles = root + "/Program Files/Common Files";
    folders.commonPrograms = root + "/ProgramData/Start Menu/Programs";
    folders.personal = root + "/Users/" + UserName() + "/Documents";
    folders.path = root + "/Windows/System32;" + root + "/Windows";
    return folders;
}

bool SeedHost(RegistryStore& store, const std::string& folder, std::string* error)
{
    // The folder is made first, so InstallDir is not written for one that could not be made.
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        *error = "cannot make " + folder + ": " + failure.message();
        return false;
    }
    return SetText(store, RegistryRoot::LocalMachine, hostInstallKey, Text("InstallDir", folder), error);
}

std::string SimulatedHostFolder(const std::string& root) { return root + "/Program Files/Host"; }

bool SeedMachine(RegistryStore& store, const MachineFolders& folders, std::string* error)
{
    const RegistryRoot hklm = RegistryRoot::LocalMachine;
    const RegistryRoot hkcr = RegistryRoot::ClassesRoot;
    // The folders are made before the registry names them.
    return MakeFolders(folders, error) && SetProgramFolders(store, folders, error) &&
           SetText(store, hklm, commonShellFoldersKey,
                   Text("Common Programs", folders.commonPrograms), error) &&
           SetText(store, RegistryRoot::CurrentUser, shellFoldersKey, Text("Personal", folders.personal), error) &&
           Check(store.CreateKey(hklm, uninstallKey), store, error) &&
           SetText(store, hklm, environmentKey, Text("PATH", folders.path, RegistryType::ExpandString), error) &&
           SetText(store, hkcr, ".htm", Text("", "htmlfile"), error) &&
           SetText(store, hkcr, "htmlfile\\shell\\open\\command", Text("", "xdg-open \"%1\""), error);
}

bool PrepareUserMachine(const SystemRoot& root, const std::string& prefix, bool explicitPrefix, std::string* error)
{
    if (!root.EnsureFolders(error))
        return false;
    RegistryStore store(root.RegistryFolder());
    std::string base = prefix.empty() ? HomeFolder() + "/.local" : prefix;
    // A prefix of /srv/apps gives /srv/apps/opt for programs and /srv/apps/share for common files.
    MachineFolders folders;
    folders.programFiles = base + "/opt";
    folders.commonFiles = base + "/share";
    RegistryValue seeded;
    // Once seeded, the store is left as it is unless the prefix was given explicitly. Even then
    // just the two program folder values are rewritten: the menu, documents and PATH entries stay.
    if (store.GetValue(RegistryRoot::LocalMachine, currentVersionKey, "ProgramFilesDir", &seeded) == RegistryStatus::Ok) {
        if (!explicitPrefix)
            return true;
        std::error_code failure;
        std::filesystem::create_directories(folders.programFiles, failure);
        std::filesystem::create_directories(folders.commonFiles, failure);
        return SetProgramFolders(store, folders, error);
    }
    folders.commonPrograms = ApplicationsFolder();
    folders.personal = DocumentsFolder();
    const char* path = std::getenv("PATH");
    folders.path = path != nullptr ? path : "";
    // The registry's PATH is separated by semicolons: /usr/bin:/bin becomes /usr/bin;/bin.
    for (char& c : folders.path)
        if (c == ':')
            c = ';';
    return SeedMachine(store, folders, error);
}

}  // namespace win

/*
 * Finds the folder that holds the machine's state and makes it ready for use. Current only works
 * out the path, from the environment or the home folder, and touches no disk; EnsureFolders then
 * makes the folders and checks that the temporary one belongs to this user. Failures come back as
 * false with the reason in the error text.
 */
#include "platform/win/SystemRoot.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace win {

namespace {

bool MakeFolders(const std::string& path, mode_t mode, std::string* error)
{
    // Makes each parent before its child: "/a/b" gives "/a", then "/a/b". In the last round find
    // returns npos, so substr yields the whole path and the loop ends.
    for (size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            *error = "cannot make " + prefix + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

SystemRoot::SystemRoot(std::string folder, bool simulated) : folder(std::move(folder)), simulated(simulated)
{
    // Keeps paths built by appending "/registry" free of double slashes; a lone "/" stays.
    while (this->folder.size() > 1 && this->folder.back() == '/')
        this->folder.pop_back();
}

SystemRoot SystemRoot::Current()
{
    if (const char* root = std::getenv("KVQ_SYSTEM_ROOT"); root != nullptr && *root != 0) {
        if (root[0] == '/')
            return SystemRoot(root, true);
        // Children may start in another folder: a relative root is taken
        // from where this process stands.
        char* here = getcwd(nullptr, 0);
        SystemRoot absolute(std::string(here != nullptr ? here : "") + "/" + root, true);
        std::free(here);
        return absolute;
    }
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as if it were unset.
    std::string data = dataHome != nullptr && dataHome[0] == '/' ? dataHome : HomeFolder() + "/.local/share";
    return SystemRoot(data + "/kindralis", false);
}

bool SystemRoot::EnsureFolders(std::string* error) const
{
    if (!MakeFolders(RegistryFolder(), 0755, error) || !MakeFolders(TempFolder(), 0700, error))
        return false;
    // MakeFolders accepts a name that already exists, so what stands there is checked here; lstat
    // looks at a link itself, which then fails as no folder.
    struct stat status {};
    if (lstat(TempFolder().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid()) {
        *error = TempFolder() + " is not a folder of this user";
        return false;
    }
    // mkdir's mode has no effect on a folder that was there before: one with 0755 has 055 left
    // under the mask and is narrowed to 0700.
    if ((status.st_mode & 077) != 0 && chmod(TempFolder().c_str(), 0700) != 0) {
        *error = "cannot make " + TempFolder() + " private: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace win

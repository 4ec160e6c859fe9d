#pragma once

#include <string>

namespace win {

// The machine the setup program changes. With KVQ_SYSTEM_ROOT set (children
// inherit it) it is a simulated machine in that folder, made by mksysroot;
// unset, it is the user's own machine, whose store lives in
// ${XDG_DATA_HOME:-~/.local/share}/kindralis/. Either way the folder holds
// registry/ (the hives) and tmp/ (the temporary folder, mode 0700).
class SystemRoot {
public:
    static SystemRoot Current();
    explicit SystemRoot(std::string folder, bool simulated);

    const std::string& Folder() const { return folder; }
    bool IsSimulated() const { return simulated; }
    std::string RegistryFolder() const { return folder + "/registry"; }
    std::string TempFolder() const { return folder + "/tmp"; }

    // Makes registry/ and tmp/ when missing (tmp/ private to the user).
    bool EnsureFolders(std::string* error) const;

private:
    std::string folder;
    bool simulated;
};

// The user's home folder: $HOME, else the password database.
std::string HomeFolder();

}  // namespace win

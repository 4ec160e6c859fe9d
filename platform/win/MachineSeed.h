#pragma once

#include <string>

#include "platform/win/RegistryStore.h"
#include "platform/win/SystemRoot.h"

namespace win {

// Keys the setup program reads to find its folders.
inline constexpr const char* currentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr const char* uninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* commonShellFoldersKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr const char* shellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr const char* environmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The host program's own installation key, where the description looks for
// its folder ("InstallDir").
inline constexpr const char* hostInstallKey = "SOFTWARE\\Autodesk\\3dsmax\\17.0";

// The folders a machine's registry names, as Linux paths.
struct MachineFolders {
    std::string programFiles;  // ProgramFilesDir
    std::string commonFiles;  // CommonFilesDir
    std::string commonPrograms;  // the "Common Programs" shell folder: the start menu
    std::string personal;  // HKCU's "Personal" shell folder: the documents
    std::string path;  // the system PATH, ';'-separated
};

// Writes every key and value of a fresh machine: the folders above, the
// empty uninstall registration, the system environment with PATH and the
// opener of web pages. The folders are made.
bool SeedMachine(RegistryStore& store, const MachineFolders& folders, std::string* error);

// Registers the host program as installed in folder (made when missing).
bool SeedHost(RegistryStore& store, const std::string& folder, std::string* error);
// The host's folder of the simulated machine inside root.
std::string SimulatedHostFolder(const std::string& root);
// The simulated machine inside root (Program Files/, ProgramData/Start
// Menu/Programs/, Users/<user>/Documents/ ...).
MachineFolders SimulatedMachineFolders(const std::string& root);

// The user's own machine: the store is seeded on first use with folders
// under prefix (default ~/.local when empty); a prefix given again later
// (explicitPrefix) resets ProgramFilesDir and CommonFilesDir.
bool PrepareUserMachine(const SystemRoot& root, const std::string& prefix, bool explicitPrefix, std::string* error);

}  // namespace win

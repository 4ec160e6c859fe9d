#pragma once

#include <set>
#include <string>

#include "installer/engine/util/CharString.h"

class ErrorSummary;
class InstallerUI;
class PConsole;

// A DIR line of the action log: a folder path and how many of its levels
// the installation made.
class CreatedFolderEntry {
public:
    CreatedFolderEntry() = default;
    CreatedFolderEntry(const char* folder, int levels) : path(folder), k(levels) {}

    // Removes the recorded levels, innermost first, each only when empty:
    // a folder that was there before the installation stays. 0, or 1 when
    // a folder could not go that is not one of kept (normal paths of the
    // folders that hold a file the uninstall keeps).
    int Remove(PConsole* console, InstallerUI* ui, ErrorSummary* summary,
               const std::set<std::string>& kept = {}) const;

    InstallerUtils::CharString path;
    int k = 0;
};

#pragma once

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// The files that appear under a folder while the host runs, told as they
// land: what a front end shows of a run whose plug-ins choose their own
// file names. A file still being written (".tmp") is told once it has its
// name.
class NewFiles {
public:
    // Notes what the folder holds already; a folder not made yet holds nothing.
    explicit NewFiles(std::filesystem::path folder);
    // Tells each file that appeared since the last look, a line each on out:
    // "wrote PATH", PATH below the folder.
    void Look(std::FILE* out);
    // The files told so far, in the order they appeared.
    const std::vector<std::filesystem::path>& Told() const { return told; }
    // "N files in FOLDER" for each folder that got files, in the order
    // their first file appeared.
    std::vector<std::string> Summary() const;

private:
    std::vector<std::filesystem::path> Present() const;

    std::filesystem::path folder;
    std::set<std::filesystem::path> seen;
    std::vector<std::filesystem::path> told;
};

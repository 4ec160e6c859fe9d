#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "installer/engine/util/ErrorResult.h"

class InstallerUI;
class PConsole;

// The saved contents of replaced files: a header, then per file its path,
// size, check sum and bytes, then an end marker. Written in one pass.
class BackupFile {
public:
    static constexpr const char* kHeader = "Quorvex Software installer backup file.\n";
    static constexpr int kNameCapacity = 1560;

    BackupFile() = default;
    ~BackupFile() { close(); }
    BackupFile(const BackupFile&) = delete;
    BackupFile& operator=(const BackupFile&) = delete;

    // 0, or -1 (already open, or the file cannot be made: later adds fail).
    int openWrite(const char* path);
    // Empty on success; a backup file itself is never added.
    ErrorResult addFile(const char* name, int capacity, uint32_t checkSum, bool checkSumGiven);
    // Ends a written file with its end marker. 0, or -1 when a write of it
    // failed, so the caller knows the saved contents are not all there.
    int close();
    // 0, or -1 when open already, not found or not a backup file.
    int openRead(const char* path);
    // Puts the saved contents back; a file changed since is left alone. Each
    // file is written beside its target and renamed over it once whole, so
    // a cut or unreadable backup never leaves half a file. 0 after the end
    // marker, -1 on a read error before it.
    int restore(PConsole* console, InstallerUI* ui);

    // One saved file as the backup lists it.
    struct Entry {
        std::string name;
        int64_t size = 0;
        uint32_t checkSum = 0;
    };
    // Reads the open backup's entries as restore does, without touching the
    // files they name: 0 after the end marker, -1 at the first entry that is
    // cut or broken (the entries before it are listed).
    int list(std::vector<Entry>* entries);

    // Entries restore could not write (their targets stay as they were).
    int Failures() const { return failures; }
    // The paths of the entries restore went through, in order.
    const std::vector<std::string>& EntryNames() const { return entryNames; }
    int Mode() const { return mode; }
    int HasError() const { return error; }

private:
    int RestoreContent(const char* name, int64_t size);
    // The backup's size, with the stream after the header; -1 on a failure.
    int64_t StartEntries();
    // An entry's name, size and check sum: 1, 0 at the end marker, -1 when
    // they cannot be read.
    int ReadEntryHead(char* name, int64_t* size, uint32_t* checkSum);
    // Whether size bytes fit in what is left of a backup of total bytes.
    bool ContentFits(int64_t size, int64_t total);

    FILE* stream = nullptr;
    int mode = 0;  // 0 closed, 1 reading, 2 writing
    int error = 0;
    int failures = 0;
    std::vector<std::string> entryNames;
};

// True when the file's first line begins with the backup header.
bool IsBackupFile(const char* path);
// The check sum of the file (seed: the low 32 bits of its size); 0 when it
// cannot be opened, the blocks read so far when a read fails.
uint32_t FileCheckSum(const char* path);
// Folds a block into a running sum: every whole little-endian word, then
// each remaining byte. Blocks other than the last must be whole words.
uint32_t AddCheckSum(uint32_t sum, const void* block, size_t n);

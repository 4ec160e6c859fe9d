#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "installer/engine/PayloadFormat.h"
#include "installer/engine/util/PList.h"

// The portable installation engine.
class Installer {
public:
    // Run flags: the uninstall road opens an action log instead of a payload.
    static constexpr int kUninstallFlag = 1;

    Installer() = default;
    virtual ~Installer();
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    // Loads the archive at offset of the file and builds its directory:
    // 0, or a negative code naming what was wrong.
    int OpenPayload(const char* path, int64_t offset, int runFlags);
    // 0 and a new[] copy of the file (one zero byte after it), or -1.
    int ReadPayloadFile(const char* key, int64_t* size, unsigned char** data, unsigned char* md5);
    // The same copy or null; size when not null.
    unsigned char* GetPayloadFile(const char* key, int64_t* size);
    int GetInitFlag() const { return runFlags & kUninstallFlag; }

    const PList<COMPFILEINFO>& PayloadDirectory() const { return *directory; }
    FILE* ActionLogFile() const { return actionLog; }
    // Frees the archive and the directory and closes the action log.
    void ReleasePayload();

private:
    static std::unique_ptr<PList<COMPFILEINFO>> NewDirectory() { return std::make_unique<PList<COMPFILEINFO>>(5); }
    int LoadFileBytes(const char* path, int64_t offset);
    int UnpackSolidBody();
    int ReadRecords();
    const COMPFILEINFO* FindRecord(const char* key) const;
    int CopyRecordData(const COMPFILEINFO& record, int64_t* size, unsigned char** data) const;

    std::unique_ptr<unsigned char[]> archive;
    int64_t archiveSize = 0;
    int64_t recordsStart = 0;
    std::unique_ptr<PList<COMPFILEINFO>> directory = NewDirectory();
    int solid = 0;
    int runFlags = 0;
    FILE* actionLog = nullptr;
};

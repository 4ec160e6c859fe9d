#pragma once

#include <cstdint>

#include "installer/engine/util/PStream.h"

// A stream over a file descriptor. Failed calls return errno. Share modes
// have no counterpart here; they are kept for the callers that pass them.
class PFileStream : public PStream {
public:
    static constexpr uint32_t kGenericRead = 0x80000000u;
    static constexpr uint32_t kGenericWrite = 0x40000000u;
    static constexpr uint32_t kShareRead = 1;
    // Bits 0-1 of the open mode: the creation rule; bit 2: sequential scan.
    enum OpenMode : uint32_t { kOpenExisting = 0, kOpenOrCreate = 2, kCreateOrTruncate = 3, kSequentialScan = 4 };

    PFileStream() = default;
    ~PFileStream() override;
    PFileStream(const PFileStream&) = delete;
    PFileStream& operator=(const PFileStream&) = delete;

    int Open() override;
    int Close() override;
    int Flush() override;
    int Write(const void* bytes, int length, int* written) override;
    int WriteText(const char* text) override;
    int Read(void* buffer, int length, int* read) override;
    int Seek(int64_t position) override;
    int SeekRelative(int64_t distance) override;
    int SeekFromEnd(int64_t distance) override;
    int64_t GetSize() override;
    int Truncate() override;
    int64_t Tell() override;
    int AtEnd() override { return Tell() >= GetSize() ? 1 : 0; }
    int OpenCount() override { return openCount; }

    int OpenPath(const char* path, uint32_t access, uint32_t share, uint32_t mode);
    static int64_t GetFileSizeOf(const char* path);  // -1 when not found
    int SetPath(const char* path, uint32_t access, uint32_t share, uint32_t mode);
    // Mode bits 0-1 equal to 1 append to the file (made when missing); any
    // other mode creates or truncates it.
    int OpenForWrite(const char* path, uint32_t mode);

private:
    int Lseek(int64_t offset, int whence);

    int openCount = 0;
    char* path = nullptr;
    uint32_t access = kGenericRead | kGenericWrite;
    uint32_t share = kShareRead;
    uint32_t mode = kOpenOrCreate;
    int fd = -1;
};

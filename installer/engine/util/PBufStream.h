#pragma once

#include "installer/engine/util/PStream.h"

// A stream over a memory block of fixed size: writes never grow it.
class PBufStream : public PStream {
public:
    PBufStream() = default;
    ~PBufStream() override;
    PBufStream(const PBufStream&) = delete;
    PBufStream& operator=(const PBufStream&) = delete;

    // Reads and writes the caller's block from now on, which the stream
    // never frees; the position stays.
    void SetBuffer(void* block, int64_t blockSize);

    int Open() override;
    int Close() override;
    int Flush() override { return 0; }
    int Write(const void* bytes, int length, int* written) override;
    int WriteText(const char* text) override;
    int Read(void* buffer, int length, int* read) override;
    int Seek(int64_t position) override;
    int SeekRelative(int64_t distance) override { return Seek(position + distance); }
    // Position size - distance - 1; a distance that would put it before the
    // block is refused.
    int SeekFromEnd(int64_t distance) override;
    int64_t GetSize() override { return size; }
    int64_t Tell() override { return position; }
    int AtEnd() override { return Tell() >= size ? 1 : 0; }
    int OpenCount() override { return openCount; }

private:
    int openCount = 0;
    int64_t position = 0;
    unsigned char* buffer = nullptr;
    int64_t size = 0;
    bool ownsBuffer = true;
};

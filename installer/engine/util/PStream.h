#pragma once

#include <cstdint>

// Abstract byte stream. Results: 0 success, the system error of a failed
// file call, -1 for other failures.
class PStream {
public:
    virtual ~PStream() = default;
    virtual int Open() = 0;
    virtual int Close() = 0;
    virtual int Flush() = 0;
    virtual int Write(const void* bytes, int length, int* written) = 0;
    virtual int WriteText(const char* text) = 0;
    // A 2-byte little-endian length, then the bytes.
    virtual int WriteString16(const void* bytes, uint16_t length, int* written);
    virtual int Read(void* buffer, int length, int* read) = 0;
    // A stored length above capacity is refused (-1) with nothing more read.
    virtual int ReadString16(void* buffer, uint16_t capacity, uint16_t* length, int* read);
    // capacity in, length out; the bytes are terminated. A stored length of
    // at least the capacity is refused; length 0 writes nothing.
    virtual int ReadString16Bounded(void* buffer, uint16_t* capacity, int* read);
    virtual int Seek(int64_t position) = 0;
    virtual int SeekRelative(int64_t distance) = 0;
    virtual int SeekFromEnd(int64_t distance) = 0;
    virtual int64_t GetSize() = 0;
    virtual int Truncate() { return -1; }
    virtual int64_t Tell() = 0;
    virtual int AtEnd() = 0;
    virtual int OpenCount() = 0;

    // Copies count bytes from source through a scratch block of chunk bytes
    // (32 768 when chunk <= 0, at most 33 554 432). Stops at the first error
    // (returned), a short read, or when all is copied.
    int CopyFrom(PStream& source, int64_t count, int64_t* read, int64_t* written, int chunk);

private:
    int ReadLength(uint16_t* length, int* read);
};

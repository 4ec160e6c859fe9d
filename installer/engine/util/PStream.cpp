/*
 * Builds length-prefixed strings and copying between streams from the virtual Read and Write, so
 * both work over any kind of stream. The string calls include the 2 prefix bytes in the counts
 * they report, and a prefix that is cut short gives -1.
 */
#include "installer/engine/util/PStream.h"

#include <algorithm>
#include <vector>

int PStream::WriteString16(const void* bytes, uint16_t length, int* written)
{
    *written = 0;
    // Split by hand so that the stored order does not depend on the machine: 300 becomes 2C 01.
    const unsigned char prefix[2] = {static_cast<unsigned char>(length & 0xFF), static_cast<unsigned char>(length >> 8)};
    int n = 0;
    int r = Write(prefix, 2, &n);
    if (r != 0 || n < 2)
        return r != 0 ? r : -1;
    *written = 2;
    r = Write(bytes, length, &n);
    *written += n;
    return r;
}

int PStream::ReadLength(uint16_t* length, int* read)
{
    unsigned char prefix[2];
    int n = 0;
    const int r = Read(prefix, 2, &n);
    *read = n;
    if (r != 0 || n < 2)
        return r != 0 ? r : -1;
    *length = static_cast<uint16_t>(prefix[0] | prefix[1] << 8);
    return 0;
}

int PStream::ReadString16(void* buffer, uint16_t capacity, uint16_t* length, int* read)
{
    uint16_t stored = 0;
    int r = ReadLength(&stored, read);
    if (r != 0)
        return r;
    // The prefix is already consumed here, so after a refusal the stream stands at the first byte
    // of the string.
    if (stored > capacity)
        return -1;
    int n = 0;
    r = Read(buffer, stored, &n);
    *read += n;
    *length = stored;
    return r;
}

int PStream::ReadString16Bounded(void* buffer, uint16_t* capacity, int* read)
{
    uint16_t stored = 0;
    int r = ReadLength(&stored, read);
    if (r != 0)
        return r;
    if (stored == 0)
        return 0;
    // An equal length is refused too, to leave room for the terminator: a capacity of 8 takes at
    // most 7 bytes.
    if (stored >= *capacity)
        return -1;
    int n = 0;
    r = Read(buffer, stored, &n);
    *read += n;
    if (r != 0)
        return r;
    static_cast<char*>(buffer)[n] = 0;
    *capacity = stored;
    return 0;
}

int PStream::CopyFrom(PStream& source, int64_t count, int64_t* read, int64_t* written, int chunk)
{
    *read = 0;
    *written = 0;
    if (count <= 0)
        return 0;
    if (chunk <= 0)
        chunk = 32768;
    chunk = std::min(chunk, 33554432);
    // The block is no larger than the copy itself: 100 bytes at the default chunk allocate 100.
    std::vector<char> block(static_cast<size_t>(std::min<int64_t>(chunk, count)));
    int64_t remaining = count;
    while (remaining > 0) {
        const int want = static_cast<int>(std::min<int64_t>(chunk, remaining));
        int got = 0;
        int r = source.Read(block.data(), want, &got);
        *read += got;
        if (r != 0)
            return r;
        int put = 0;
        r = Write(block.data(), got, &put);
        *written += put;
        if (r != 0)
            return r;
        remaining -= put;
        // A short read counts as the end of the source and still returns 0, so callers compare the
        // counts with what they asked for.
        if (got < want)
            break;
    }
    return 0;
}

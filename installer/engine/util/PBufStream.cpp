/*
 * Serves stream reads and writes from one fixed memory block, with a single position shared by
 * both. Transfers are cut at the block's end: a write there returns 0 with a short count, while a
 * read there returns -1.
 */
#include "installer/engine/util/PBufStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

PBufStream::~PBufStream()
{
    if (ownsBuffer)
        std::free(buffer);
}

void PBufStream::SetBuffer(void* block, int64_t blockSize)
{
    // On the first call the pointer is still null, which free ignores; after that the flag is
    // false, so a caller's block is never freed.
    if (ownsBuffer)
        std::free(buffer);
    buffer = static_cast<unsigned char*>(block);
    size = blockSize;
    ownsBuffer = false;
}

int PBufStream::Open()
{
    position = 0;
    ++openCount;
    return 0;
}

int PBufStream::Close()
{
    --openCount;
    return 0;
}

int PBufStream::Write(const void* bytes, int length, int* written)
{
    // With size 10 and position 8, a length of 5 gives 2; a negative length counts as 0.
    const int n = static_cast<int>(std::clamp<int64_t>(size - position, 0, std::max(length, 0)));
    if (n > 0)
        std::memcpy(buffer + position, bytes, n);
    position += n;
    *written = n;
    return 0;
}

int PBufStream::WriteText(const char* text)
{
    int written = 0;
    return Write(text, static_cast<int>(std::strlen(text)), &written);
}

int PBufStream::Read(void* out, int length, int* read)
{
    *read = 0;
    if (AtEnd())
        return -1;
    const int n = static_cast<int>(std::clamp<int64_t>(size - position, 0, std::max(length, 0)));
    if (n > 0)
        std::memcpy(out, buffer + position, n);
    position += n;
    *read = n;
    return 0;
}

int PBufStream::Seek(int64_t to)
{
    if (to < 0 || to > size)
        return -1;
    position = to;
    return 0;
}

int PBufStream::SeekFromEnd(int64_t distance)
{
    // With size 10, distance 0 lands on 9, the last byte, and distance 9 on 0. An empty block
    // refuses every distance.
    if (distance < 0 || distance >= size)
        return -1;
    position = size - distance - 1;
    return 0;
}

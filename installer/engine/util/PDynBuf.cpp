/*
 * Collects bytes in a heap block that a larger one replaces when they no longer fit, so a pointer
 * from Data holds only until then.
 */
#include "installer/engine/util/PDynBuf.h"

#include <cstring>

PDynBuf::~PDynBuf() { delete[] data; }

int PDynBuf::Append(const char* bytes, int n)
{
    if (n <= 0)
        return length;
    if (length + n > capacity) {
        // A first append of 10 bytes makes room for 2058.
        const int grown = capacity + n + 2048;
        char* fresh = new char[grown];
        if (length)
            std::memcpy(fresh, data, length);
        delete[] data;
        data = fresh;
        capacity = grown;
    }
    std::memcpy(data + length, bytes, n);
    length += n;
    return length;
}

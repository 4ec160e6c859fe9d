/*
 * Measures before copying, so src is read no further than needed: "abcdef" with size 4 stores
 * "abc", returns 4.
 */
#include "foundation/StrCopyN.h"

#include <cstring>

int StrCopyN(char* dst, const char* src, int size)
{
    if (size <= 0 || dst == nullptr)
        return 0;
    int n = 0;
    if (src != nullptr)
        while (n < size - 1 && src[n] != 0)
            ++n;
    if (n > 0)
        std::memcpy(dst, src, n);
    dst[n] = 0;
    return n + 1;
}

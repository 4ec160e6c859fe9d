/*
 * Wraps vsnprintf to tell a complete text from a cut one; the variadic form forwards to the
 * va_list form.
 */
#include "foundation/FormatBounded.h"

#include <cstdio>

int FormatBounded(char* buf, int size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = FormatBoundedV(buf, size, fmt, args);
    va_end(args);
    return result;
}

int FormatBoundedV(char* buf, int size, const char* fmt, va_list args)
{
    if (size <= 0)
        return 0;
    int length = std::vsnprintf(buf, size, fmt, args);
    buf[size - 1] = '\0';
    if (length < 0) {
        buf[0] = '\0';
        return -1;
    }
    // vsnprintf returns the uncut length: with size 4, "abc" gives 3 and "abcd" gives -1.
    return length < size ? length : -1;
}

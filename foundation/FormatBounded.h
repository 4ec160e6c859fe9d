#pragma once

#include <cstdarg>

// printf-style formatting into a buffer of size bytes that always leaves the
// buffer terminated. Returns the length when the text and its terminator fit,
// -1 when the text was cut (or could not be formatted), and 0 at once when
// size is 0 or less.
int FormatBounded(char* buf, int size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int FormatBoundedV(char* buf, int size, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

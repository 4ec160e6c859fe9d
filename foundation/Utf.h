#pragma once

// Conversion between UTF-8 and UTF-16 that loses nothing: a byte that is not
// part of a valid UTF-8 sequence becomes the code point U+100000 + byte (the
// UTF-16 pair 0xDBC0, 0xDC00 + byte) and turns back into that same byte, so
// any byte string survives UTF-8 -> UTF-16 -> UTF-8 unchanged.
//
// Both take a terminated text. With a null dst they return the number of
// output units needed, without the terminator. Otherwise they write at most
// dstSize units, add a terminator when there is room for it, and return the
// number of units written; a conversion that runs out of room ends at the
// last whole character. A null src gives 0.
int Utf8ToUtf16(const char* src, char16_t* dst, int dstSize);
int Utf16ToUtf8(const char16_t* src, char* dst, int dstSize);

#pragma once

#include <string>
#include <string_view>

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

// The same conversion between UTF-8 and wide text, one code point per
// wchar_t: an invalid byte becomes the wide value U+100000 + byte and turns
// back into that byte. A wide value that is no code point (above U+10FFFF
// and outside that escape range) becomes U+FFFD. A null wide text is empty.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
std::string WideToUtf8(const wchar_t* text);

#pragma once

#include <cstdio>

#include "foundation/iBuffer.h"

// Byte string in the process's multibyte code page. The characters include
// their terminator (the empty string holds one byte) and grow in steps of 32.
// A wide copy is made on demand and not kept in step with later changes.
class iString {
public:
    iString();
    iString(const char* text);  // null gives the empty string
    iString(const wchar_t* text);
    iString(const iString& other);
    iString(const char* head, const iString& tail);  // the concatenation
    ~iString();

    int Length() const { return characters.Count() - 1; }
    operator const char*() const { return characters.Data(); }

    iString& operator=(const char* text);  // null gives the empty string
    iString& operator=(const iString& other);
    // Converts through the current locale and stops at the first wide
    // character without a multibyte form, keeping what came before it.
    iString& operator=(const wchar_t* text);

    iString& operator+=(const char* text);
    iString& operator+=(const iString& other);
    iString& operator+=(const wchar_t* text);

    // Replaces the text by the printf-style result and returns what the
    // formatter returns (the length, or negative on failure with the text
    // left empty). An argument may point into this string.
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Only an identical text is equal; a null text never is.
    bool operator==(const char* text) const;
    bool operator==(const iString& other) const;

    // n characters from start; a negative start counts as 0 and n is cut at
    // the end of the text.
    iString Substring(int start, int n) const;
    iString Left(int n) const { return Substring(0, n); }
    iString Mid(int start) const { return Substring(start, characters.Count() - start); }

    // Replaces every non-overlapping occurrence of from, scanning left to
    // right. Returns the number of replacements when the text changed length,
    // 0 when it was changed in place or nothing was done.
    int Replace(const char* from, const char* to);

    // Inserts c before position (at the end when position is the length);
    // a position outside the text does nothing.
    void Insert(int position, char c);
    // The first or the last position of c; -1 when the text has none.
    int Find(char c) const;
    int FindLast(char c) const;

    void ToLower();  // 'A'..'Z' only; other bytes stay
    // Removes leading bytes that are at most 32 as signed chars: control
    // characters, the space and every byte from 0x80 up.
    void TrimLeft();

    // Wide copy converted through the current locale up to the first byte
    // sequence that does not convert; valid until the next call or the
    // string's destruction.
    const wchar_t* ToWide();
    operator const wchar_t*() { return ToWide(); }

    // Stored form: int32 length, then the characters without terminator.
    bool Write(FILE* file) const;
    // Fails, leaving the string empty, on a negative length, a length beyond
    // the bytes left in the file (or an unseekable stream) or a short read.
    bool Read(FILE* file);

private:
    void AssignBytes(const char* bytes, int n);
    void AppendBytes(const char* bytes, int n);
    bool Holds(const char* p) const;

    iBuffer<char> characters{growStep};
    wchar_t* wide = nullptr;

    static constexpr int growStep = 32;
};

iString operator+(const iString& head, const char* tail);

/*
 * Keeps a file's lines as separately allocated strings in a table of pointers. Every stored string
 * comes from one copying helper and is released with delete[] when its line is removed, replaced
 * or freed. Reading drops the old lines first, then appends each chunk it gets.
 */
#include "installer/engine/util/TextLines.h"

#include <cstring>

namespace {

char* Copy(const char* text)
{
    if (!text)
        text = "";
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

}  // namespace

void TextLines::Read(FILE* file)
{
    Free();
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file)) {
        const size_t n = std::strlen(buffer);
        // A line of 5000 bytes arrives as 4095 and then 905 bytes plus the newline, so only the
        // last chunk has one to cut.
        if (n > 0 && buffer[n - 1] == '\n')
            buffer[n - 1] = 0;
        Append(buffer);
    }
}

bool TextLines::Write(FILE* file) const
{
    for (int i = 0; i < Count(); ++i)
        if (std::fprintf(file, "%s\n", At(i)) < 0)
            return false;
    return true;
}

void TextLines::Remove(int index)
{
    if (index < 0 || index >= Count())
        return;
    delete[] *lines.At(index);
    for (int i = index; i + 1 < Count(); ++i)
        *lines.At(i) = *lines.At(i + 1);
    lines.SetCount(Count() - 1, false);
}

void TextLines::Insert(int index, const char* text)
{
    if (index < 0 || index > Count())
        return;
    // The new slot may still hold the pointer of a removed line; the shift or the assignment below
    // overwrites it.
    lines.AddNew();
    for (int i = Count() - 1; i > index; --i)
        *lines.At(i) = *lines.At(i - 1);
    *lines.At(index) = Copy(text);
}

void TextLines::Replace(int index, const char* text)
{
    if (index < 0 || index >= Count())
        return;
    delete[] *lines.At(index);
    *lines.At(index) = Copy(text);
}

void TextLines::Free()
{
    // The table frees only its pointer slots, so the strings must go first.
    for (int i = 0; i < Count(); ++i)
        delete[] *lines.At(i);
    lines.Free();
}

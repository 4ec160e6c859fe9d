/*
 * Cuts and compares C strings. The splitter fills a caller's table whose slots are reused from
 * call to call, and the string form of the cut between two characters goes through the buffer
 * form. The comparisons fold only ASCII letters, so the result does not depend on the locale.
 */
#include "installer/engine/util/StringHelpers.h"

#include <cstring>

using InstallerUtils::CharString;

int SplitString(const char* text, char separator, InstallerUtils::Table<CharString>& pieces)
{
    if (!text || !*text)
        return 0;
    pieces.SetCount(0, false);
    CharString copy(text);
    char* cut = copy.GetWritableData();
    const int length = copy.Length();
    int p = 0;
    int n = 0;
    while (p < length) {
        const char* end = std::strchr(cut + p, separator);
        const int pieceEnd = end ? static_cast<int>(end - cut) : length;
        CharString* piece = pieces.AddNew();
        // AddNew may hand back a slot with an old piece in it, so an empty piece has to be
        // assigned as well.
        if (pieceEnd > p)
            piece->Assign(cut + p, pieceEnd - p);
        else
            *piece = CharString("");
        p = pieceEnd + 1;
        ++n;
    }
    // Without a final separator p ends at length + 1: "a;b" leaves p at 4 and gives two pieces.
    // "a;" leaves p at 2, its length, and gets its empty last piece here.
    if (p == length) {
        pieces.Append(CharString(""));
        ++n;
    }
    return n;
}

int CopyBetween(const char* text, char opening, char closing, char* dst, int size)
{
    if (!text || !dst || size <= 0)
        return 0;
    const char* open = opening ? std::strchr(text, opening) : nullptr;
    const char* begin = open ? open + 1 : text;
    const char* close = closing ? std::strrchr(text, closing) : nullptr;
    const char* end = close ? close : text + std::strlen(text);
    // The last closing character can stand before the first opening one, as in ")(".
    if (end < begin)
        return 0;
    int n = static_cast<int>(end - begin);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(dst, begin, n);
    dst[n] = 0;
    return 1;
}

CharString SubstringBetween(const char* text, char opening, char closing)
{
    CharString result("");
    if (!text)
        return result;
    const int size = static_cast<int>(std::strlen(text)) + 1;
    result.SetLength(size, 0);
    if (!CopyBetween(text, opening, closing, result.GetWritableData(), size + 1))
        result = CharString("");
    return result;
}

namespace {

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

}  // namespace

bool EqualNoCaseAscii(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
    return *a == *b;
}

bool StartsWithNoCaseAscii(const char* text, const char* prefix)
{
    // When text is the shorter one, its terminator differs from the prefix character, so the loop
    // stops before reading past it.
    for (; *prefix != 0; ++text, ++prefix)
        if (LowerAscii(*text) != LowerAscii(*prefix))
            return false;
    return true;
}

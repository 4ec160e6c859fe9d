/*
 * Pairs a borrowed text with a conversion made at the first request for the other encoding. The
 * conversion is kept, so later requests return the same pointer, which is valid while the object
 * that owns it lives. A text made from null stays without either form, and both getters then
 * return null.
 */
#include "installer/engine/util/WideText.h"

#include <cstring>

#include "foundation/Utf.h"

namespace {

int WideLength(const char16_t* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

}  // namespace

WideText WideText::FromUtf8(const char* text)
{
    WideText t;
    t.utf8 = text;
    // Both sizes count the terminator: "ab" has size 3.
    t.utf8Size = text ? static_cast<int>(std::strlen(text)) + 1 : 0;
    return t;
}

WideText WideText::FromWide(const char16_t* text)
{
    WideText t;
    t.wide = text;
    t.wideSize = text ? WideLength(text) + 1 : 0;
    return t;
}

WideText::WideText(WideText&& other) noexcept
    : utf8(other.utf8), ownedUtf8(other.ownedUtf8), utf8Size(other.utf8Size),
      wide(other.wide), ownedWide(other.ownedWide), wideSize(other.wideSize)
{
    // Both objects still point at the same texts, but only the new one may delete the conversions.
    other.ownedUtf8 = nullptr;
    other.ownedWide = nullptr;
}

WideText::~WideText()
{
    delete[] ownedUtf8;
    delete[] ownedWide;
}

const char16_t* WideText::Wide()
{
    if (!wide && utf8) {
        // The first call only measures, the second fills a buffer with room for the terminator.
        const int length = Utf8ToUtf16(utf8, nullptr, 0);
        ownedWide = new char16_t[length + 1];
        Utf8ToUtf16(utf8, ownedWide, length + 1);
        wideSize = length + 1;
        wide = ownedWide;
    }
    return wide;
}

const char* WideText::Utf8()
{
    if (!utf8 && wide) {
        const int length = Utf16ToUtf8(wide, nullptr, 0);
        ownedUtf8 = new char[length + 1];
        Utf16ToUtf8(wide, ownedUtf8, length + 1);
        utf8Size = length + 1;
        utf8 = ownedUtf8;
    }
    return utf8;
}

void WideText::CopyUtf8(char* dst, int n) const
{
    if (n <= 0)
        return;
    if (utf8)
        std::strncpy(dst, utf8, n);
    else if (wide)
        Utf16ToUtf8(wide, dst, n);
}

int WideText::WideSize() const
{
    if (ownedWide)
        return wideSize;
    if (wide)
        return WideLength(wide) + 1;
    // Measures without keeping a conversion, since a const method cannot store one.
    if (utf8)
        return Utf8ToUtf16(utf8, nullptr, 0) + 1;
    return 0;
}

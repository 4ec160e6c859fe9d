#pragma once

#include <string>
#include <vector>

#include "foundation/Utf.h"

// A UTF-8 text (a path, a formatted number) as the window system's wide
// text, one code point per character.
inline std::wstring WidenUtf8(const std::string& text)
{
    std::vector<char16_t> units(size_t(Utf8ToUtf16(text.c_str(), nullptr, 0)) + 1);
    Utf8ToUtf16(text.c_str(), units.data(), int(units.size()));
    std::wstring out;
    for (size_t i = 0; i + 1 < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 2 < units.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            ++i;
        }
        out.push_back(wchar_t(c));
    }
    return out;
}

/*
 * Builds the quoted text byte by byte, escaping as it goes, and marks a cut inside the closing
 * quote.
 */
#include "foundation/QuotedShort.h"

#include <algorithm>

std::string QuotedShort(std::string_view value, size_t shown)
{
    std::string out = "\"";
    // The limit counts bytes of the value, not of the output: 40 control bytes become 160
    // characters.
    const size_t kept = std::min(value.size(), shown);
    for (size_t i = 0; i < kept; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7f) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    if (kept < value.size())
        out += "...";
    return out + "\"";
}

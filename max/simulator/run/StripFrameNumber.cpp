#include "max/simulator/run/StripFrameNumber.h"

#include <cctype>

namespace {

// Whether text starts as "%d" reads an integer: blanks, a sign, a digit.
// Checked by hand, as scanning an overlong number would overflow.
bool ReadsAsInteger(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (*text == '+' || *text == '-')
        ++text;
    return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

}  // namespace

std::string StripFrameNumber(const std::string& path)
{
    bool pastExtension = false;
    for (size_t i = path.size(); i-- > 0;) {
        const char c = path[i];
        // Folder names are never searched, whichever separator they use.
        if (c == '\\' || c == '/')
            break;
        if (c == '.')
            pastExtension = true;
        if (c == '_' && pastExtension && ReadsAsInteger(path.c_str() + i + 1))
            return path.substr(0, i);
    }
    return path;
}

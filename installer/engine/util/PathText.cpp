/*
 * Edits path texts in place. Results are built in a string and copied back by Store, which needs
 * no buffer size because no edit here makes the text longer. NormalizePath chains several edits:
 * trimming, turning '/' into '\', collapsing runs and dropping blanks before separators.
 */
#include "installer/engine/util/PathText.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

void Store(char* text, const std::string& result) { std::memcpy(text, result.c_str(), result.size() + 1); }

// Drops every run of `dropped` that stands right before a '\'.
void DropBeforeBackslash(char* text, char dropped)
{
    std::string result;
    for (const char* c = text; *c != 0; ++c) {
        if (*c == '\\')
            while (!result.empty() && result.back() == dropped)
                result.pop_back();
        result += *c;
    }
    Store(text, result);
}

// The forward squeeze over a text given as a sequence.
template <class It>
std::string Squeeze(It begin, It end, char lead, char follow)
{
    std::string result;
    for (It it = begin; it != end;) {
        char c = *it++;
        result += c;
        if (lead != 0 && c != lead)
            continue;
        // With lead 0 and follow 0, aabbb becomes ab; with lead x and follow y, xyyz becomes xz.
        char repeated = follow != 0 ? follow : c;
        while (it != end && *it == repeated)
            ++it;
    }
    return result;
}

}  // namespace

void CollapseSeparators(char* text)
{
    if (text == nullptr)
        return;
    std::string result;
    for (const char* c = text; *c != 0; ++c) {
        // The last character is compared with the terminator, which is no separator, so a trailing
        // separator stays.
        if (IsSeparator(*c) && IsSeparator(c[1]))
            continue;
        result += *c;
    }
    Store(text, result);
}

void NormalizeSeparators(char* text, char separator)
{
    if (text == nullptr)
        return;
    for (char* c = text; *c != 0; ++c)
        if (IsSeparator(*c))
            *c = separator != 0 ? separator : '\\';
    CollapseSeparators(text);
}

void NormalizePath(char* text)
{
    if (text == nullptr)
        return;
    std::string trimmed = text;
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    trimmed.erase(trimmed.begin(), std::find_if_not(trimmed.begin(), trimmed.end(), isSpace));
    // The reverse search stops at the last character that is no white space, and base() points
    // just behind it.
    trimmed.erase(std::find_if_not(trimmed.rbegin(), trimmed.rend(), isSpace).base(), trimmed.end());
    std::replace(trimmed.begin(), trimmed.end(), '/', '\\');
    Store(text, trimmed);
    CollapseSeparators(text);
    // Blanks go first, so a tab followed by a blank before '\' loses both.
    DropBeforeBackslash(text, ' ');
    DropBeforeBackslash(text, '\t');
}

int SqueezeRepeats(char* text, char lead, char follow, bool fromEnd)
{
    if (text == nullptr)
        return -1;
    std::string original = text;
    std::string result;
    if (fromEnd) {
        // Reading backwards drops what stands before a lead: with lead '/' and follow ' ', "a  /b"
        // becomes "a/b" and the return value is 2.
        result = Squeeze(original.rbegin(), original.rend(), lead, follow);
        std::reverse(result.begin(), result.end());
    } else {
        result = Squeeze(original.begin(), original.end(), lead, follow);
    }
    Store(text, result);
    return static_cast<int>(original.size() - result.size());
}

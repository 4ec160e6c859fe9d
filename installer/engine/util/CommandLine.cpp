/*
 * Splits a command line into name and value pairs and looks them up by name. Parse skips the
 * program name, then reads one option per round, with ReadValue taking the value and finding its
 * end. Names and values are copied to the heap and owned by the option table until the destructor,
 * so pointers handed out by GetString last as long as the object.
 */
#include "installer/engine/util/CommandLine.h"
#include "installer/engine/util/StringHelpers.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsBlank(char c) { return c == ' '; }

char* Duplicate(const std::string& s)
{
    char* copy = new char[s.size() + 1];
    std::memcpy(copy, s.c_str(), s.size() + 1);
    return copy;
}

// Bytes of the whole UTF-8 character at p, or 1 for a byte that begins none.
int CharacterLength(const unsigned char* p)
{
    int n = 0;
    if (p[0] >= 0xC2 && p[0] <= 0xDF)
        n = 2;
    else if (p[0] >= 0xE0 && p[0] <= 0xEF)
        n = 3;
    else if (p[0] >= 0xF0 && p[0] <= 0xF4)
        n = 4;
    else
        return 1;
    // The terminating NUL is no continuation byte, so a character cut short by the end of the text
    // stops the loop before anything past the end is read.
    for (int i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 1;
    return n;
}

// Reads a value from p up to its end (the closing quote when quoted, else a
// blank or the end), with the lone escape bytes removed. Returns the
// position of the byte that ended it, or null when a quote is not closed.
const char* ReadValue(const char* p, bool quoted, unsigned char escape, std::string& value)
{
    // The flag lasts for one character. In a quoted a\"b" with the escape \, the backslash is
    // dropped, the first quote is kept because the flag is set, and the second ends the value a"b.
    // Without quotes a blank ends the value even after an escape.
    bool escaped = false;
    while (*p) {
        if (quoted ? (*p == '"' && !escaped) : IsBlank(*p))
            return p;
        const int n = CharacterLength(reinterpret_cast<const unsigned char*>(p));
        escaped = n == 1 && static_cast<unsigned char>(*p) == escape;
        if (!escaped)
            value.append(p, n);
        p += n;
    }
    return quoted ? nullptr : p;
}

const char* SkipProgramName(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '"') {
        const char* close = std::strchr(p + 1, '"');
        p = close ? close + 1 : p + std::strlen(p);
    } else {
        while (*p && *p != ' ' && *p != '\t')
            ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

}  // namespace

CommandLine::~CommandLine()
{
    // Parse allocates the two strings with new[] and the option with new, so each is freed in the
    // matching way.
    for (int i = 0; i < options.Count(); ++i) {
        delete[] (*options.At(i))->name;
        delete[] (*options.At(i))->value;
        delete *options.At(i);
    }
}

int CommandLine::Parse(const char* text, unsigned char escape)
{
    if (!text)
        return kParsed;
    const char* p = SkipProgramName(text);
    while (*p) {
        // A quote may open before the dash, as in "-dir=a b". The flag then carries over to the
        // value, which runs to the closing quote instead of the first blank.
        bool quoted = false;
        if (*p == '"') {
            quoted = true;
            ++p;
        }
        if (*p != '-')
            return kNotAnOption;
        ++p;
        if (*p == '-')
            ++p;
        const char* nameEnd = p;
        while (*nameEnd && !IsBlank(*nameEnd) && *nameEnd != '=')
            ++nameEnd;
        std::string name(p, nameEnd);
        p = nameEnd;
        while (IsBlank(*p))
            ++p;
        std::string value;
        if (*p == '=') {
            // Blanks around the equals sign are skipped, so "-a = b" reads the same as "-a=b".
            while (*p == '=' || IsBlank(*p))
                ++p;
            if (*p == '"') {
                quoted = true;
                ++p;
            }
            const char* end = ReadValue(p, quoted, escape, value);
            if (!end)
                return kUnclosedQuote;
            // Steps over the closing quote or blank, but not over the terminating NUL.
            p = *end ? end + 1 : end;
        }
        while (IsBlank(*p))
            ++p;
        // An option without an equals sign is stored with an empty value, so it is still found and
        // GetInt reads it as 0.
        options.Append(new Option{Duplicate(name), Duplicate(value)});
    }
    return kParsed;
}

const CommandLine::Option* CommandLine::Find(const char* name) const
{
    if (!name)
        return nullptr;
    for (int i = 0; i < options.Count(); ++i)
        if (EqualNoCaseAscii((*options.At(i))->name, name))
            return *options.At(i);
    return nullptr;
}

int CommandLine::GetInt(const char* name, int* target) const
{
    const Option* o = Find(name);
    if (!o)
        return 0;
    if (target)
        *target = static_cast<int>(std::strtol(o->value, nullptr, 10));
    return 1;
}

int CommandLine::GetString(const char* name, const char** target) const
{
    const Option* o = Find(name);
    if (!o)
        return 0;
    if (target)
        *target = o->value;
    return 1;
}

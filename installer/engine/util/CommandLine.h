#pragma once

#include "installer/engine/util/Table.h"

// The options of a command line: "-name", "-name=value" or "--name=value",
// values optionally in double quotes, in the order they stand.
class CommandLine {
public:
    CommandLine() = default;
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    enum ParseResult { kParsed = 0, kNotAnOption = -1, kUnclosedQuote = -2 };

    // text is the whole command line, program name first. A lone escape byte
    // in a value is dropped and lets a following double quote stand inside a
    // quoted value. A multi-byte UTF-8 character is taken whole, so an
    // escape byte from 0x80 up is one only where it is no part of such a
    // character. Options read before a failure stay.
    int Parse(const char* text, unsigned char escape);

    // Names compare without regard to ASCII case; the first match wins.
    // 1 when found (the value read like strtol, the empty text giving 0),
    // 0 otherwise with the target untouched.
    int GetInt(const char* name, int* target) const;
    // The value stays owned by the command line.
    int GetString(const char* name, const char** target) const;

    int Count() const { return options.Count(); }

private:
    struct Option {
        char* name;
        char* value;
    };
    const Option* Find(const char* name) const;

    InstallerUtils::Table<Option*, 100> options{100};
};

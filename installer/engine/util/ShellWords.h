#pragma once

#include <string>
#include <string_view>
#include <vector>

// The command texts a user may paste into a shell (the registered
// uninstaller's): written and read by the POSIX shell's quoting rules,
// without expansions.

// The text as one word: in single quotes, each ' inside written '\''.
std::string ShellQuoted(std::string_view text);

// The words of a command text as sh splits them: blanks and tabs separate;
// single quotes keep every byte; in double quotes a backslash escapes only
// $ ` " and \; elsewhere it escapes the next byte. A quote left open runs
// to the end. A command written with double quotes around Windows paths
// reads as it was written.
std::vector<std::string> SplitShellWords(std::string_view text);

#pragma once

#include <string>

// The process command line as one text, rebuilt from argv for the option
// parser: the program path in double quotes (without any of its own), then
// each argument after a blank. An option whose value is empty or holds a
// blank or a double quote is written
// -name="value" with the escape byte before each inner quote, so the parser
// gives back exactly the value the shell passed.
inline constexpr unsigned char kCommandLineEscape = 0xAC;
std::string RebuildCommandLine(int argc, const char* const* argv);

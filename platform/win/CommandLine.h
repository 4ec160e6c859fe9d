#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win {

// Splits a Windows command text into argv by the published rules of the C
// runtime: blanks and tabs separate arguments; double quotes group and are
// dropped, "" inside quotes is one quote; 2n backslashes before a quote give
// n backslashes, 2n+1 give n and a literal quote; other backslashes are
// literal. The first argument is the program: quotes group it, backslashes
// in it are literal.
std::vector<std::string> SplitCommandLine(std::string_view text);

// The same rules for a text of arguments only (no program first).
std::vector<std::string> SplitArguments(std::string_view text);

// Puts value in place of the first "%1" of the arguments after the program
// (the split has removed the quotes around it); with none, value becomes one
// more argument. The value is never split, whatever it holds.
void FillPlaceholder(std::vector<std::string>* argv, const std::string& value);

}  // namespace win

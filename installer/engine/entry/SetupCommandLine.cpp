#include "installer/engine/entry/SetupCommandLine.h"

#include <cstring>

namespace {

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += static_cast<char>(kCommandLineEscape);
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string RebuildCommandLine(int argc, const char* const* argv)
{
    // The program comes first only for the parser to skip; a double quote
    // in its path would end it early there, so its quotes are left out.
    std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    std::erase(program, '"');
    std::string line = "\"" + program + "\"";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i] != nullptr ? argv[i] : "";
        line += ' ';
        // An empty value is quoted too: bare, the parser would take the next
        // argument for it.
        const bool emptyValue = !argument.empty() && argument.back() == '=';
        if (argument.find_first_of(" \t\"") == std::string::npos && !emptyValue) {
            line += argument;
            continue;
        }
        const size_t equals = argument.find('=');
        if (argument[0] == '-' && equals != std::string::npos)
            line += argument.substr(0, equals + 1) + Quoted(argument.substr(equals + 1));
        else
            line += Quoted(argument);
    }
    return line;
}

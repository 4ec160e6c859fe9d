#pragma once

#include <string>
#include <vector>

// The preprocessor the shader assembler runs first: object-like #define,
// #undef, #if / #ifdef / #ifndef / #elif / #else / #endif with integer
// expressions (!, &&, ||, ==, !=, <, >, <=, >=, parentheses, defined()).
// Comments are removed; every line keeps its number.
namespace d3d9sw {

struct SourceLine {
    int number = 0;  // from 1
    std::string text;
};

// The lines that survive the conditions, macros replaced; false with a
// message naming the line when a directive is malformed.
bool Preprocess(const std::string& source, std::vector<SourceLine>& lines, std::string& error);

}  // namespace d3d9sw

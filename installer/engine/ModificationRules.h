#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Lines of text without their line ends.
struct LineArray {
    std::vector<std::string> lines;
    int Count() const { return static_cast<int>(lines.size()); }
};

// Reads one line of any length from a stream, its line feed removed: false
// at the end of the stream (or on a read error, which ferror tells).
bool ReadTextLine(FILE* stream, std::string* line);

// A modification file: a count N, N anchor lines, a count M (blank lines
// before it are passed over), M lines to add after every place where the N
// anchor lines stand in a row.
class ModificationRules {
public:
    // False, with the reason, for a file that cannot be read, a count that
    // is missing, negative or N = 0 (nothing to anchor on), or fewer lines
    // than announced. Lines are taken whole, whatever their length.
    bool Read(const char* path, std::string* error);

    const LineArray& Anchors() const { return anchors; }
    const LineArray& Additions() const { return additions; }

private:
    LineArray anchors;
    LineArray additions;
};

/*
 * Parses a rules file into two line lists, anchors and additions. Each list is preceded by its
 * count, and blank lines may stand before the second count: "2", two anchors, a blank line, "1",
 * one addition. Read keeps a running ok flag, so the first problem sets the error text, later
 * stages are skipped and the stream is closed in one place.
 */
#include "installer/engine/ModificationRules.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/types.h>

#include "installer/engine/util/Utf8Files.h"

// Strips only the newline, so a carriage return stays in the line. A last line without a newline
// still counts as one.
bool ReadTextLine(FILE* stream, std::string* line)
{
    // getline keeps NUL bytes, so no line is cut at one.
    char* buffer = nullptr;
    size_t capacity = 0;
    const ssize_t length = getline(&buffer, &capacity, stream);
    if (length < 0) {
        // getline may have allocated the buffer even when it fails, so it is freed here too.
        std::free(buffer);
        line->clear();
        return false;
    }
    line->assign(buffer, static_cast<size_t>(length));
    std::free(buffer);
    if (!line->empty() && line->back() == '\n')
        line->pop_back();
    return true;
}

namespace {

// The count at the start of a line: false when none is there or it is
// negative. The rest of the line is ignored.
bool ReadCount(const std::string& line, long* count)
{
    const char* start = line.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    // "3 lines" gives 3; "abc", "-1" and anything above INT_MAX are refused.
    if (end == start || errno == ERANGE || value < 0 || value > INT_MAX)
        return false;
    *count = value;
    return true;
}

bool IsBlank(const std::string& line)
{
    // Taken as unsigned char because isspace is undefined for negative values. An empty line is
    // blank.
    for (unsigned char c : line)
        if (!std::isspace(c))
            return false;
    return true;
}

// Reads count lines; the array grows as they come, never by what the file
// claims.
bool ReadLines(FILE* f, long count, LineArray* into)
{
    std::string line;
    for (long i = 0; i < count; ++i) {
        if (!ReadTextLine(f, &line))
            return false;
        into->lines.push_back(line);
    }
    return true;
}

}  // namespace

// Replaces the earlier contents of both lists. After a failure they may hold the lines read so
// far, so use them only when this returns true.
bool ModificationRules::Read(const char* path, std::string* error)
{
    anchors.lines.clear();
    additions.lines.clear();
    FILE* f = OpenFileUtf8(path, "rt");
    if (f == nullptr) {
        *error = std::string("cannot open ") + (path != nullptr ? path : "");
        return false;
    }
    std::string line;
    long anchorCount = 0;
    long addCount = 0;
    bool ok = ReadTextLine(f, &line) && ReadCount(line, &anchorCount);
    // At least one anchor is required, whereas a count of 0 additions is accepted.
    if (ok && anchorCount == 0) {
        *error = "no anchor lines";
        ok = false;
    } else if (!ok) {
        *error = "no count of anchor lines";
    }
    if (ok && !ReadLines(f, anchorCount, &anchors)) {
        *error = "fewer anchor lines than announced";
        ok = false;
    }
    if (ok) {
        bool counted = false;
        while (ReadTextLine(f, &line))
            if (!IsBlank(line)) {
                counted = ReadCount(line.substr(line.find_first_not_of(" \t\r\v\f")), &addCount);
                break;
            }
        if (!counted) {
            *error = "no count of lines to add";
            ok = false;
        }
    }
    if (ok && !ReadLines(f, addCount, &additions)) {
        *error = "fewer lines to add than announced";
        ok = false;
    }
    if (ok && std::ferror(f)) {
        *error = "read error";
        ok = false;
    }
    std::fclose(f);
    return ok;
}

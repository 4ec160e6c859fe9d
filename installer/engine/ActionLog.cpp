/*
 * Reads, looks up and rewrites the variable section of an action log: a NUMVARS line with a count,
 * then VAR lines with a name and a value. Readers call ReadVariableCount first, which leaves the
 * stream on the line after the count, then take that many lines through TrimTrailingSpace and
 * SplitLogVariable. FindLogVariable and LoadLogVariables report trouble by return value, while
 * LoadPreviousVariables and RewriteLogVariables throw. RewriteLogVariables replaces the section in
 * an existing log and carries the other lines over unchanged.
 */
#include "installer/engine/ActionLog.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/StrCopyN.h"
#include "installer/engine/Installer.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/ReplaceFile.h"
#include "installer/engine/util/Utf8Files.h"

namespace {

// One fgets call takes at most 2057 characters of a line, since the terminator uses the last
// place.
constexpr int kLineSize = 2058;

// A fixed set, so trimming does not depend on the locale, and bytes above 0x7F can be passed
// without the cast isspace would need.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Reads the log up to the first line holding NUMVARS and returns its count;
// false when there is none or it names no number.
bool ReadVariableCount(FILE* file, int* count, bool* found)
{
    char line[kLineSize];
    *found = false;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strstr(line, "NUMVARS") == nullptr)
            continue;
        *found = true;
        // The word may stand anywhere in the line to set found, but the number is read only when
        // the line begins with it. The TAB in the format matches any run of white space, and %i
        // also takes hexadecimal and octal numbers.
        return std::sscanf(line, "NUMVARS\t%i", count) == 1;
    }
    return false;
}

// Owns the stream and closes it on every return and throw. Copying is disabled because two owners
// would close the same stream twice.
class ClosingFile {
public:
    explicit ClosingFile(FILE* f) : file(f) {}
    ~ClosingFile()
    {
        if (file != nullptr)
            std::fclose(file);
    }
    ClosingFile(const ClosingFile&) = delete;
    ClosingFile& operator=(const ClosingFile&) = delete;
    FILE* get() const { return file; }

private:
    FILE* file;
};

}  // namespace

char* TrimTrailingSpace(char* text)
{
    if (text == nullptr)
        return text;
    size_t length = std::strlen(text);
    // Works back from the end, so a text of white space alone becomes empty. A line with an empty
    // value also loses the TAB after its name, which SplitLogVariable allows for.
    while (length > 0 && IsSpace(text[length - 1]))
        text[--length] = 0;
    return text;
}

char* SkipLogField(char* cursor)
{
    // Both loops stop at the terminator, so after the last field the result is an empty string,
    // not null.
    while (*cursor != 0 && *cursor != '\t')
        ++cursor;
    while (*cursor == '\t')
        ++cursor;
    return cursor;
}

bool SplitLogVariable(char* line, char** name, char** value)
{
    if (std::strncmp(line, "VAR\t", 4) != 0)
        return false;
    char* start = SkipLogField(line);
    if (*start == 0)
        return false;
    char* end = start;
    while (*end != 0 && *end != '\t')
        ++end;
    // The value must be located before the name is terminated, or the search would stop at the new
    // terminator and find nothing. "VAR<TAB>dir<TAB>/opt" gives "dir" and "/opt"; without a value,
    // rest is already the empty end of the line. Both results point into line and last only as
    // long as its contents.
    char* rest = SkipLogField(end);
    *end = 0;
    *name = start;
    *value = rest;
    return true;
}

int FindLogVariable(const char* path, const char* name, char* buffer, int capacity)
{
    if (path == nullptr || name == nullptr)
        return 0;
    ClosingFile log(OpenFileUtf8(path, "rt"));
    if (log.get() == nullptr)
        return 0;
    int count = 0;
    bool found = false;
    if (!ReadVariableCount(log.get(), &count, &found) || count <= 0)
        return 0;
    char line[kLineSize];
    for (int i = 0; i < count; ++i) {
        // A count beyond the end of the log reads no further.
        if (std::fgets(line, sizeof line, log.get()) == nullptr)
            return 0;
        char* varName;
        char* value;
        // A malformed line ends the lookup as not found, even if the variable stands further down.
        if (!SplitLogVariable(TrimTrailingSpace(line), &varName, &value))
            return 0;
        // The first match wins. The buffer is written only here, so it keeps its contents whenever
        // 0 is returned.
        if (std::strcmp(varName, name) == 0) {
            StrCopyN(buffer, value, capacity);
            return 1;
        }
    }
    return 0;
}

int Installer::WriteLogVariables(PConsole* writer)
{
    // The count has to equal the number of VAR lines after it, since readers take exactly that
    // many.
    LogLine(writer, "NUMVARS\t%i", variables.Count());
    for (int i = 0; i < variables.Count(); ++i)
        LogLine(writer, "VAR\t%s\t%s", variables.At(i)->name, variables.At(i)->value);
    return 0;
}

int Installer::LoadLogVariables()
{
    if (actionLog == nullptr)
        return -1;
    // The log is already open and may stand anywhere, so the search starts from the top.
    std::rewind(actionLog);
    int count = 0;
    bool found = false;
    // A log without a NUMVARS line simply has nothing to load and gives 0; a NUMVARS line without
    // a number is an error.
    if (!ReadVariableCount(actionLog, &count, &found))
        return found ? -1 : 0;
    char line[kLineSize];
    for (int i = 0; i < count; ++i) {
        char* name;
        char* value;
        if (std::fgets(line, sizeof line, actionLog) == nullptr ||
            !SplitLogVariable(TrimTrailingSpace(line), &name, &value))
            return -1;
        // Variables are set as they are read, so those before a bad line stay set when -1 is
        // returned.
        SetVariable(name, value);
    }
    return 0;
}

void Installer::LoadPreviousVariables(const char* logPath)
{
    char path[1024];
    // Without a path, the log of the current product is used.
    if (logPath == nullptr) {
        char product[1024];
        if (GetProductName(product, sizeof product) != 0)
            throw std::runtime_error("ERROR: Obtaining app name");
        if (!GetActionLogPath(product, path, sizeof path))
            throw std::runtime_error("ERROR: Obtaining actionlog filename");
        logPath = path;
    }
    ClosingFile log(OpenFileUtf8(logPath, "rb"));
    if (log.get() == nullptr)
        throw std::runtime_error("ERROR: Opening action file");
    int count = 0;
    bool found = false;
    if (!ReadVariableCount(log.get(), &count, &found))
        throw std::runtime_error("ERROR: No variables in action file");
    char line[kLineSize];
    for (int i = 0; i < count; ++i) {
        if (std::fgets(line, sizeof line, log.get()) == nullptr)
            throw std::runtime_error("ERROR: No readable input in log file where expected");
        char* name;
        char* value;
        // A line that is no variable is skipped but still uses up one of the count, unlike in
        // LoadLogVariables, where it ends the load.
        if (SplitLogVariable(TrimTrailingSpace(line), &name, &value))
            SetVariable(name, value);
    }
}

int Installer::RewriteLogVariables()
{
    char path[kPathSize];
    if (GetInstallLogFile(path, sizeof path) != 0)
        throw std::runtime_error("ERROR: Obtaining actionlog filename");
    // The whole log is read and checked first; the new one replaces it only
    // once it is completely written, so any failure leaves the log as it was.
    // Lines keep their ends and every byte, so the entry lines are copied
    // exactly.
    std::vector<std::string> lines;
    {
        long size = 0;
        char* bytes = nullptr;
        if (ReadWholeFile(path, &size, &bytes) != 0)
            throw std::runtime_error("ERROR: Opening action file");
        const std::string text = size > 0 ? std::string(bytes, static_cast<size_t>(size)) : std::string();
        delete[] bytes;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            // Each line keeps its newline; a last line without one runs to the end of the text.
            const size_t next = end == std::string::npos ? text.size() : end + 1;
            lines.push_back(text.substr(start, next - start));
            start = next;
        }
    }
    size_t head = 0;
    while (head < lines.size() && lines[head].find("NUMVARS") == std::string::npos)
        ++head;
    // The old section ends at the first line that is not a VAR line, whatever its count says. With
    // a title, NUMVARS, two VAR lines and an entry, head is 1 and rest is 4.
    size_t rest = head + 1;
    while (rest < lines.size() && lines[rest].compare(0, 4, "VAR\t") == 0)
        ++rest;
    // Without a NUMVARS line head equals the line count and rest lies one beyond it, so this check
    // covers that case as well as a section with no line after it.
    if (rest >= lines.size())
        throw std::runtime_error("ERROR: No variables in action file");
    const int result = ReplaceFileContents(HostPath(path).c_str(), "wb", [&](FILE* out) {
        // Once a write fails, ok stays false and the && skips all further writes.
        bool ok = true;
        for (size_t i = 0; i < head; ++i)
            ok = ok && std::fwrite(lines[i].data(), 1, lines[i].size(), out) == lines[i].size();
        ok = ok && std::fprintf(out, "NUMVARS\t%i\r\n", variables.Count()) > 0;
        for (int i = 0; i < variables.Count(); ++i)
            ok = ok && std::fprintf(out, "VAR\t%s\t%s\r\n", variables.At(i)->name, variables.At(i)->value) > 0;
        for (size_t i = rest; i < lines.size(); ++i)
            ok = ok && std::fwrite(lines[i].data(), 1, lines[i].size(), out) == lines[i].size();
        return ok;
    });
    if (result < 0)
        throw std::runtime_error("ERROR: Creating temp file for new log");
    return result;
}

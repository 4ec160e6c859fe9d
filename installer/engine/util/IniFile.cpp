/*
 * Reads and edits INI files as lists of lines. Every operation loads the whole file and walks it
 * once, with the latest header as the current section; lines ahead of the first header belong to
 * the section named "". WriteIniValue changes the list through Edit and then replaces the file,
 * while the two readers only copy text out. Keys are compared exactly, letter case included.
 */
#include "installer/engine/util/IniFile.h"

#include <cstring>
#include <string>

#include "foundation/FopenUtf8.h"
#include "foundation/StrCopyN.h"
#include "installer/engine/util/ReplaceFile.h"
#include "installer/engine/util/StringHelpers.h"
#include "installer/engine/util/TextLines.h"

namespace {

// The section name of a header line ("[name]..."), false for other lines.
bool HeaderName(const char* line, std::string& name)
{
    if (line[0] != '[')
        return false;
    // Text after the first closing bracket is ignored. A line with an opening bracket alone is
    // neither a header nor a key line, since LineKey refuses it as well.
    const char* close = std::strchr(line, ']');
    if (!close)
        return false;
    name.assign(line + 1, close);
    return true;
}

// The key of a key line, false for comments, headers and other lines.
bool LineKey(const char* line, std::string& key)
{
    if (line[0] == ';' || line[0] == '[')
        return false;
    // The key is everything before the first equals sign, blanks included: "k =v" has the key "k "
    // and "k=a=b" has the value "a=b".
    const char* eq = std::strchr(line, '=');
    if (!eq)
        return false;
    key.assign(line, eq);
    return true;
}

void ReadLines(const char* path, TextLines& lines)
{
    if (FILE* f = FopenUtf8(path, "rt")) {
        lines.Read(f);
        std::fclose(f);
    }
}

struct IniEdit {
    const char* section;
    const char* key;
    const char* value;
    const char* insertBefore;
};

void Edit(TextLines& lines, const IniEdit& e)
{
    const std::string keyLine = e.key && e.value ? std::string(e.key) + "=" + e.value : "";
    std::string current, previous, name;
    // insertAt follows the last header or key line passed, so a new key lands right after the
    // section's last key and ahead of trailing comments or blank lines. beforeLine stays -1 until
    // the insertBefore key is met.
    int insertAt = 0;
    int beforeLine = -1;
    for (int i = 0; i < lines.Count(); ++i) {
        if (HeaderName(lines.At(i), name)) {
            previous = current;
            current = name;
            if (!e.key) {
                // Stepping back makes the loop look at the line that moved up into this place.
                // current keeps the removed name, so the section's key lines go too, while its
                // comments stay.
                if (EqualNoCaseAscii(current.c_str(), e.section))
                    lines.Remove(i--);
                insertAt = i;
            } else if (EqualNoCaseAscii(previous.c_str(), e.section) && e.value) {
                // The section ended without the key.
                int at = e.insertBefore && beforeLine >= 0 ? beforeLine : insertAt + 1;
                lines.Insert(at < i ? at : i, keyLine.c_str());
                return;
            } else {
                insertAt = i;
            }
            continue;
        }
        if (!LineKey(lines.At(i), name) || !EqualNoCaseAscii(current.c_str(), e.section))
            continue;
        if (!e.key) {
            lines.Remove(i--);
        } else if (e.insertBefore && name == e.insertBefore) {
            beforeLine = insertAt = i;
        } else if (name != e.key) {
            insertAt = i;
        } else if (!e.value) {
            lines.Remove(i);
            return;
        } else if (e.insertBefore) {
            // With insertBefore, an old line of the key is only removed here; the new one is
            // written when the section or the file ends.
            lines.Remove(i--);
        } else {
            lines.Replace(i, keyLine.c_str());
            return;
        }
    }
    // Deletions have been done in the loop. What goes on from here is a value whose section ran to
    // the end of the file or was not there: an empty file gets "[s]" and then "k=v".
    if (!e.key || !e.value)
        return;
    if (current != e.section)
        lines.Append(("[" + std::string(e.section) + "]").c_str());
    if (beforeLine >= 0)
        lines.Insert(beforeLine, keyLine.c_str());
    else
        lines.Append(keyLine.c_str());
}

}  // namespace

int WriteIniValue(const char* path, const char* section, const char* key, const char* value, const char* insertBefore)
{
    if (!path)
        return 0;
    TextLines lines;
    ReadLines(path, lines);
    // A null section stands for the lines ahead of the first header. The file is written back even
    // when Edit has changed nothing.
    Edit(lines, IniEdit{section ? section : "", key, value, insertBefore});
    return ReplaceFileContents(path, "wt", [&lines](FILE* f) { return lines.Write(f); }) == 0 ? 1 : 0;
}

int ReadIniValue(const char* path, const char* section, const char* key, const char* defaultValue, char* buffer,
                 int size)
{
    if (!path || !buffer || size <= 0 || (!section && key))
        return 0;
    FILE* f = FopenUtf8(path, "rt");
    if (!f)
        return 0;
    TextLines lines;
    lines.Read(f);
    std::fclose(f);

    int position = 0;
    // One byte is held back for the final NUL. Listing the names A and BC places 2 and 3 bytes, so
    // position is 5, buffer[5] gets the extra NUL and 5 is returned.
    auto put = [&](const char* text) { position += StrCopyN(buffer + position, text, size - position - 1); };
    std::string current, name;
    bool found = false;
    for (int i = 0; i < lines.Count() && !found; ++i) {
        const char* line = lines.At(i);
        if (HeaderName(line, name)) {
            current = name;
            if (!section)
                put(name.c_str());
        } else if (section && LineKey(line, name)) {
            if (!key && EqualNoCaseAscii(current.c_str(), section)) {
                put(name.c_str());
            } else if (key && name == key && current == section) {
                put(line + name.size() + 1);
                found = true;
            }
        }
    }
    if (key && !found && defaultValue)
        put(defaultValue);
    buffer[position] = 0;
    return position;
}

int FindIniKey(const char* path, const char* section, const char* key, char* buffer, int size)
{
    if (!path || !section || !key || !buffer || size <= 0)
        return 0;
    FILE* f = FopenUtf8(path, "rt");
    if (!f)
        return 0;
    TextLines lines;
    lines.Read(f);
    std::fclose(f);
    std::string current, name;
    for (int i = 0; i < lines.Count(); ++i) {
        const char* line = lines.At(i);
        if (HeaderName(line, name)) {
            // The writer adds a missing key where its first section ends.
            if (EqualNoCaseAscii(current.c_str(), section))
                return 0;
            current = name;
        } else if (LineKey(line, name) && name == key && EqualNoCaseAscii(current.c_str(), section)) {
            StrCopyN(buffer, line + name.size() + 1, size);
            return 1;
        }
    }
    return 0;
}

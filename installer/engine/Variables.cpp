/*
 * Keeps the engine's table of named texts: sets them, reads them and puts them into other text.
 * FindVariable maps a name to a position in variables through variableIndex, and AddVariableRecord
 * keeps the two in step when a record is added. A few built-in names are answered by GetVariable
 * without the table, and the setters refuse them. ExpandVariables replaces names in square
 * brackets and relies on GetVariable's -1 to recognise an unknown one.
 */
#include <cstring>

#include "foundation/StrCopyN.h"
#include "installer/engine/Installer.h"
#include "installer/engine/util/PathText.h"
#include "installer/engine/util/ProcessFacts.h"
#include "installer/engine/util/StringHelpers.h"
#include "platform/win/Processes.h"

namespace {

constexpr int kTextSize = VariableRecord::kTextSize;

// Zero-fills the buffer and copies at most size - 1 bytes, so the value is
// always terminated.
void WriteValue(char* buffer, int size, const char* value)
{
    if (size <= 0)
        return;
    std::memset(buffer, 0, static_cast<size_t>(size));
    StrCopyN(buffer, value, size);
}

// The field must be one of a record's arrays, kTextSize bytes long; longer text is cut to fit.
void StoreText(char* field, const char* text) { StrCopyN(field, text, kTextSize); }

// The names GetVariable answers itself; they cannot be set.
bool IsBuiltIn(const char* name)
{
    for (const char* builtIn : {"HAVE_RPM", "HAVE_DPKG", "GUI_INSTALL", "INSTALLER_DIR"})
        if (EqualNoCaseAscii(name, builtIn))
            return true;
    return false;
}

}  // namespace

int Installer::FindVariable(const char* name) const
{
    const auto found = variableIndex.find(name);
    return found != variableIndex.end() ? found->second : -1;
}

// For a name that is not in the table yet; a second record under the same name would take over the
// index entry and hide the first. The count is read before AddNew, when it equals the position the
// new record gets.
VariableRecord& Installer::AddVariableRecord(const char* name)
{
    const int index = variables.Count();
    VariableRecord& record = *variables.AddNew();
    record = VariableRecord();
    StoreText(record.name, name);
    variableIndex[record.name] = index;
    return record;
}

// Returns the table position, -2 for a built-in name and -1 for an unknown one, which leaves the
// buffer untouched. A caller therefore has to test for -1 and not for a negative result.
int Installer::GetVariable(const char* name, char* buffer, int size)
{
    if (name == nullptr || name[0] == 0 || buffer == nullptr)
        return -1;
    if (EqualNoCaseAscii(name, "HAVE_RPM") || EqualNoCaseAscii(name, "HAVE_DPKG")) {
        // The probe is started directly, never through a shell, its output
        // going to /dev/null.
        const char* program = EqualNoCaseAscii(name, "HAVE_RPM") ? "rpm" : "dpkg";
        WriteValue(buffer, size, win::ProgramSucceeds({program, "--version"}) ? "1" : "0");
        return -2;
    }
    if (EqualNoCaseAscii(name, "GUI_INSTALL")) {
        WriteValue(buffer, size, graphicalFlag ? "1" : "0");
        return -2;
    }
    if (EqualNoCaseAscii(name, "INSTALLER_DIR")) {
        char folder[kPathSize];
        GetProgramDirectory(folder, sizeof folder);
        WriteValue(buffer, size, folder);
        return -2;
    }
    const int index = FindVariable(name);
    if (index >= 0)
        WriteValue(buffer, size, variables.At(index)->value);
    return index;
}

// A null value keeps the text of a variable that exists, but creates a new one empty.
int Installer::SetVariable(const char* name, const char* value)
{
    if (name == nullptr || name[0] == 0)
        return -1;
    if (IsBuiltIn(name))
        return -1;
    const int index = FindVariable(name);
    if (index >= 0) {
        VariableRecord& record = *variables.At(index);
        StoreText(record.name, name);
        CollapseSeparators(record.defaultValue);
        if (value != nullptr)
            StoreText(record.value, value);
        CollapseSeparators(record.value);
        // The value is now a fixed text and no longer a recalculated one; this is settled before
        // RecalculateValues runs.
        record.rawText[0] = 0;
        record.recalculate = 0;
        RecalculateValues(index);
        return 0;
    }
    VariableRecord& record = AddVariableRecord(name);
    StoreText(record.value, value != nullptr ? value : "");
    CollapseSeparators(record.value);
    return 0;
}

int Installer::GetDefaultValue(const char* name, char* buffer, int size)
{
    if (name == nullptr || buffer == nullptr)
        return -1;
    const int index = FindVariable(name);
    if (index >= 0)
        WriteValue(buffer, size, variables.At(index)->defaultValue);
    return index;
}

// A null value keeps what an existing record holds, while a null rawText or defaultValue empties
// its field. Unlike SetVariable, this does not start RecalculateValues.
int Installer::DefineVariable(const char* name, const char* value, const char* rawText, int recalculate,
                              const char* defaultValue)
{
    if (name == nullptr || name[0] == 0)
        return -1;
    if (IsBuiltIn(name))
        return -1;
    const int index = FindVariable(name);
    VariableRecord& record = index >= 0 ? *variables.At(index) : AddVariableRecord(name);
    if (value != nullptr) {
        StoreText(record.value, value);
        CollapseSeparators(record.value);
    }
    StoreText(record.rawText, rawText != nullptr ? rawText : "");
    record.recalculate = recalculate ? 1 : 0;
    StoreText(record.defaultValue, defaultValue != nullptr ? defaultValue : "");
    CollapseSeparators(record.defaultValue);
    return 0;
}

int Installer::SetVariableDefault(const char* name, const char* value)
{
    if (name == nullptr || name[0] == 0)
        return -1;
    if (IsBuiltIn(name))
        return -1;
    const int index = FindVariable(name);
    if (index < 0) {
        VariableRecord& record = AddVariableRecord(name);
        StoreText(record.defaultValue, value != nullptr ? value : "");
        CollapseSeparators(record.defaultValue);
        // A variable first met through its default starts out with that default as its value; one
        // that exists keeps its value below.
        StoreText(record.value, record.defaultValue);
        return 0;
    }
    VariableRecord& record = *variables.At(index);
    if (value != nullptr)
        StoreText(record.defaultValue, value);
    CollapseSeparators(record.defaultValue);
    CollapseSeparators(record.value);
    CollapseSeparators(record.rawText);
    record.recalculate = 0;
    RecalculateValues(index);
    return 0;
}

// Makes one pass over the text: [APP]/bin with APP set to /opt/x gives /opt/x/bin. Inserted values
// are not scanned again, so brackets inside them stay as they are. Output too long for the buffer
// is cut at size - 1 bytes, and the result is still 0.
int Installer::ExpandVariables(const char* text, char* buffer, int size)
{
    if (buffer == nullptr)
        return -1;
    if (size <= 0)
        return 0;
    int out = 0;
    auto put = [&](const char* piece, size_t length) {
        for (size_t i = 0; i < length && out < size - 1; ++i)
            buffer[out++] = piece[i];
    };
    for (const char* p = text; p != nullptr && *p != 0 && out < size - 1;) {
        if (*p != '[') {
            buffer[out++] = *p++;
            continue;
        }
        const char* start = p + 1;
        const char* close = std::strchr(start, ']');
        const size_t length = close != nullptr ? static_cast<size_t>(close - start) : std::strlen(start);
        // Names longer than 127 bytes are no variable's: the text stays.
        char name[128];
        char value[kTextSize];
        int found = -1;
        if (length < sizeof name) {
            std::memcpy(name, start, length);
            name[length] = 0;
            found = GetVariable(name, value, sizeof value);
        }
        // Only -1 means unknown: a built-in name answers -2 and its value is used like any other.
        if (found == -1) {
            put("[", 1);
            put(start, length);
            put("]", 1);
        } else {
            put(value, std::strlen(value));
        }
        p = close != nullptr ? close + 1 : start + length;
    }
    buffer[out] = 0;
    return 0;
}


#pragma once

#include <string>

#include "installer/engine/ErrorSummary.h"
#include "installer/engine/InstallerUI.h"

// One system change shown to the user: its line in the details list and,
// when it failed, in the error summary. Without a front end, nothing. The
// text is cut to capacity - 1 bytes.
inline void ReportChange(InstallerUI* ui, ErrorSummary& summary, bool ok, std::string text, size_t capacity)
{
    if (ui == nullptr)
        return;
    if (capacity > 0 && text.size() > capacity - 1)
        text.resize(capacity - 1);
    ui->AddDetailLine(nullptr, nullptr, text.c_str(), 0, 0);
    if (!ok)
        summary.Add(text.c_str());
}

// A record into the caller's buffer, whole or not at all: a record cut
// short would undo something else.
inline bool StoreRecord(const std::string& text, char* record, int recordSize)
{
    if (record == nullptr || recordSize <= 0 || text.size() >= static_cast<size_t>(recordSize))
        return false;
    text.copy(record, text.size());
    record[text.size()] = 0;
    return true;
}

// The text of a record up to the next TAB, and the cursor moved past the
// TABs after it.
inline std::string RecordField(const char** cursor)
{
    const char* c = *cursor;
    const char* end = c;
    while (*end != 0 && *end != '\t')
        ++end;
    std::string field(c, end);
    while (*end == '\t')
        ++end;
    *cursor = end;
    return field;
}

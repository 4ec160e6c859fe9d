#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win/gui/WinTypes.h"

// Headless file dialogs. Nothing is shown: each dialog is recorded, and its
// answer is the next one queued, or a cancel when none is queued. Safe to
// call from any thread.

struct OPENFILENAMEW {
    DWORD lStructSize = sizeof(OPENFILENAMEW);
    HWND hwndOwner = nullptr;
    // Pairs of a name and a pattern, each ended by a null, the list by a
    // second null.
    const wchar_t* lpstrFilter = nullptr;
    // Receives the chosen path; room for nMaxFile characters with the null.
    wchar_t* lpstrFile = nullptr;
    DWORD nMaxFile = 0;
    const wchar_t* lpstrInitialDir = nullptr;
    const wchar_t* lpstrTitle = nullptr;
    DWORD Flags = 0;
    // Appended after a dot to a chosen name without an extension.
    const wchar_t* lpstrDefExt = nullptr;
};

// Non-zero when a file was chosen. A chosen path that does not fit the
// buffer counts as a failure and leaves the buffer as it was.
BOOL GetOpenFileNameW(OPENFILENAMEW* request);
BOOL GetSaveFileNameW(OPENFILENAMEW* request);

namespace FileDialogs {

// A dialog as it was asked for.
struct Shown {
    bool open;
    HWND owner;
    // The filter's strings in order: name, pattern, name, pattern, ...
    std::vector<std::wstring> filter;
    std::wstring initialDir;
    DWORD maxFile;
    BOOL result;
    std::wstring defaultExtension;
};

// The answer of the next dialog: a path, or nullopt for a cancel.
void QueueAnswer(std::optional<std::wstring> path);
std::vector<Shown> TakeShown();
void Clear();

}  // namespace FileDialogs

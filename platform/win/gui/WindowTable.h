#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/gui/WinTypes.h"

class ThreadQueue;
struct IconImage;

// The record behind a window handle. Only the owning thread changes it; other
// threads read nothing but the owner, which never changes.
struct WindowRecord {
    HWND handle = nullptr;
    std::wstring className;
    WNDPROC proc = nullptr;
    HWND parent = nullptr;
    std::vector<HWND> children;
    int id = 0;
    DWORD style = 0, exStyle = 0;
    std::wstring text;
    RECT rect{};
    bool enabled = true, visible = false, invalid = false, destroying = false;
    LONG_PTR userData = 0;
    // Small and big icon (WM_SETICON).
    const IconImage* icons[2] = {};
    // What the window shows: its client area's pixel words, top row first,
    // made by the first GetDC and kept at the client size.
    std::vector<uint32_t> surface;
    int surfaceWidth = 0, surfaceHeight = 0;
    std::shared_ptr<ThreadQueue> owner;
};

namespace WindowTable {

// The live record of a handle, or null.
std::shared_ptr<WindowRecord> Find(HWND hwnd);
// A visible window of the queue's thread waiting for WM_PAINT, matching the
// filter (null: any).
HWND FindInvalid(const ThreadQueue* owner, HWND filter);

}  // namespace WindowTable

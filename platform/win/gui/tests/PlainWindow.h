#pragma once

#include "platform/win/gui/Window.h"

// A top-level window of a class that handles nothing itself, for tests
// that only need something to draw into.
inline LRESULT PlainWindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l)
{
    return DefWindowProcW(hwnd, message, w, l);
}

inline HWND MakePlainWindow(int width, int height)
{
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = PlainWindowProc;
        wc.lpszClassName = L"PlainTestWindow";
        return RegisterClassW(&wc) != 0;
    }();
    return registered ? CreateWindowExW(0, L"PlainTestWindow", L"", 0, 0, 0, width, height, nullptr, nullptr,
                                        nullptr, nullptr)
                      : nullptr;
}

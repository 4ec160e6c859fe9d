#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/maxsdk/sdk/ViewExp.h"
#include "platform/win/gui/WinTypes.h"

// The host's colour picker, modal. Nothing is shown: each picker is recorded
// and answered by the next colour queued, or cancelled when none is queued.

// Told of the picker's steps; the headless picker has none to tell.
class HSVCallback {
public:
    virtual ~HSVCallback() = default;
    virtual void ButtonDown() {}
    virtual void ButtonUp(BOOL /*accept*/) {}
    virtual void ColorChanged(DWORD /*colour*/, BOOL /*buttonUp*/) {}
    virtual void BeingDestroyed(IPoint2 /*position*/) {}
};

// colour (COLORREF layout) is the picker's start and, when one is chosen,
// its answer. Non-zero when a colour was chosen.
int HSVDlg_Do(HWND owner, DWORD* colour, IPoint2* position, HSVCallback* callback, const wchar_t* title);

namespace HSVDialogs {

struct Shown {
    HWND owner;
    DWORD initial;
    std::wstring title;
    bool hadCallback;
};

void QueueAnswer(std::optional<DWORD> colour);
std::vector<Shown> TakeShown();
void Clear();

}  // namespace HSVDialogs

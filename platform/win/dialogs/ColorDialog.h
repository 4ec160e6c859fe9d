#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win/gui/WinTypes.h"

// The headless colour dialog. Nothing is shown: each dialog is recorded, and
// its answer is the next one queued, or a cancel when none is queued. Safe
// to call from any thread.

constexpr DWORD CC_RGBINIT = 0x1;

struct CHOOSECOLORW {
    DWORD lStructSize = sizeof(CHOOSECOLORW);
    HWND hwndOwner = nullptr;
    // The colour (COLORREF layout) the dialog starts at with CC_RGBINIT, and
    // the chosen one.
    uint32_t rgbResult = 0;
    // Sixteen custom colours.
    uint32_t* lpCustColors = nullptr;
    DWORD Flags = 0;
};

// Non-zero when a colour was chosen into rgbResult; a cancel leaves it.
BOOL ChooseColorW(CHOOSECOLORW* request);

namespace ColorDialogs {

struct Shown {
    HWND owner;
    uint32_t initial;
    DWORD flags;
    BOOL result;
};

// The answer of the next dialog: a colour, or nullopt for a cancel.
void QueueAnswer(std::optional<uint32_t> colour);
std::vector<Shown> TakeShown();
void Clear();

}  // namespace ColorDialogs

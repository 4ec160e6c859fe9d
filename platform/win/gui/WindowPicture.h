#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/gui/Gdi.h"

// A window as the user sees it: its own pixels with its visible children
// drawn over them at their places, later children on top, clipped to the
// window. Owned pop-ups are windows of their own and are left out.
namespace GdiPixels {
struct Picture {
    std::vector<uint32_t> words;
    int width = 0, height = 0;
    View AsView() const { return {words.data(), width, height}; }
};
// Empty for a window that is not there.
Picture Composed(HWND hwnd);
}  // namespace GdiPixels

#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/gui/WinTypes.h"

// Window icons. On the platform an icon resource holds images of several
// sizes in its own format; here a resource of type kIconResourceType holds
// one square image: its side as a little-endian 32-bit int, then side * side
// 0xAARRGGBB words, top row first.

inline constexpr char kIconResourceType[] = "Icon";

struct IconImage {
    int side = 0;
    std::vector<uint32_t> pixels;
};
using HICON = const IconImage*;

constexpr UINT WM_GETICON = 0x007F, WM_SETICON = 0x0080;
constexpr WPARAM ICON_SMALL = 0, ICON_BIG = 1;

// The module's icon `name` (MAKEINTRESOURCEA(id)), decoded at its first load
// and shared by every later one, as the platform shares loaded icons; null
// when the module has no such icon or its bytes are not one.
HICON LoadIconA(HINSTANCE module, const char* name);

#pragma once

#include <cstdint>
#include <span>

#include "platform/win/gui/WinTypes.h"

// Offers a square image of 0xAARRGGBB pixels, top row first, as the
// module's icon resource id.
void RegisterIconResource(HINSTANCE module, int id, std::span<const uint32_t> pixels, uint32_t side);

/*
 * Paints the flame from its letter picture, registers it as the module's icon and hands that icon
 * to windows. RegisterWindowIcon has to come before GiveWindowIcon, which loads the icon by its
 * id.
 */
#include "max/resources/WindowIcon.h"

#include <cstdint>
#include <iterator>
#include <vector>

#include "max/resources/IconResource.h"
#include "platform/win/gui/Icons.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Resources.h"

namespace {

// One letter a pixel: '.' clear, 'r' red, 'o' orange, 'y' yellow.
constexpr const char* kFlame[] = {
    "................", ".......r........", "......rr........", "......rrr.......",
    ".....rrrr...r...", ".....rroor..rr..", "....rroooorrrr..", "....rrooooorrr..",
    "...rrooyyoooorr.", "...rrooyyyooorr.", "..rrooyyyyyoorr.", "..rrooyyyyyoorr.",
    "..rroooyyyooorr.", "...rrooooooorr..", "....rrrrrrrrr...", "................",
};

// Letters other than the three colours, '.' among them, become fully transparent.
uint32_t Colour(char letter)
{
    switch (letter) {
    case 'r': return 0xFFC81E0Au;
    case 'o': return 0xFFF07814u;
    case 'y': return 0xFFFFDC3Cu;
    default: return 0x00000000u;
    }
}

}  // namespace

void RegisterWindowIcon(HINSTANCE module)
{
    // The number of rows serves as the width too, so a row needs as many letters as there are
    // rows, 16 here.
    const uint32_t side = std::size(kFlame);
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(side) * side);
    for (const char* row : kFlame)
        for (uint32_t x = 0; x < side; ++x)
            pixels.push_back(Colour(row[x]));
    RegisterIconResource(module, kWindowIconId, pixels, side);
}

void GiveWindowIcon(HWND window, HINSTANCE module)
{
    // One handle serves both sizes.
    HICON icon = LoadIconA(module, MAKEINTRESOURCEA(kWindowIconId));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

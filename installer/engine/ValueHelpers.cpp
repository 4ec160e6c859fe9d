/*
 * Turns a hex colour into a number with its outer bytes swapped: FF8000 gives 0x0080FF.
 */
#include <cstdlib>

#include "installer/engine/Installer.h"

int ParseColourText(const char* text)
{
    if (text == nullptr)
        return -1;
    const unsigned long rgb = std::strtoul(text, nullptr, 16) & 0xFFFFFFul;
    return static_cast<int>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}


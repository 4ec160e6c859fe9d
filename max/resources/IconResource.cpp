/*
 * Packs a square icon into one resource block: the side in four bytes, then the pixels.
 */
#include "max/resources/IconResource.h"

#include <cstring>
#include <vector>

#include "platform/win/gui/Icons.h"
#include "platform/win/gui/Resources.h"

void RegisterIconResource(HINSTANCE module, int id, std::span<const uint32_t> pixels, uint32_t side)
{
    // A 16 by 16 icon takes 4 + 1024 = 1028 bytes.
    std::vector<uint8_t> bytes(sizeof side + pixels.size_bytes());
    std::memcpy(bytes.data(), &side, sizeof side);
    std::memcpy(bytes.data() + sizeof side, pixels.data(), pixels.size_bytes());
    RegisterResource(module, kIconResourceType, id, bytes.data(), bytes.size());
}

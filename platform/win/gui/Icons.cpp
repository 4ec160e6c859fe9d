/*
 * Decodes an icon resource on first request and hands out the same image afterwards: LoadIconA
 * finds the resource, then, under one mutex, has Decode fill its entry in a process-wide map if
 * that is still empty.
 */
#include "platform/win/gui/Icons.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win/gui/Resources.h"

namespace {

constexpr uint32_t kLargestSide = 256;

std::mutex& IconsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Resource entries live for the process, so their icons may too.
std::map<HRSRC, std::unique_ptr<IconImage>>& Loaded()
{
    static std::map<HRSRC, std::unique_ptr<IconImage>> icons;
    return icons;
}

std::unique_ptr<IconImage> Decode(const uint8_t* bytes, size_t size)
{
    uint32_t side = 0;
    if (size < sizeof side)
        return nullptr;
    std::memcpy(&side, bytes, sizeof side);
    // The side is bounded before it is multiplied, and the length must match exactly: a side of 16
    // needs 4 + 16 * 16 * 4 = 1028 bytes.
    if (side == 0 || side > kLargestSide || size != sizeof side + size_t(side) * side * sizeof(uint32_t))
        return nullptr;
    auto icon = std::make_unique<IconImage>();
    icon->side = int(side);
    icon->pixels.resize(size_t(side) * side);
    std::memcpy(icon->pixels.data(), bytes + sizeof side, icon->pixels.size() * sizeof(uint32_t));
    return icon;
}

}  // namespace

HICON LoadIconA(HINSTANCE module, const char* name)
{
    HRSRC resource = FindResourceA(module, name, kIconResourceType);
    if (resource == nullptr)
        return nullptr;
    std::lock_guard lock(IconsMutex());
    // Bytes that fail to decode leave a null entry, so a later call tries them again.
    std::unique_ptr<IconImage>& icon = Loaded()[resource];
    if (!icon)
        icon = Decode(static_cast<const uint8_t*>(LockResource(LoadResource(module, resource))),
                      SizeofResource(module, resource));
    return icon.get();
}

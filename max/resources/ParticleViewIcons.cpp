#include "max/resources/ParticleViewIcons.h"

#include <cstdint>
#include <vector>

#include "max/resources/IconResource.h"

namespace {

constexpr uint32_t kSide = 16;
constexpr uint32_t kFrame = 0xFF202020u;

// A square tile of one colour in a frame: the Particle View draws its
// items' names beside their icons, so the colour only tells the state.
std::vector<uint32_t> Tile(uint32_t fill, uint32_t frame)
{
    std::vector<uint32_t> pixels(size_t(kSide) * kSide, fill);
    for (uint32_t i = 0; i < kSide; ++i) {
        pixels[i] = pixels[(kSide - 1) * kSide + i] = frame;
        pixels[i * kSide] = pixels[i * kSide + kSide - 1] = frame;
    }
    return pixels;
}

struct IconColour {
    ParticleViewIcon id;
    uint32_t fill;
    uint32_t frame = kFrame;
};

// A depot mask is black where its image shows: all of the tile.
constexpr uint32_t kActive = 0xFFF07814u, kInactive = 0xFF8C8C8Cu, kMask = 0xFF000000u;
constexpr IconColour kIcons[] = {
    {kBirthActiveIcon, kActive},     {kBirthInactiveIcon, kInactive}, {kForceActiveIcon, kActive},
    {kForceInactiveIcon, kInactive}, {kTestActiveIcon, kActive},      {kTestTrueIcon, 0xFF30B040u},
    {kTestFalseIcon, 0xFFC83020u},   {kBirthDepotImage, kActive},     {kBirthDepotMask, kMask, kMask},
    {kForceDepotImage, kActive},     {kForceDepotMask, kMask, kMask}, {kTestDepotImage, kActive},
    {kTestDepotMask, kMask, kMask},
};

}  // namespace

void RegisterParticleViewIcons(HINSTANCE module)
{
    for (const IconColour& icon : kIcons)
        RegisterIconResource(module, icon.id, Tile(icon.fill, icon.frame), kSide);
}

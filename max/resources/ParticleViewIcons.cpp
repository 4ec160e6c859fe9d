#include "max/resources/ParticleViewIcons.h"

#include <cstdint>
#include <vector>

#include "max/resources/IconResource.h"

namespace {

constexpr uint32_t kSide = 16;
constexpr uint32_t kFrame = 0xFF202020u;

// A square tile of one colour in a dark frame: the Particle View draws its
// items' names beside their icons, so the colour only tells the state.
std::vector<uint32_t> Tile(uint32_t fill)
{
    std::vector<uint32_t> pixels(size_t(kSide) * kSide, fill);
    for (uint32_t i = 0; i < kSide; ++i) {
        pixels[i] = pixels[(kSide - 1) * kSide + i] = kFrame;
        pixels[i * kSide] = pixels[i * kSide + kSide - 1] = kFrame;
    }
    return pixels;
}

struct IconColour {
    ParticleViewIcon id;
    uint32_t fill;
};

constexpr uint32_t kActive = 0xFFF07814u, kInactive = 0xFF8C8C8Cu;
constexpr IconColour kIcons[] = {
    {kBirthActiveIcon, kActive},     {kBirthInactiveIcon, kInactive}, {kForceActiveIcon, kActive},
    {kForceInactiveIcon, kInactive}, {kTestActiveIcon, kActive},      {kTestTrueIcon, 0xFF30B040u},
    {kTestFalseIcon, 0xFFC83020u},
};

}  // namespace

void RegisterParticleViewIcons(HINSTANCE module)
{
    for (const IconColour& icon : kIcons)
        RegisterIconResource(module, icon.id, Tile(icon.fill), kSide);
}

#pragma once

#include "platform/win/gui/WinTypes.h"

// The particle tools' icons in the Particle View, by resource id: those of
// their states, and the depot's image and mask of each tool.
enum ParticleViewIcon : int {
    kForceDepotMask = 119,
    kForceDepotImage = 120,
    kForceInactiveIcon = 123,
    kForceActiveIcon = 124,
    kTestTrueIcon = 127,
    kTestFalseIcon = 128,
    kTestDepotImage = 129,
    kTestDepotMask = 130,
    kTestActiveIcon = 131,
    kBirthDepotMask = 136,
    kBirthDepotImage = 137,
    kBirthInactiveIcon = 138,
    kBirthActiveIcon = 139,
};
void RegisterParticleViewIcons(HINSTANCE module);

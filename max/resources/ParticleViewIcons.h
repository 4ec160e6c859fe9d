#pragma once

#include "platform/win/gui/WinTypes.h"

// The particle tools' icons in the Particle View, by resource id.
enum ParticleViewIcon : int {
    kForceInactiveIcon = 123,
    kForceActiveIcon = 124,
    kTestTrueIcon = 127,
    kTestFalseIcon = 128,
    kTestActiveIcon = 131,
    kBirthInactiveIcon = 138,
    kBirthActiveIcon = 139,
};
void RegisterParticleViewIcons(HINSTANCE module);

#pragma once

#include <array>

#include "foundation/Color.h"

// The emission curve a simulator starts with: five keys of black-body
// radiation, 1100 K to 3000 K in steps of 475 K. Each key's colour is the
// black-body colour in linear RGB normalised to its largest component (the
// hue), its power 683 times the colour's luminance Y.
struct EmissionKey {
    float kelvin;
    GlimraUtils::Color colour;
    float power;
};

std::array<EmissionKey, 5> DefaultEmissionKeys();

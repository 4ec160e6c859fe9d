#pragma once

#include <algorithm>
#include <cmath>

#include "foundation/cache/SolverUnits.h"

// 1 / kAmbientKelvin^3: the ambient's share of the cooling.
constexpr float kAmbientInverseCube = 3.7037037e-8f;

// The radiative-cooling law of the gas, for the state and the frame copy
// alike. Radiation relaxes 1 / Tk^3 towards 1 / 300^3 over the step, so a
// hot cell approaches the ambient from above. t is the temperature in
// ambient units, cube and fourth Tk^3 and Tk^4 as the caller computes them,
// cooling the step's cooling (3 sigma / 1000 x strength x seconds / cell
// size). Returns the cooled temperature, never above t.
inline float RadiativelyCooled(float t, float cube, float fourth, float cooling)
{
    const float inverseCube = 1.0f / cube;
    const float ambientShare = kAmbientInverseCube - inverseCube;
    // Past the float range Tk^4 is infinite and (B - 1) / B would be NaN.
    const float ratio = std::isinf(fourth) ? 1.0f : (fourth - 1.0f) / fourth;
    const float e = std::exp(-ratio * cooling / ambientShare);
    // Near 300 K the rounding of the relaxed value can land an ulp above t;
    // radiation never heats.
    return std::min(std::pow(inverseCube + (1.0f - e) * ambientShare, -0.33333334f) / kAmbientKelvin, t);
}

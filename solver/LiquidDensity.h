#pragma once

#include "foundation/cache/SolverParams.h"

// The liquid's density relative to air, and the density of a cell that
// mixes the two. A liquid setting of 0 (it may be anything from 0 up) would
// divide by zero wherever a liquid speed is taken from its momentum, and a
// liquid lighter than air makes the mixture of an overfull cell negative, so
// both are kept at or above a small floor. Every stage that weighs cells by
// their liquid takes them from here; for densities of 1 and more nothing
// changes.
constexpr float kMinLiquidDensity = 1e-3f;

// The density setting, at least the floor (a NaN setting gives the floor).
inline float LiquidDensity(const SolverParams& p)
{
    return p.liquidDensity >= kMinLiquidDensity ? p.liquidDensity : kMinLiquidDensity;
}

// (density - 1) x fraction + 1, at least the floor.
inline float MixtureDensity(float density, float fraction)
{
    const float mixture = (density - 1.0f) * fraction + 1.0f;
    return mixture >= kMinLiquidDensity ? mixture : kMinLiquidDensity;
}

// Whether MixtureDensity gave the floor rather than the mixture.
inline bool MixtureFloored(float density, float fraction)
{
    return !((density - 1.0f) * fraction + 1.0f >= kMinLiquidDensity);
}

#pragma once

#include "foundation/Vector.h"

// How a point is displaced: the offset added to it, the point at which the
// displacement map was read, the displacement direction and its amount. All
// zero when the point is not displaced.
struct DisplacementSample {
    GlimraUtils::Vector offset;
    GlimraUtils::Vector texturePoint;
    GlimraUtils::Vector direction;
    float amount;

    void Clear()
    {
        offset.MakeZero();
        texturePoint.MakeZero();
        direction.MakeZero();
        amount = 0.0f;
    }
};
static_assert(sizeof(DisplacementSample) == 40);

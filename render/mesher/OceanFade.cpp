/*
 * Reduces a grid's transform to a plane and a height band once, so that weighing a point takes one
 * dot product and a clamp.
 */
#include "render/mesher/OceanFade.h"

#include <algorithm>

void OceanFade::Init(const GlimraUtils::Transform& cellsToWorld, int32_t cellsAlongZ, float oceanLevelPercent)
{
    const GlimraUtils::Vector up = cellsToWorld.matrix.axis[2];
    const float cell = up.Length();
    const float height = float(cellsAlongZ) * cell;
    origin = cellsToWorld.offset;
    normal = cell > 0.0f ? up / cell : GlimraUtils::Vector(0, 0, 1);
    level = height * oceanLevelPercent * 0.01f;
    band = height * 0.2f;
    inverseBand = band > 0.0f ? 1.0f / band : 1.0f;
}

float OceanFade::Weight(const GlimraUtils::Vector& world) const
{
    if (level < 0.0f)
        return 1.0f;
    // With a height of 100 and 50 percent, level is 50 and band 20: a point at 60 gets (70 - 60) /
    // 20 = 0.5.
    return std::clamp((level + band - Dot(world - origin, normal)) * inverseBand, 0.0f, 1.0f);
}

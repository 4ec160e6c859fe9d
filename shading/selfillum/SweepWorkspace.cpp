/*
 * Sizes one worker's arrays for the job's grid and puts the scratch and plane arrays at rest for
 * the first source.
 */
#include "shading/selfillum/SweepWorkspace.h"

#include <algorithm>

#include "shading/selfillum/MTCalcSelfIllumMap.h"

void SweepWorkspace::Allocate(const MTCalcSelfIllumMap& job)
{
    const IntPoint& n = job.size;
    const int32_t planes[3] = {n.y * n.z, n.x * n.z, n.x * n.y};
    scratch.assign(size_t(job.cellCount), ScratchRestValue(job.colorTableMode));
    for (int d = 0; d < 6; ++d) {
        // Directions d and d + 3 share the plane across their axis.
        litDepth[d].assign(size_t(planes[d % 3]), 0);
        walked[d].assign(size_t(planes[d % 3]), 0);
    }
    light.assign(size_t(job.cellCount), GlimraUtils::Color(0.0f, 0.0f, 0.0f));
    // One entry per diagonal row: each lies one layer further out.
    diagonal.resize(size_t(std::max({n.x, n.y, n.z}) + 1));
}

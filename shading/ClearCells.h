#pragma once

#include <cstdint>
#include <vector>

#include "foundation/IntPoint.h"
#include "shading/VolumeShader.h"

// What decides which cells of a volume are clear: the transparency channel,
// its mapping and the opacity table (or the smoke density), as a
// transmittance step takes them. Everything is borrowed.
struct ClearCellsInput {
    const float* transparency = nullptr;  // one value per cell of gridSize, x fastest
    IntPoint gridSize{0, 0, 0};
    VolumeShader::ChannelMapping mapping{0.0f, 1.0f};
    const float* opacityTable = nullptr;  // kMappingTableSize entries; null: mapped value * smokeDensity
    float smokeDensity = 0.0f;
};

// Each cell's reach of clear smoke into reach: 0 where its smoke absorbs,
// else 1 plus the number of times its 3 x 3 x 3 neighbourhood stayed clear
// under repeated erosion, at most 6. Reads only the input; any thread.
// False, reach emptied, when memory ran out.
bool MarkClearCells(const ClearCellsInput& input, std::vector<uint8_t>& reach);

#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/BBox.h"
#include "foundation/IntPoint.h"
#include "foundation/Vector.h"

class VolumeShader;

namespace GlimraUtils {
class RenderChannelList;
}

namespace foam {

// The settings of a fog built from foam particles.
struct FogSettings {
    float cellSize = 1.0f;         // "fogres", world units per cell
    float refractiveIndex = 2.0f;  // "ri"
    float sizeMultiplier = 1.0f;   // "szmul", applied to the sizes given
    float multiplier = 1.0f;       // "fogmult"
};

enum class FogResult {
    kBuilt,
    kInvalidResolution,  // the cell size is not a positive finite number
    kNoMemory,           // the grid would not fit the available memory
    kAborted,            // the progress asked to stop; the shader is left empty
};

// What a fog build found, for its owner's report.
struct FogOutcome {
    FogResult result = FogResult::kBuilt;
    IntPoint size{0, 0, 0};
    int64_t megabytes = 0;  // the grid's size, whole MB
};

// One fog particle: its position in world space and its size.
using FogParticleAt = std::function<void(int index, GlimraUtils::Vector& position, float& size)>;
// Every 1000 particles: true to stop.
using FogProgress = std::function<bool(int done, int total)>;

// The weight of a shell splat of radius r cells for a refractive index.
float FogShellWeight(float refractiveIndex, float radiusInCells, float multiplier);

// Builds the fog of count particles over box (the particles' box, grown
// by their sizes) as the shader's density: a grid of ceil(extent /
// cellSize) + 1 cells per axis whose cell (i, j, k) lies at box.min +
// cellSize * (i, j, k), one shell splat per particle of radius
// sizeMultiplier * size / cellSize cells. The grid is refused before any
// allocation when the cell size is not positive and finite or the grid is
// larger than availableBytes; the shader then has no fog. On success the
// shader owns nothing new: grid receives the density array, which must
// outlive the shader's use of it.
FogOutcome BuildFog(VolumeShader& shader, const FogSettings& settings, const BBox& box, int count,
                    const FogParticleAt& particleAt, std::unique_ptr<float[]>& grid, uint64_t availableBytes,
                    const FogProgress& progress = nullptr);

// The index of the last channel of the list whose type is type; -1 when
// there is none.
int32_t FindRenderChannelIndex(GlimraUtils::RenderChannelList& list, int32_t type);

}  // namespace foam

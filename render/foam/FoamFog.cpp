/*
 * Splats particles into a dense density grid as hollow shells and points a volume shader at the
 * result. BuildFog sizes and checks the grid before it allocates, then sets up the shader, and
 * splats last through the same world-to-cells transform the shader received. FogShellWeight and
 * the shader's smokeDensity share the constant ln 0.5, so they must change together. The caller
 * owns the grid, while the shader keeps only a raw pointer into it.
 */
#include "render/foam/FoamFog.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

#include "foundation/Transform.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "shading/VolumeShader.h"

using GlimraUtils::Vector;

namespace foam {

namespace {

constexpr double kLn05 = -0.69314718055994530942;
// The shader's second threshold while it marches fog.
constexpr float kFogStopTransparency = 0.001f;
constexpr int kProgressEvery = 1000;

// trunc(v) as an int64, v finite.
int64_t Trunc(double v) { return int64_t(std::trunc(v)); }

}  // namespace

float FogShellWeight(float refractiveIndex, float r, float multiplier)
{
    // Reflectance at normal incidence, expressed in halvings, so that the weight times kLn05 gives
    // log(1 - r0) back. For index 2, q is -1/3, r0 is 1/9 and the quotient is about 0.17; a radius
    // of 1 cell then halves it to 0.085, since r2 / (r2 + 1) fades shells too small for the grid.
    const double q = (1.0 - refractiveIndex) / (1.0 + refractiveIndex);
    const double r0 = q * q;
    const double r2 = double(r) * r;
    return float(std::log(1.0 - r0) / kLn05 * r2 / (r2 + 1.0) * multiplier);
}

FogOutcome BuildFog(VolumeShader& shader, const FogSettings& s, const BBox& box, int count,
                    const FogParticleAt& particleAt, std::unique_ptr<float[]>& grid, uint64_t availableBytes,
                    const FogProgress& progress)
{
    FogOutcome outcome;
    grid.reset();
    const double h = s.cellSize;
    if (!(h > 0.0) || !std::isfinite(h)) {
        outcome.result = FogResult::kInvalidResolution;
        return outcome;
    }
    // Sizes and the cell product in 64 bits: a tiny cell over a wide box
    // must be refused, not wrapped into a small allocation.
    double sides[3];
    const Vector extent = box.max - box.min;
    const float e[3] = {extent.x, extent.y, extent.z};
    double cells = 1.0;
    for (int a = 0; a < 3; ++a) {
        // The added one is the closing grid point: an extent of 10 with cells of 4 gives ceil(2.5)
        // + 1 = 4 points, at 0, 4, 8 and 12.
        sides[a] = std::ceil(double(e[a]) / h) + 1.0;
        if (!std::isfinite(sides[a]) || sides[a] < 1.0) {
            outcome.result = FogResult::kInvalidResolution;
            return outcome;
        }
        cells *= sides[a];
    }
    const double bytes = cells * double(sizeof(float));
    // Set ahead of the refusal so that a refused grid still reports its size; the cap keeps the
    // cast within int64.
    outcome.megabytes = int64_t(std::min(bytes / (1024.0 * 1024.0), 9.0e18));
    if (sides[0] > INT32_MAX || sides[1] > INT32_MAX || sides[2] > INT32_MAX || cells > double(INT32_MAX) ||
        bytes > double(availableBytes)) {
        outcome.result = FogResult::kNoMemory;
        return outcome;
    }
    const IntPoint size{int32_t(sides[0]), int32_t(sides[1]), int32_t(sides[2])};
    outcome.size = size;
    const int64_t n = int64_t(size.x) * size.y * size.z;
    // Zeroed because the splats accumulate; nothrow turns a failed allocation into kNoMemory.
    grid.reset(new (std::nothrow) float[size_t(n)]());
    if (!grid || !shader.InitVolume(size)) {
        grid.reset();
        shader.FreeVolume();
        outcome.result = FogResult::kNoMemory;
        return outcome;
    }
    shader.channels = ChannelSet();
    shader.channels.slot[kTransparencySlot] = grid.get();
    shader.smokeDensity = float(kLn05);
    shader.stopTransparency = kFogStopTransparency;
    // Only one transform is handed over below, so there is no second one to blur towards.
    shader.flags &= ~uint32_t(VolumeShader::motionBlurOn);
    // Cells to world is the scale by h about the box minimum; the shader
    // takes world to cells.
    const GlimraUtils::Transform cellsToWorld(GlimraUtils::Matrix(Vector(float(h), 0, 0), Vector(0, float(h), 0),
                                                                  Vector(0, 0, float(h))),
                                              box.min);
    GlimraUtils::Transform worldToCells = cellsToWorld;
    if (!worldToCells.MakeInverse()) {
        grid.reset();
        shader.FreeVolume();
        outcome.result = FogResult::kInvalidResolution;
        return outcome;
    }
    shader.SetTransforms(worldToCells, nullptr);

    const int64_t nx = size.x, ny = size.y, nz = size.z;
    for (int j = 0; j < count; ++j) {
        // Also asked before particle 0. On a stop the channels are cleared too, because their slot
        // still points into the freed grid.
        if (progress && j % kProgressEvery == 0 && progress(j, count)) {
            grid.reset();
            shader.FreeVolume();
            shader.channels = ChannelSet();
            outcome.result = FogResult::kAborted;
            return outcome;
        }
        Vector p;
        float particleSize = 0.0f;
        particleAt(j, p, particleSize);
        const double r = double(s.sizeMultiplier) * particleSize / h;
        if (!std::isfinite(r) || !(r > 0.0))
            continue;
        const double w = FogShellWeight(s.refractiveIndex, float(r), s.multiplier);
        const Vector g = worldToCells.PointTransform(p);
        const double gc[3] = {g.x, g.y, g.z};
        int64_t lo[3], hi[3];
        bool outside = false;
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(gc[a]) || std::fabs(gc[a]) + r > 4.0e9) {
                outside = true;
                break;
            }
            // hi is exclusive. A particle at -10 with radius 2 gets lo 0 and hi -7, an empty loop.
            lo[a] = std::max<int64_t>(Trunc(gc[a] - r), 0);
            hi[a] = std::min<int64_t>(Trunc(gc[a] + r) + 1, (a == 0 ? nx : a == 1 ? ny : nz));
        }
        if (outside)
            continue;
        for (int64_t z = lo[2]; z < hi[2]; ++z)
            for (int64_t y = lo[1]; y < hi[1]; ++y)
                for (int64_t x = lo[0]; x < hi[0]; ++x) {
                    const double dx = gc[0] - double(x), dy = gc[1] - double(y), dz = gc[2] - double(z);
                    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                    // Distance from the shell, not from the centre: with r = 2, a cell at distance
                    // 2.25 gains 0.75 w and the centre cell nothing.
                    const double f = std::fabs(d - r);
                    if (f < 1.0)
                        grid[size_t((z * ny + y) * nx + x)] += float((1.0 - f) * w);
                }
    }
    return outcome;
}

// Searching from the end makes the last match win; an empty list starts at -1 and skips the loop.
int32_t FindRenderChannelIndex(GlimraUtils::RenderChannelList& list, int32_t type)
{
    for (int32_t i = list.channelCount() - 1; i >= 0; --i)
        if (list.channelType(i) == type)
            return i;
    return -1;
}

}  // namespace foam

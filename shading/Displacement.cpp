#include <cmath>
#include <memory>
#include <new>

#include "foundation/Log.h"
#include "shading/DisplacementCell.h"
#include "shading/DisplacementModes.h"
#include "shading/VolumeShader.h"

using GlimraUtils::AColor;

using GlimraUtils::Vector;

namespace {

constexpr float kThird = 0.33333334f;
// Slots 0 to 7 raw, without the channel mapping and without displacement.
constexpr uint32_t kBakeFlags = SampleFlags::kSlotMask | SampleFlags::kNoDisplacement | SampleFlags::kRaw;
constexpr int kBakedPlanes = 4;

// Decreasing surface value towards the lower neighbours, of unit length
// unless too short to divide by.
Vector SurfaceDescent(const float* s, const IntPoint& n, int x, int y, int z, int64_t i)
{
    if (s == nullptr)
        return Vector(0.0f, 0.0f, 0.0f);
    const int64_t nx = n.x, nxy = int64_t(n.x) * n.y;
    Vector g(x > 0 ? s[i - 1] - s[i] : 0.0f, y > 0 ? s[i - nx] - s[i] : 0.0f, z > 0 ? s[i - nxy] - s[i] : 0.0f);
    const float length = g.Length();
    const float largest = std::fmax(std::fabs(g.x), std::fmax(std::fabs(g.y), std::fabs(g.z)));
    if (1e18f * length > largest)
        g /= length;
    return g;
}

}  // namespace

int VolumeShader::CalcDisplacement(int map, int renderTime, int keepProgress)
{
    (void)renderTime;  // the map number tells the render-time level apart
    if (!Has(volumeReady) || CellCount() == 0)
        return 0;
    const bool baked = map != kRenderDisplacementMap;
    switch (displacement2D) {
    case kGradientDisplacement:
        FreeDisplacement();
        if (baked)
            BakeDisplacement(map);
        return 1;
    case kVectorDisplacement:
        CalcVectorDisplacement(map);
        if (!baked) {
            flags |= displacementOn;
            return 1;
        }
        BakeDisplacement(map);
        FreeDisplacement();
        return 1;
    default:
        if (CalcSurfaceDisplacement(*this, map - kFirstDisplacementMap, keepProgress) == 0)
            return 0;
        if (!baked) {
            flags |= displacementOn;
            return 1;
        }
        BakeDisplacement(map);
        EndProgress();
        return 1;
    }
}

int VolumeShader::FreeDisplacement()
{
    displacementGrid.reset();
    displacementDirGrid.reset();
    return 0;
}

int64_t VolumeShader::DisplacementBytesPerCell()
{
    constexpr size_t kSurfaceWork = sizeof(DisplacementCell) + 2 * sizeof(float);  // cells, field, mapped surface
    return int64_t(kSurfaceWork + 2 * sizeof(Vector) + kBakedPlanes * sizeof(float));
}

// Every sample reads the channels as they were before this level; the
// planes replace them only once all cells are done. A slot without data
// stays without data.
void VolumeShader::BakeDisplacement(int map)
{
    const int64_t n = CellCount();
    std::unique_ptr<float[]> block(new (std::nothrow) float[size_t(n) * kBakedPlanes]);
    if (!block) {
        LogPrintf("VolumeShader::BakeDisplacement not enough memory, level %d left undisplaced\n",
                  map - kFirstDisplacementMap);
        return;
    }
    const bool lookedUp = displacementGrid && displacement2D != kGradientDisplacement;
    const float* surface = channels.slot[kSurfaceSlot];
    const Vector origin(0.0f, 0.0f, 0.0f);
    int64_t i = 0;
    for (int z = 0; z < gridSize.z; ++z)
        for (int y = 0; y < gridSize.y; ++y)
            for (int x = 0; x < gridSize.x; ++x, ++i) {
                Vector p{float(x), float(y), float(z)};
                const AColor t = SampleTexture(map, origin, lookedUp ? displacementGrid[i] : p);
                const float amount = displacementMultiplier * kThird * (t.r + t.g + t.b);
                if (displacement2D == kVectorDisplacement)
                    p -= Vector(t.r, t.g, t.b) * displacementMultiplier;
                else if (displacement2D == kGradientDisplacement)
                    p -= SurfaceDescent(surface, gridSize, x, y, z, i) * amount;
                else if (displacementDirGrid)
                    p -= displacementDirGrid[i] * amount;
                SampleRecord r;
                Sample(p, r, kBakeFlags, nullptr, 0.0f, samplerMode);
                for (int k = 0; k < kBakedPlanes; ++k)
                    block[size_t(k) * n + i] = r.value[k];
            }
    bakedChannels = std::move(block);
    for (int k = 0; k < kBakedPlanes; ++k)
        if (channels.slot[k])
            channels.slot[k] = bakedChannels.get() + size_t(k) * n;
}

/*
 * Manages the life of a volume's grid buffers, its sampler table and its grid transforms, and
 * supplies neutral defaults for the overridable hooks. InitVolume releases the previous buffers,
 * checks the size, allocates the per-cell data and sets volumeReady only at the end, so the flag
 * tells whether the buffers can be used. The solidMode and lightCacheOn bits decide what is
 * allocated and must be set before that call.
 */
#include "shading/VolumeShader.h"

#include <climits>
#include <cstdlib>
#include <new>

#include "foundation/Log.h"
#include "shading/QuadraticSampler.h"
#include "shading/TrilinearSampler.h"

using GlimraUtils::AColor;

using GlimraUtils::Color;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

// Mode * 8 + wrap combination (bit 0 x, bit 1 y, bit 2 z).
constexpr ChannelSampler kSamplerTable[VolumeShader::kSamplerTableSize] = {
    NearestSampler, NearestSampler, NearestSampler, NearestSampler,
    NearestSampler, NearestSampler, NearestSampler, NearestSampler,
    TrilinearSampler<Clamp, Clamp, Clamp>, TrilinearSampler<Wrap, Clamp, Clamp>,
    TrilinearSampler<Clamp, Wrap, Clamp>,  TrilinearSampler<Wrap, Wrap, Clamp>,
    TrilinearSampler<Clamp, Clamp, Wrap>,  TrilinearSampler<Wrap, Clamp, Wrap>,
    TrilinearSampler<Clamp, Wrap, Wrap>,   TrilinearSampler<Wrap, Wrap, Wrap>,
    QuadraticSampler<Clamp, Clamp, Clamp>, QuadraticSampler<Wrap, Clamp, Clamp>,
    QuadraticSampler<Clamp, Wrap, Clamp>,  QuadraticSampler<Wrap, Wrap, Clamp>,
    QuadraticSampler<Clamp, Clamp, Wrap>,  QuadraticSampler<Wrap, Clamp, Wrap>,
    QuadraticSampler<Clamp, Wrap, Wrap>,   QuadraticSampler<Wrap, Wrap, Wrap>};

}  // namespace

// The index is mode * 8 plus the wrap bits: mode 1 with x and z wrapped is 8 + 5 = 13, the
// trilinear sampler for Wrap, Clamp, Wrap.
VolumeShader::VolumeShader()
{
    for (int i = 0; i < kSamplerTableSize; ++i)
        samplers[i] = kSamplerTable[i];
}

VolumeShader::~VolumeShader() { FreeVolume(); }

void VolumeShader::SetProgressText(const char*) {}
// Returning 0 means not cancelled, so without an override the passes run to their end.
int VolumeShader::ReportProgress(int, int) { return 0; }
void VolumeShader::EndProgress() {}
GlimraUtils::ProgressCallback* VolumeShader::BeginProgress() { return nullptr; }
AColor VolumeShader::SampleTexture(int, const Vector&, const Vector&) const { return AColor(0.0f, 0.0f, 0.0f, 0.0f); }
bool VolumeShader::HasMap(int) const { return false; }
Vector VolumeShader::GetCellMotion(const Vector&) const { return Vector(0.0f, 0.0f, 0.0f); }
void* VolumeShader::GetOwner(int) { return nullptr; }

bool VolumeShader::InitVolume(const IntPoint& size)
{
    // Clears volumeReady as well, so each early return below leaves the volume marked as not
    // ready.
    FreeVolume();
    LogPrintf("VolumeShader::InitVolume %d %d %d\n", size.x, size.y, size.z);
    if (size.x < 0 || size.y < 0 || size.z < 0) {
        LogPrintf("VolumeShader::InitVolume negative grid size, the volume stays empty\n");
        gridSize.Set(0, 0, 0);
        return false;
    }
    gridSize = size;
    const int64_t n = CellCount();
    if (n > INT32_MAX) {
        LogPrintf("VolumeShader::InitVolume %lld cells are more than a volume can hold, the volume stays empty\n",
                  (long long)n);
        gridSize.Set(0, 0, 0);
        return false;
    }
    boxMin.MakeZero();
    boxMax = size.ToVector();
    // Unlike a refused size, an empty grid keeps its gridSize and box.
    if (n == 0)
        return false;  // nothing to sample: every reader treats the volume as empty
    if (!Has(solidMode)) {
        cellFlags.reset(new (std::nothrow) std::atomic<uint8_t>[n]());
        if (!cellFlags) {
            LogPrintf("VolumeShader::InitVolume not enough memory for cell flags, the volume stays empty\n");
            return false;
        }
        // Zeroed, so that no lookup can ever read a colour nobody wrote.
        if (Has(lightCacheOn))
            lightCache.reset(static_cast<Color*>(std::calloc(size_t(n), sizeof(Color))));
        // The cache is optional: without memory for it the flag is dropped and the volume still
        // becomes ready.
        if (Has(lightCacheOn) && !lightCache) {
            LogPrintf("VolumeShader::InitVolume not enough memory for light cache!\n");
            flags &= ~uint32_t(lightCacheOn);
        }
    }
    flags |= volumeReady;
    return true;
}

// Leaves gridSize and channels alone, so slots that pointed into bakedChannels have to be set
// again before sampling.
void VolumeShader::FreeVolume()
{
    displacementGrid.reset();
    displacementDirGrid.reset();
    bakedChannels.reset();
    lightCache.reset();
    cellFlags.reset();
    clearCells.clear();
    clearCellsOf = nullptr;
    flags &= ~uint32_t(volumeReady);
}

// Widening the first factor makes the whole product 64-bit: 2000 cells per axis are 8000000000,
// beyond a 32-bit int.
int64_t VolumeShader::CellCount() const { return int64_t(gridSize.x) * gridSize.y * gridSize.z; }

bool VolumeShader::SetTransforms(const Transform& start, const Transform* end)
{
    const Transform& last = end ? *end : start;
    // Both inverses are made in local copies before a member changes, so a failure of either
    // leaves all four stored transforms as they were.
    Transform inverse[2] = {start, last};
    if (!inverse[0].MakeInverse() || !inverse[1].MakeInverse()) {
        LogPrintf("VolumeShader::SetTransforms singular grid transform ignored\n");
        return false;
    }
    gridTm[0] = start;
    gridTm[1] = last;
    gridInvTm[0] = inverse[0];
    gridInvTm[1] = inverse[1];
    return true;
}

void VolumeShader::GetTransform(float time, Transform& out, int inverse) const
{
    if (Has(identityTransform)) {
        out.MakeIdentity();
        return;
    }
    // With motion blur the stored inverses are blended directly, not derived from the blended
    // forward transform; without it time is ignored and the start transform is used.
    const Transform* pair = inverse ? gridInvTm : gridTm;
    out = Has(motionBlurOn) ? Blend(pair[0], pair[1], time) : pair[0];
}

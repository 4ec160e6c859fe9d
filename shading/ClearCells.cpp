#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "foundation/FastExp.h"
#include "foundation/Log.h"
#include "shading/AxisRules.h"
#include "shading/Illuminator.h"
#include "shading/MarchStepCommon.h"
#include "shading/RayData.h"
#include "shading/VolumeShader.h"

namespace {

// The most erosions of the clear air: a reach of up to kMaxReach cells lets
// a ray pass 2 * (kMaxReach - 1) half-cell steps per look-up.
constexpr int kMaxReach = 9;

// The reach is measured from a step's middle that already rounded to a
// cell; the margin covers the float rounding of the middles that follow.
constexpr double kReachMargin = 0.05;

// out = the minimum of each cell and its two neighbours along an axis of n
// cells whose neighbours lie `stride` bytes apart; `outer` blocks of n *
// stride bytes. A neighbour past the grid's end counts as clear.
void ErodeAlong(const uint8_t* in, uint8_t* out, size_t outer, size_t n, size_t stride)
{
    for (size_t o = 0; o < outer; ++o) {
        const uint8_t* a = in + o * n * stride;
        uint8_t* b = out + o * n * stride;
        for (size_t k = 0; k < n; ++k) {
            const uint8_t* before = a + (k > 0 ? k - 1 : k) * stride;
            const uint8_t* here = a + k * stride;
            const uint8_t* after = a + (k + 1 < n ? k + 1 : k) * stride;
            uint8_t* to = b + k * stride;
            for (size_t i = 0; i < stride; ++i)
                to[i] = std::min(std::min(before[i], here[i]), after[i]);
        }
    }
}

void ErodeRows(const uint8_t* in, uint8_t* out, size_t rows, size_t n)
{
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* a = in + r * n;
        uint8_t* b = out + r * n;
        b[0] = n > 1 ? std::min(a[0], a[1]) : a[0];
        for (size_t k = 1; k + 1 < n; ++k)
            b[k] = std::min(std::min(a[k - 1], a[k]), a[k + 1]);
        if (n > 1)
            b[n - 1] = std::min(a[n - 2], a[n - 1]);
    }
}

// Turns marks of 1 (clear) and 0 into each clear cell's reach: 1 plus the
// number of times its 3 x 3 x 3 neighbourhood stayed clear under repeated
// erosion, at most kMaxReach. Every cell closer than its reach (in the
// largest coordinate difference) is then clear.
void MeasureReach(std::vector<uint8_t>& reach, const IntPoint& n)
{
    const size_t nx = size_t(n.x), ny = size_t(n.y), nz = size_t(n.z);
    std::vector<uint8_t> level(reach), eroded(reach.size());
    for (int k = 1; k < kMaxReach; ++k) {
        ErodeRows(level.data(), eroded.data(), ny * nz, nx);
        ErodeAlong(eroded.data(), level.data(), nz, ny, nx);
        ErodeAlong(level.data(), eroded.data(), 1, nz, nx * ny);
        level.swap(eroded);
        if (std::find(level.begin(), level.end(), uint8_t(1)) == level.end())
            return;
        for (size_t i = 0; i < reach.size(); ++i)
            reach[i] = uint8_t(reach[i] + level[i]);
    }
}

}  // namespace

// A cell is clear when a step that reads it gets an opacity of exactly 0 at
// any length: its smoke, mapped and through the table as OpacityStep takes
// it, has no extinction, and FastExp of a zero exponent is 1. Such a step
// is skipped, so a shadow ray crossing clear air need not sample it. A
// transparency from a map, or modulated by one, is known only at render
// time: then no cell counts as clear.
void VolumeShader::FindClearCells()
{
    clearCells.clear();
    clearCellsOf = nullptr;
    const float* transparency = channels.slot[kTransparencySlot];
    if (!Has(volumeReady) || !transparency || Has(transparencyFromMap) || Has(transparencyModulated) ||
        !(skipTransparency >= 0.0f) || FastExp(0.0f) != 1.0f || FastExp(-0.0f) != 1.0f)
        return;
    const int64_t n = CellCount();
    try {
        clearCells.resize(size_t(n));
        for (int64_t i = 0; i < n; ++i) {
            SampleRecord rec;
            rec.value[kTransparencySlot] = transparency[i];
            ApplyChannelMapping(rec, SampleFlags::Slot(kTransparencySlot));
            const float v = rec.value[kTransparencySlot];
            const float k = opacityTable ? opacityTable[TableIndex(v)] : v * smokeDensity;
            clearCells[size_t(i)] = k == 0.0f ? 1 : 0;
        }
        MeasureReach(clearCells, gridSize);
    } catch (const std::bad_alloc&) {
        LogPrintf("VolumeShader::FindClearCells not enough memory, every cell is sampled\n");
        clearCells.clear();
        return;
    }
    clearCellsOf = transparency;
}

bool VolumeShader::ClearCellsApply(int mode) const
{
    return clearCellsOf && clearCellsOf == channels.slot[kTransparencySlot] && Has(volumeReady) &&
           !Has(displacementOn) && !Has(motionBlurOn) && ResolveSamplerMode(mode) == kBoxSampler;
}

int VolumeShader::ClearReachAt(const GlimraUtils::Vector& p) const
{
    const ptrdiff_t cell =
        NearestCell(p.x, gridSize.x) +
        ptrdiff_t(gridSize.x) * (NearestCell(p.y, gridSize.y) + ptrdiff_t(gridSize.y) * NearestCell(p.z, gridSize.z));
    return clearCells[size_t(cell)];
}

double VolumeShader::ClearSpanPerCell(const GlimraUtils::RSRay& ray)
{
    const double fastest =
        std::max({std::fabs(double(ray.dir.x)), std::fabs(double(ray.dir.y)), std::fabs(double(ray.dir.z))});
    return fastest > 0.0 ? 1.0 / fastest : 0.0;
}

void VolumeShader::SkipClearSteps(CGlimraBridge::RayData& rd, double clearUntil) const
{
    GlimraUtils::RSRay& ray = rd.ray;
    const double advance = double(stepSize * rd.invDirLength);
    const double half = 0.5 * (double(stepSize) * rd.invDirLength);
    for (double next = ray.tMin + advance; next < ray.tMax && next - half < clearUntil; next = ray.tMin + advance)
        ray.tMin = next;
}

int VolumeShader::PassClearAir(CGlimraBridge::RayData& rd, Illuminator* illum, int first, float& step, double& stepT,
                               GlimraUtils::Vector& p) const
{
    using CGlimraBridge::RayData;
    int reach = ClearReachAt(p);
    if (reach == 0)
        return -1;
    rd.opacity = march::Black();
    // A clear step's return: an emission per unit length counts a step even
    // where nothing absorbs.
    const int clear = Has(emissionOn) && Has(noAlphaEmission) ? 1 : 0;
    const bool jittered = first && Has(jitterOn) && illum;
    // A caller marching the whole record takes a clear step's opacity of 0
    // without a change and calls again: after the first step it counts
    // (which ends `first`), the steps that follow are taken here, a
    // jittered one with a jitter of its own. Any other caller gets every
    // step that counts and a jittered first step alone.
    const bool whole = rd.Has(RayData::kMarchedWhole);
    if ((clear == 1 && (first || !whole)) || (jittered && !whole))
        return clear;
    GlimraUtils::RSRay& ray = rd.ray;
    const double perCell = ClearSpanPerCell(ray);
    // Every step whose middle lies before clearUntil rounds to a clear cell.
    double clearUntil = ray.tMin - 0.5 * stepT + std::max(0.0, double(reach - 1) - kReachMargin) * perCell;
    for (;;) {
        if (rd.Has(RayData::kEndReached) || (whole && clear == 0 && ray.tMin >= ray.tMax))
            return clear;
        if (!jittered)
            SkipClearSteps(rd, clearUntil);
        step = stepSize;
        if (jittered)
            step *= illum->Random();
        if (!AdvanceStep(rd, step))
            return 0;
        stepT = double(step) * rd.invDirLength;
        const double middle = ray.tMin - 0.5 * stepT;
        if (middle < clearUntil)
            continue;
        p = ray.At(middle).ToFloat();
        reach = ClearReachAt(p);
        if (reach == 0)
            return -1;
        clearUntil = middle + std::max(0.0, double(reach - 1) - kReachMargin) * perCell;
    }
}

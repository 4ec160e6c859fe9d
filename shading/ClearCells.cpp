#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/FastExp.h"
#include "foundation/Log.h"
#include "shading/AxisRules.h"
#include "shading/ClearCells.h"
#include "shading/Illuminator.h"
#include "shading/MappingTable.h"
#include "shading/MarchStepCommon.h"
#include "shading/RayData.h"
#include "shading/VolumeShader.h"

namespace {

// The most erosions of the clear air: a reach of up to kMaxReach cells lets
// a ray pass 2 * (kMaxReach - 1) half-cell steps per look-up.
constexpr int kMaxReach = 6;

// The reach is measured from a step's middle that already rounded to a
// cell; the margin covers the float rounding of the middles that follow.
constexpr double kReachMargin = 0.05;

// out[i] = a[i] & b[i] & c[i] over n marks of 0 or 1, eight at a time.
void AndOf3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y, z;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        std::memcpy(&z, c + i, 8);
        x &= y & z;
        std::memcpy(out + i, &x, 8);
    }
    for (; i < n; ++i)
        out[i] = a[i] & b[i] & c[i];
}

// Erodes marks of 0 or 1 along an axis of n cells whose neighbours lie
// `stride` bytes apart, in `outer` blocks of n * stride bytes: a cell stays
// 1 where it and its two neighbours are. A neighbour past the grid's end
// counts as clear.
void ErodeAlong(const uint8_t* in, uint8_t* out, size_t outer, size_t n, size_t stride)
{
    for (size_t o = 0; o < outer; ++o) {
        const uint8_t* a = in + o * n * stride;
        uint8_t* b = out + o * n * stride;
        for (size_t k = 0; k < n; ++k)
            AndOf3(a + (k > 0 ? k - 1 : k) * stride, a + k * stride, a + (k + 1 < n ? k + 1 : k) * stride,
                   b + k * stride, stride);
    }
}

// ErodeAlong for the rows of n contiguous cells.
void ErodeRows(const uint8_t* in, uint8_t* out, size_t rows, size_t n)
{
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* a = in + r * n;
        uint8_t* b = out + r * n;
        if (n < 2) {
            b[0] = a[0];
            continue;
        }
        b[0] = a[0] & a[1];
        AndOf3(a, a + 1, a + 2, b + 1, n - 2);
        b[n - 1] = a[n - 2] & a[n - 1];
    }
}

// reach[i] += level[i] over marks of 0 or 1 and reaches under 255; false
// when no mark was 1.
bool AddLevel(uint8_t* reach, const uint8_t* level, size_t n)
{
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t r, l;
        std::memcpy(&r, reach + i, 8);
        std::memcpy(&l, level + i, 8);
        r += l;  // no byte carries: each stays under 255
        any |= l;
        std::memcpy(reach + i, &r, 8);
    }
    for (; i < n; ++i) {
        reach[i] = uint8_t(reach[i] + level[i]);
        any |= level[i];
    }
    return any != 0;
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
        if (!AddLevel(reach.data(), level.data(), reach.size()))
            return;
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
    ClearCellsInput input;
    if (BeginClearCells(input) && MarkClearCells(input, clearCells))
        clearCellsOf = input.transparency;
}

bool VolumeShader::BeginClearCells(ClearCellsInput& input)
{
    clearCells.clear();
    clearCellsOf = nullptr;
    const float* transparency = channels.slot[kTransparencySlot];
    if (!Has(volumeReady) || !transparency || Has(transparencyFromMap) || Has(transparencyModulated) ||
        !(skipTransparency >= 0.0f) || FastExp(0.0f) != 1.0f || FastExp(-0.0f) != 1.0f)
        return false;
    input.transparency = transparency;
    input.gridSize = gridSize;
    input.mapping = channelMap[kTransparencySlot];
    input.opacityTable = opacityTable;
    input.smokeDensity = smokeDensity;
    return true;
}

// The mapped value by the channel's own mapping and the extinction in the
// very arithmetic of OpacityStep, so that a mark of 1 is an opacity of
// exactly 0 on the ray.
bool MarkClearCells(const ClearCellsInput& input, std::vector<uint8_t>& reach)
{
    const IntPoint& n = input.gridSize;
    const int64_t cells = int64_t(n.x) * n.y * n.z;
    try {
        reach.resize(size_t(cells));
        for (int64_t i = 0; i < cells; ++i) {
            const float v = input.mapping.Apply(input.transparency[i]);
            const float k = input.opacityTable ? input.opacityTable[MappingTableIndex(v)] : v * input.smokeDensity;
            reach[size_t(i)] = k == 0.0f ? 1 : 0;
        }
        MeasureReach(reach, n);
    } catch (const std::bad_alloc&) {
        LogPrintf("VolumeShader::FindClearCells not enough memory, every cell is sampled\n");
        reach.clear();
        return false;
    }
    return true;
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

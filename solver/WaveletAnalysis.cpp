// The frame-end energy band of wavelet turbulence: per cell, how much of the
// flow's kinetic energy lies in the finest octave, which a later
// resimulation at a higher resolution uses to scale the detail it adds. The
// energy is taken down one octave and back up with the filters of wavelet
// noise; what the round trip loses is the band. The same pass resets the
// texture coordinates of cells whose texture has become too distorted.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "foundation/cache/GridChannel.h"
#include "solver/CellCursor.h"
#include "solver/FluidCore.h"
#include "solver/WaveletFilters.h"
#include "solver/stages/CellLoop.h"
#include "solver/stages/StageHelpers.h"

namespace {

using CELL = CFluidCore::CELL;

// The energy of the cell was filled in this obstacle pass; it is fixed
// (a source for the next pass).
constexpr uint16_t kFilled = CELL::kWaveletMark;
constexpr uint16_t kFixed = CELL::kAdvectionMark;
constexpr float kLeastDeterminant = 0.001f;
// Obstacles take the energy of the fluid around them this many cells deep.
constexpr int kObstaclePasses = 4;

// Where the frame's velocity and texture coordinates are: the frame copy,
// or the state itself when the frame coincides with it or the grid is not
// advected (particles-only resimulation), as the channel export reads it.
struct FrameView {
    bool state;
    const float* texture[3];
};

FrameView ViewOf(const CFluidCore& core)
{
    const bool state = core.stepFlags.Test(StepFlag::kFrameIsState) ||
                       core.outputFlags.Test(OutputFlag::kParticlesOnlyNoAdvection |
                                             OutputFlag::kParticlesOnlyNoGridStages);
    float* const* set = core.channels[state ? CFluidCore::kStateSet : CFluidCore::kFrameSet];
    return {state, {set[GridChannel::kRed], set[GridChannel::kGreen], set[GridChannel::kBlue]}};
}

float KineticEnergy(const CELL& cell, bool state)
{
    const float vx = state ? cell.vx : cell.frameVx;
    const float vy = state ? cell.vy : cell.frameVy;
    const float vz = state ? cell.vz : cell.frameVz;
    return 0.5f * (vx * vx + vy * vy + vz * vz);
}

uint16_t Marks(const CELL& cell)
{
    return std::atomic_ref<uint16_t>(const_cast<uint16_t&>(cell.neighbours)).load(std::memory_order_relaxed);
}

void AddMarks(CELL& cell, uint16_t marks)
{
    std::atomic_ref<uint16_t>(cell.neighbours).fetch_or(marks, std::memory_order_relaxed);
}

// True for a cell on the second layer or the last layer of any axis: its
// texture is left as it is.
bool LeftAlone(const CellCursor& at, const IntPoint& size)
{
    return at.x == 1 || at.y == 1 || at.z == 1 || at.x == size.x - 1 || at.y == size.y - 1 || at.z == size.z - 1;
}

bool TextureNeedsReset(const FrameView& view, int cell, const CellCursor& at, const IntPoint& size)
{
    if (at.x == 0 || at.y == 0 || at.z == 0)
        return true;
    const int coordinates[3] = {at.x, at.y, at.z};
    float j[3][3];
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 3; ++k)
            j[m][k] = CFluidCore::Derivative(k, coordinates, cell, view.texture[m], size);
    const float determinant = j[0][0] * (j[1][1] * j[2][2] - j[1][2] * j[2][1]) -
                              j[0][1] * (j[1][0] * j[2][2] - j[1][2] * j[2][0]) +
                              j[0][2] * (j[1][0] * j[2][1] - j[1][1] * j[2][0]);
    return std::fabs(determinant) <= kLeastDeterminant || !CFluidCore::JacobianIsRegular(j, determinant);
}

// Step 1: the energy, the cleared marks and the decision to reset each
// cell's texture, which waits in scratch array 1: the derivatives of
// neighbouring threads may still read the coordinates.
void EnergyAndTextureCheck(CFluidCore& core, int thread, const FrameView& view)
{
    const bool texture = view.texture[0] != nullptr && view.texture[1] != nullptr && view.texture[2] != nullptr;
    float* energy = core.wavelet[0];
    float* reset = core.wavelet[1];
    const IntPoint size = core.gridSize;
    ForEachCell(core, thread, [&](int c, const CellCursor& at) {
        CELL& cell = core.cells[c];
        energy[c] = KineticEnergy(cell, view.state);
        cell.neighbours &= uint16_t(~(kFilled | kFixed));
        reset[c] = texture && !LeftAlone(at, size) && TextureNeedsReset(view, c, at, size) ? 1.0f : 0.0f;
    });
}

void ResetDistortedTexture(CFluidCore& core, int thread)
{
    float* const* set = core.channels[CFluidCore::kStateSet];
    float* u = set[GridChannel::kRed];
    float* v = set[GridChannel::kGreen];
    float* w = set[GridChannel::kBlue];
    if (u == nullptr || v == nullptr || w == nullptr)
        return;
    const float* reset = core.wavelet[1];
    const IntPoint size = core.gridSize;
    ForEachCell(core, thread, [&](int c, const CellCursor& at) {
        if (reset[c] == 0.0f)
            return;
        u[c] = float(at.x) / float(size.x);
        v[c] = float(at.y) / float(size.y);
        w[c] = float(at.z) / float(size.z);
    });
}

// One obstacle pass: solid cells next to fluid or to fixed cells take the
// mean energy of those neighbours.
void FillObstacleEnergy(CFluidCore& core, int thread)
{
    float* energy = core.wavelet[0];
    ForEachCell(core, thread, [&](int c, const CellCursor&) {
        CELL& cell = core.cells[c];
        if (!cell.IsSolid() || (Marks(cell) & kFixed) != 0)
            return;
        float sum = 0.0f;
        int count = 0;
        for (int side = 0; side < 6; ++side) {
            const int n = core.Neighbour(c, side);
            const CELL& neighbour = core.cells[n];
            if (!neighbour.IsSolid() || (Marks(neighbour) & kFixed) != 0) {
                sum += energy[n];
                ++count;
            }
        }
        if (count == 0)
            return;
        energy[c] = sum / float(count);
        AddMarks(cell, kFilled);
    });
}

void FixFilledCells(CFluidCore& core, int thread)
{
    ForEachCell(core, thread, [&](int c, const CellCursor&) {
        CELL& cell = core.cells[c];
        if ((Marks(cell) & kFilled) != 0)
            AddMarks(cell, kFixed);
    });
}

bool ObstaclePasses(CFluidCore& core, int thread)
{
    for (int pass = 0; pass < kObstaclePasses; ++pass) {
        if (core.BarrierAndTestStop())
            return false;
        FillObstacleEnergy(core, thread);
        if (pass == kObstaclePasses - 1)
            break;
        if (core.BarrierAndTestStop())
            return false;
        FixFilledCells(core, thread);
    }
    return true;
}

// A block of a three-dimensional array seen along one axis: the value at
// (i, k, o) is at i + inner * (k + length * o), k along the axis.
struct AxisLayout {
    int inner;
    int outer;
};

AxisLayout LayoutAlong(int axis, const int dims[3])
{
    if (axis == 0)
        return {1, dims[1] * dims[2]};
    if (axis == 1)
        return {dims[0], dims[2]};
    return {dims[0] * dims[1], 1};
}

// out[k] = sum over the 32 taps of a[tap] * in[clamp(2k + tap - 16)], for
// width neighbouring rows at once.
void DownsampleRows(const float* in, float* out, int width, int stride, int length, int half)
{
    using namespace WaveletFilter;
    for (int k = 0; k < half; ++k) {
        float* target = out + int64_t(k) * stride;
        std::fill_n(target, width, 0.0f);
        for (int tap = 0; tap < kAnalysisTaps; ++tap) {
            const int at = std::clamp(2 * k + tap - kAnalysisCentre, 0, length - 1);
            const float weight = kAnalysis[tap];
            const float* source = in + int64_t(at) * stride;
            for (int w = 0; w < width; ++w)
                target[w] += weight * source[w];
        }
    }
}

// out[m] = the two synthesis taps on in[m / 2] and in[m / 2 + 1], the last
// entry standing in beyond the end.
void UpsampleRows(const float* in, float* out, int width, int stride, int half, int length)
{
    using namespace WaveletFilter;
    for (int m = 0; m < length; ++m) {
        const int k = m / 2;
        const float first = kSynthesis[kSynthesisCentre + m - 2 * k];
        const float second = kSynthesis[kSynthesisCentre + m - 2 * (k + 1)];
        const float* a = in + int64_t(std::min(k, half - 1)) * stride;
        const float* b = in + int64_t(std::min(k + 1, half - 1)) * stride;
        float* target = out + int64_t(m) * stride;
        for (int w = 0; w < width; ++w)
            target[w] = first * a[w] + second * b[w];
    }
}

// One filter pass along axis, from an array of dims to one whose axis has
// resultLength entries; the thread takes its block of rows, runs of
// neighbouring rows together.
template <typename Filter>
void AxisPass(const float* in, float* out, const int dims[3], int axis, int resultLength, int thread,
              int threads, Filter filter)
{
    const AxisLayout layout = LayoutAlong(axis, dims);
    const int length = dims[axis];
    const int rows = layout.inner * layout.outer;
    const int block = (rows + threads - 1) / threads;
    const int first = std::min(rows, thread * block);
    const int last = std::min(rows, first + block);
    for (int r = first; r < last;) {
        const int o = r / layout.inner;
        const int i = r % layout.inner;
        const int width = std::min(layout.inner - i, last - r);
        const int64_t inner = layout.inner;
        filter(in + i + inner * length * o, out + i + inner * resultLength * o, width, layout.inner, length,
               resultLength);
        r += width;
    }
}

// Steps 3 and 4: the energy down one octave along x, y, z and back along
// z, y, x, alternating between the two scratch arrays; the result is in
// scratch array 2.
bool OctaveRoundTrip(CFluidCore& core, int thread)
{
    const int threads = thread < 0 ? 1 : core.ThreadCount();
    const int t = std::max(thread, 0);
    int dims[3] = {core.gridSize.x, core.gridSize.y, core.gridSize.z};
    const int full[3] = {dims[0], dims[1], dims[2]};
    const float* in = core.wavelet[0];
    float* scratch[2] = {core.wavelet[1], core.wavelet[2]};
    int target = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (core.BarrierAndTestStop())
            return false;
        const int half = (dims[axis] + 1) / 2;
        AxisPass(in, scratch[target], dims, axis, half, t, threads, DownsampleRows);
        dims[axis] = half;
        in = scratch[target];
        target ^= 1;
    }
    for (int axis = 2; axis >= 0; --axis) {
        if (core.BarrierAndTestStop())
            return false;
        AxisPass(in, scratch[target], dims, axis, full[axis], t, threads, UpsampleRows);
        dims[axis] = full[axis];
        in = scratch[target];
        target ^= 1;
    }
    return true;
}

}  // namespace

void CFluidCore::WaveletAnalysis(int thread)
{
    if (cells == nullptr || wavelet[0] == nullptr || wavelet[1] == nullptr || wavelet[2] == nullptr ||
        CellCount() == 0)
        return;
    const FrameView view = ViewOf(*this);
    EnergyAndTextureCheck(*this, thread, view);
    if (BarrierAndTestStop())
        return;
    ResetDistortedTexture(*this, thread);
    if (!ObstaclePasses(*this, thread) || !OctaveRoundTrip(*this, thread) || BarrierAndTestStop())
        return;
    const float* upsampled = wavelet[2];
    float* band = wavelet[0];
    const CellRange range = ThreadCells(thread);
    for (int c = range.first; c < range.first + range.count; ++c)
        band[c] = std::sqrt(std::fabs(band[c] - upsampled[c]) * 2.0f);
}

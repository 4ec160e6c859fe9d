#include "foundation/cache/ChannelSmoothing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "foundation/Log.h"
#include "foundation/Random.h"

using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

constexpr int kKernelSize = 27;
using Kernel = std::array<float, kKernelSize>;
using Neighbours = std::array<std::ptrdiff_t, kKernelSize>;

constexpr float kInverseSqrt27 = 0.19245009f;
constexpr float kMinNoiseAmount = 1e-5f;
// Below this threshold cells are replaced by their smoothed value outright;
// above it the blend weight divides by the threshold.
constexpr float kMinBlendThreshold = 1e-4f;
constexpr float kSmoothingWeightSum = 32.0f;
constexpr float kThresholdGrowth = 1.2f;
constexpr int kSmoothingPasses = 3;

// Kernel entries are indexed (dz + 1) * 9 + (dy + 1) * 3 + (dx + 1).
template <typename Weight>
constexpr Kernel MakeKernel(Weight weight)
{
    Kernel kernel{};
    for (int i = 0; i < kKernelSize; ++i)
        kernel[i] = weight(i % 3 - 1, i / 3 % 3 - 1, i / 9 - 1);
    return kernel;
}

constexpr float SobelSpread(int d) { return d == 0 ? 2.0f : 1.0f; }

constexpr Kernel kSobelX = MakeKernel([](int dx, int dy, int dz) { return dx * SobelSpread(dy) * SobelSpread(dz); });
constexpr Kernel kSobelY = MakeKernel([](int dx, int dy, int dz) { return dy * SobelSpread(dx) * SobelSpread(dz); });
constexpr Kernel kSobelZ = MakeKernel([](int dx, int dy, int dz) { return dz * SobelSpread(dx) * SobelSpread(dy); });
// 4 at the centre, halved for every axis the neighbour is off it.
constexpr Kernel kSmoothing = MakeKernel([](int dx, int dy, int dz) {
    int offAxes = (dx != 0) + (dy != 0) + (dz != 0);
    return 4.0f / float(1 << offAxes);
});

Neighbours NeighbourSteps(const IntPoint& size)
{
    std::ptrdiff_t row = size.x, slice = std::ptrdiff_t(size.x) * size.y;
    Neighbours steps{};
    for (int i = 0; i < kKernelSize; ++i)
        steps[i] = (i % 3 - 1) + (i / 3 % 3 - 1) * row + (i / 9 - 1) * slice;
    return steps;
}

size_t CellIndex(const IntPoint& cell, const IntPoint& size)
{
    return (size_t(cell.z) * size_t(size.y) + size_t(cell.y)) * size_t(size.x) + size_t(cell.x);
}

// A neighbour at or below the floor counts as the centre's value, so an
// edge against empty space does not register.
float CountedValue(float neighbour, float centre, float floor) { return neighbour > floor ? neighbour : centre; }

float KernelSum(const Kernel& kernel, const float* centre, const Neighbours& neighbours, float floor)
{
    float sum = 0.0f;
    for (int i = 0; i < kKernelSize; ++i)
        sum += kernel[i] * CountedValue(centre[neighbours[i]], *centre, floor);
    return sum;
}

// The integer part of a position hash, in single precision. Far from the
// origin (or for a position that is not a number) the sum leaves int32;
// such sums all take INT32_MIN, as the processor's truncating conversion
// gives, rather than undefined behaviour.
int32_t NoiseSeed(const Vector& p)
{
    float sum = 79367.0f * p.x + 13757.0f * p.y + 609221.0f * p.z;
    if (!(sum >= -2147483648.0f && sum < 2147483648.0f))
        return std::numeric_limits<int32_t>::min();
    return int32_t(sum);
}

// Calls visit(cell, index) for the interior cells of the z-slices first,
// first + step, ... below nz - 1, in cell order.
template <typename Visit>
void ForInteriorCells(const IntPoint& size, int firstSlice, int step, Visit visit)
{
    for (int z = firstSlice; z < size.z - 1; z += step)
        for (int y = 1; y < size.y - 1; ++y) {
            IntPoint cell(1, y, z);
            size_t index = CellIndex(cell, size);
            for (; cell.x < size.x - 1; ++cell.x, ++index)
                visit(cell, index);
        }
}

// One smoothing pass after another, each reading only values from before
// it, with a threshold that rises after every pass so that later passes
// touch only the sharpest edges.
class SmoothingPasses {
public:
    SmoothingPasses(float* values, const IntPoint& size, float floor, float ratio, float threshold,
                    const float* gradient)
        : values(values),
          size(size),
          neighbours(NeighbourSteps(size)),
          floor(floor),
          ratio(ratio),
          threshold(threshold),
          gradient(gradient)
    {
        scratch.reserve(threshold < kMinBlendThreshold ? size_t(size.x) * size.y * size.z : SelectedCellCount());
    }

    void Apply()
    {
        scratch.clear();
        ForSelectedCells([&](size_t index) { scratch.push_back(SmoothedValue(index)); });
        const float* next = scratch.data();
        ForSelectedCells([&](size_t index) { values[index] = *next++; });
        threshold *= kThresholdGrowth;
    }

private:
    // Later passes select a subset of the first pass's cells, so the
    // scratch reserved for the first pass is never outgrown.
    size_t SelectedCellCount() const
    {
        size_t count = 0;
        ForSelectedCells([&](size_t) { ++count; });
        return count;
    }

    template <typename Visit>
    void ForSelectedCells(Visit visit) const
    {
        ForInteriorCells(size, 1, 1, [&](const IntPoint&, size_t index) {
            if (gradient[index] >= threshold)
                visit(index);
        });
    }

    float SmoothedValue(size_t index) const
    {
        float f = values[index];
        float g = KernelSum(kSmoothing, values + index, neighbours, std::max(floor, ratio * f)) /
                  (kSmoothingWeightSum + ratio);
        if (threshold < kMinBlendThreshold)
            return g;
        float e = std::min(1.0f, (gradient[index] - threshold) / threshold);
        return f * (1.0f - e) + g * e;
    }

    float* values;
    IntPoint size;
    Neighbours neighbours;
    float floor;
    float ratio;
    float threshold;
    const float* gradient;
    std::vector<float> scratch;
};

// Whether a grid with positive axes has a cell count that one array can
// hold at all; a larger size is a corrupt header, not a grid.
bool IsAddressable(const IntPoint& size)
{
    size_t cells = 0;
    return !__builtin_mul_overflow(size_t(size.x), size_t(size.y), &cells) &&
           !__builtin_mul_overflow(cells, size_t(size.z), &cells) && cells <= std::vector<float>().max_size();
}

}  // namespace

bool SmoothChannel(float* values, const IntPoint& size, float floor, const SmoothingSettings& settings,
                   const Transform& inverseGridTransform, int threads)
{
    if (values == nullptr) {
        LogPrintf("Channel smoothing skipped: no channel values\n");
        return false;
    }
    if (size.x < 3 || size.y < 3 || size.z < 3)
        return true;
    if (!IsAddressable(size)) {
        LogPrintf("Channel smoothing skipped: a %d x %d x %d grid is too large\n", size.x, size.y, size.z);
        return false;
    }
    try {
        Sobel sobel(values, size, floor, threads);
        sobel.Run(settings.gradientThreshold, settings.noiseAmount, inverseGridTransform);
        SmoothingPasses passes(values, size, floor, settings.neighbourRatio, settings.gradientThreshold,
                               sobel.Gradient());
        for (int i = 0; i < kSmoothingPasses; ++i)
            passes.Apply();
    } catch (const std::bad_alloc&) {
        LogPrintf("Channel smoothing failed: out of memory for a %d x %d x %d grid\n", size.x, size.y, size.z);
        return false;
    }
    return true;
}

Sobel::Sobel(float* values, const IntPoint& size, float floor, int threads)
    : values(values),
      gradient(size_t(size.x) * size_t(size.y) * size_t(size.z), 0.0f),
      size(size),
      neighbours(NeighbourSteps(size)),
      valueFloor(floor)
{
    Start(threads);
}

void Sobel::Run(float threshold, float noise, const Transform& inverse)
{
    gradientThreshold = threshold;
    noiseAmount = noise;
    inverseGridTransform = inverse;
    RunPass(kGradientPass);
    if (!(noiseAmount >= kMinNoiseAmount))
        return;
    // Noise is a pass of its own so that every gradient above is taken from
    // the values as they came, whichever worker holds the neighbours.
    RunPass(kNoisePass);
    RunPass(kNoisyGradientPass);
}

void Sobel::Run(Job& job) { ProcessSlices(Pass(job.pass), 1 + job.index, threadCount); }

// A pool that could start no worker still does the work, on this thread.
void Sobel::RunPass(Pass pass)
{
    if (threadCount > 0)
        MTJobs::Run(pass, nullptr);
    else
        ProcessSlices(pass, 1, 1);
}

void Sobel::ProcessSlices(Pass pass, int first, int step)
{
    ForInteriorCells(size, first, step, [&](const IntPoint& cell, size_t index) { ProcessCell(pass, cell, index); });
}

void Sobel::ProcessCell(Pass pass, const IntPoint& cell, size_t index)
{
    if (pass == kGradientPass) {
        gradient[index] = GradientAt(index);
        return;
    }
    if (!(gradient[index] >= gradientThreshold))
        return;
    if (pass == kNoisePass)
        AddNoise(cell, index);
    else
        gradient[index] = GradientAt(index);
}

float Sobel::GradientAt(size_t index) const
{
    const float* centre = values + index;
    float gx = KernelSum(kSobelX, centre, neighbours, valueFloor);
    float gy = KernelSum(kSobelY, centre, neighbours, valueFloor);
    float gz = KernelSum(kSobelZ, centre, neighbours, valueFloor);
    return std::sqrt(gx * gx + gy * gy + gz * gz) * kInverseSqrt27;
}

// The noise depends on the cell's place in object space alone.
void Sobel::AddNoise(const IntPoint& cell, size_t index)
{
    Random48 random;
    random.Seed(NoiseSeed(inverseGridTransform.PointTransform(cell.ToVector())));
    random.Next();
    random.Next();
    random.Next();
    float value = values[index];
    values[index] = value + (random.Uniform() - 0.5f) * (value * noiseAmount);
}

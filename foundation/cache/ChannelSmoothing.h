#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/IntPoint.h"
#include "foundation/MTJobs.h"
#include "foundation/Transform.h"

// Post-processing of a decompressed grid channel: cells on sharp edges of
// the field get a little noise and are then softened by three smoothing
// passes, while smooth regions stay untouched. Only interior cells (1 to
// n - 2 on every axis) change. The result depends on the values, the
// settings and the cell positions alone, never on the number of threads.

// The per-channel settings a cache frame keeps.
struct SmoothingSettings {
    // Cells whose gradient is at least this get noise and are smoothed;
    // below 1e-4 every interior cell is smoothed fully.
    float gradientThreshold = 0.0f;
    // Weight of the cell itself in the smoothing, and the fraction of its
    // value below which neighbours count as the cell's own value.
    float neighbourRatio = 0.5f;
    // Noise of up to half this fraction of a cell's value; below 1e-5 none.
    float noiseAmount = 0.1f;
};

// Smooths the nx * ny * nz floats at values in place (x fastest, then y,
// then z). Neighbours at or below floor count as the centre's value, so
// values next to empty cells show no edge against them: the frame passes
// 0.01, or 300.1 for channels around ambient temperature.
// inverseGridTransform maps cell coordinates to object space and places
// the noise. threads: workers of the job pool, -1 one per processor, 0 all
// on the caller's thread. A grid without interior cells is left as it is.
// False, with a log line, for null values, a grid too large to address or
// memory running out; the channel may then hold the noise unsmoothed.
bool SmoothChannel(float* values, const IntPoint& size, float floor, const SmoothingSettings& settings,
                   const GlimraUtils::Transform& inverseGridTransform, int threads = -1);

// The edge measure: a 3x3x3 Sobel gradient magnitude per interior cell,
// divided by sqrt(27), computed on the job pool (worker k of T takes the
// z-slices 1 + k, 1 + k + T, ...), and the noise placed by it.
class Sobel : public MTJobs {
public:
    // values: size.x * size.y * size.z floats, every axis at least 1, kept
    // and changed by Run. Allocates the gradients (0 until Run) and starts
    // the workers (threads as for SmoothChannel).
    Sobel(float* values, const IntPoint& size, float floor, int threads = -1);

    // Computes every interior gradient from the values as they are; then,
    // when noiseAmount is at least 1e-5, adds noise to each cell whose
    // gradient is at least gradientThreshold and computes those gradients
    // again from the noisy values.
    void Run(float gradientThreshold, float noiseAmount, const GlimraUtils::Transform& inverseGridTransform);

    // One float per cell; border cells stay 0.
    const float* Gradient() const { return gradient.data(); }

protected:
    void Run(Job& job) override;

private:
    enum Pass : int32_t { kGradientPass, kNoisePass, kNoisyGradientPass };

    void RunPass(Pass pass);
    void ProcessSlices(Pass pass, int first, int step);
    void ProcessCell(Pass pass, const IntPoint& cell, size_t index);
    float GradientAt(size_t index) const;
    void AddNoise(const IntPoint& cell, size_t index);

    float* values;
    std::vector<float> gradient;
    IntPoint size;
    // Index steps to the 27 cells around a cell, in kernel order.
    std::array<std::ptrdiff_t, 27> neighbours;
    float valueFloor;
    GlimraUtils::Transform inverseGridTransform;
    float noiseAmount = 0.0f;
    float gradientThreshold = 0.0f;
};

#pragma once

#include <cstdint>

// The channel import's wavelet noise tile: n x n x n floats, x fastest,
// periodic in every axis, with almost all of its energy in the top octave,
// so that octaves of it add detail without disturbing the coarser scales.
namespace NoiseTile {

constexpr int kSize = 128;
constexpr uint32_t kSeed = 123456;

// Builds the tile of side n (even) into tile (n^3 floats), always the same
// values for the same n. False, tile untouched, when the work copy cannot be
// allocated.
bool Build(float* tile, int n);

// The gradient of the tile's quadratic B-spline interpolation at point (in
// tile cells, any value; the tile repeats), each component limited to
// [-1, 1]. A point that is not finite has gradient 0.
void Gradient(const float* tile, int n, const float point[3], float gradient[3]);

}  // namespace NoiseTile

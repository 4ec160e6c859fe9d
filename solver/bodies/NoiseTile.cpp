// Wavelet noise (Cook and DeRose, SIGGRAPH 2005): white noise minus its own
// round trip through one octave down and up leaves what the coarser octave
// cannot hold. Adding the tile to itself shifted by an odd offset evens out
// the variance the filters leave between even and odd cells.
#include "solver/bodies/NoiseTile.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "foundation/Random.h"
#include "solver/WaveletFilters.h"

namespace {

int Wrap(int i, int n)
{
    const int m = i % n;
    return m < 0 ? m + n : m;
}

// The wrapped source row of every analysis tap of every half entry.
std::vector<int> AnalysisTaps(int n)
{
    using namespace WaveletFilter;
    std::vector<int> taps(size_t(n / 2) * kAnalysisTaps);
    for (int i = 0; i < n / 2; ++i)
        for (int tap = 0; tap < kAnalysisTaps; ++tap)
            taps[size_t(i) * kAnalysisTaps + size_t(tap)] = Wrap(2 * i + tap - kAnalysisCentre, n);
    return taps;
}

// Rows of n values, width of them side by side (value k of row w at
// rows[k * width + w]): each down to n / 2 and back up, periodically, into
// result.
void RoundTripRows(const float* rows, float* half, float* result, int n, int width, const std::vector<int>& taps)
{
    using namespace WaveletFilter;
    const int h = n / 2;
    for (int i = 0; i < h; ++i) {
        float* target = half + int64_t(i) * width;
        const int* from = taps.data() + size_t(i) * kAnalysisTaps;
        if (width == 1) {
            float sum = 0.0f;
            for (int tap = 0; tap < kAnalysisTaps; ++tap)
                sum += kAnalysis[tap] * rows[from[tap]];
            *target = sum;
            continue;
        }
        std::fill_n(target, width, 0.0f);
        for (int tap = 0; tap < kAnalysisTaps; ++tap) {
            const float weight = kAnalysis[tap];
            const float* source = rows + int64_t(from[tap]) * width;
            for (int w = 0; w < width; ++w)
                target[w] += weight * source[w];
        }
    }
    for (int i = 0; i < n; ++i) {
        const int j = i / 2;
        const float first = kSynthesis[kSynthesisCentre + i - 2 * j];
        const float second = kSynthesis[kSynthesisCentre + i - 2 * (j + 1)];
        const float* a = half + int64_t(j) * width;
        const float* b = half + int64_t(j + 1 < h ? j + 1 : 0) * width;
        float* target = result + int64_t(i) * width;
        for (int w = 0; w < width; ++w)
            target[w] = first * a[w] + second * b[w];
    }
}

// The round trip along axis of every row of values, in place. Along y and z
// the n rows of one x line go together, so that every access runs along x.
void RoundTripAlong(float* values, int n, int axis)
{
    const int64_t line = n;
    const int64_t plane = line * n;
    const std::vector<int> taps = AnalysisTaps(n);
    if (axis == 0) {
        std::vector<float> half(size_t(n) / 2), result(size_t(n) + 0);
        for (int64_t row = 0; row < plane; ++row) {
            float* at = values + row * line;
            RoundTripRows(at, half.data(), result.data(), n, 1, taps);
            std::copy(result.begin(), result.end(), at);
        }
        return;
    }
    std::vector<float> rows(size_t(plane) + 0), half(size_t(plane) / 2), result(size_t(plane) + 0);
    const int64_t stride = axis == 1 ? line : plane;
    const int64_t step = axis == 1 ? plane : line;
    for (int other = 0; other < n; ++other) {
        float* first = values + other * step;
        for (int k = 0; k < n; ++k)
            std::copy_n(first + k * stride, n, rows.data() + k * line);
        RoundTripRows(rows.data(), half.data(), result.data(), n, n, taps);
        for (int k = 0; k < n; ++k)
            std::copy_n(result.data() + k * line, n, first + k * stride);
    }
}

}  // namespace

bool NoiseTile::Build(float* tile, int n)
{
    const size_t count = size_t(n) * size_t(n) * size_t(n);
    std::unique_ptr<float[]> work(new (std::nothrow) float[count]);
    if (!work)
        return false;
    uint32_t state = 0;
    SeedFromIndex(state, kSeed);
    for (size_t i = 0; i < count; ++i)
        tile[i] = float(2.0 * RandomUniform(state) - 1.0);
    std::copy_n(tile, count, work.get());
    for (int axis = 0; axis < 3; ++axis)
        RoundTripAlong(work.get(), n, axis);
    for (size_t i = 0; i < count; ++i)
        tile[i] -= work[i];
    std::copy_n(tile, count, work.get());
    const int offset = n / 2 + 1;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int64_t from = (int64_t((z + offset) % n) * n + (y + offset) % n) * n + (x + offset) % n;
                tile[(int64_t(z) * n + y) * n + x] += work[from];
            }
    return true;
}

void NoiseTile::Gradient(const float* tile, int n, const float point[3], float gradient[3])
{
    int cellsOf[3][3];
    float weight[3][3];
    float slope[3][3];
    for (int axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(point[axis])) {
            gradient[0] = gradient[1] = gradient[2] = 0.0f;
            return;
        }
        // The tile repeats: bring the point into its first period, exactly,
        // so that far points convert to int safely.
        const float q = point[axis] - float(n) * std::floor(point[axis] / float(n));
        const float mid = std::ceil(q - 0.5f);
        const float t = mid - (q - 0.5f);
        weight[axis][0] = 0.5f * t * t;
        weight[axis][2] = 0.5f * (1.0f - t) * (1.0f - t);
        weight[axis][1] = 1.0f - weight[axis][0] - weight[axis][2];
        slope[axis][0] = -t;
        slope[axis][1] = 2.0f * t - 1.0f;
        slope[axis][2] = 1.0f - t;
        for (int k = 0; k < 3; ++k)
            cellsOf[axis][k] = Wrap(int(mid) - 1 + k, n);
    }
    // The three components in one walk over the 27 cells, each summed in
    // the same order.
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) {
            const int64_t row = (int64_t(cellsOf[2][k]) * n + cellsOf[1][j]) * n;
            for (int i = 0; i < 3; ++i) {
                const float value = tile[row + cellsOf[0][i]];
                sum[0] += slope[0][i] * weight[1][j] * weight[2][k] * value;
                sum[1] += weight[0][i] * slope[1][j] * weight[2][k] * value;
                sum[2] += weight[0][i] * weight[1][j] * slope[2][k] * value;
            }
        }
    for (int d = 0; d < 3; ++d)
        gradient[d] = std::clamp(sum[d], -1.0f, 1.0f);
}

#include <cmath>
#include <new>
#include <numbers>

#include "shading/ComplexFFT.h"
#include "shading/LowPassTable.h"
#include "shading/Spectrum.h"

namespace {

// LowPassTable entries per unit of frequency radius.
constexpr float kTableEntriesPerRadius = 512.0f;

}  // namespace

bool CosSpectrum<3>::Allocate()
{
    coefficients.reset();
    coefficients.reset(new (std::nothrow) float[size_t(paddedCount)]());
    return coefficients != nullptr;
}

void CosSpectrum<3>::Run(Job& job)
{
    const int axis = PassAxis(job.pass);
    const int direction = PassDirection(job.pass);
    const int n = paddedSize[axis];
    std::unique_ptr<Complex[]> work(new (std::nothrow) Complex[2 * size_t(n) + 2]);
    if (!work) {
        jobFailed = true;
        return;
    }
    const int b = (axis + 1) % 3;
    const int c = (axis + 2) % 3;
    for (int line = job.first; line < job.first + job.count; ++line) {
        const int64_t base = int64_t(line % paddedSize[b]) * stride[b] +
                             int64_t((line / paddedSize[b]) % paddedSize[c]) * stride[c];
        TransformLine(work.get(), axis, direction, base);
    }
}

// Forward: the line mirrored between samples, so the spectrum is that of an
// even extension. Inverse: mirrored about samples 0 and n, sample n zero.
void CosSpectrum<3>::TransformLine(Complex* y, int axis, int direction, int64_t base)
{
    const int n = paddedSize[axis];
    float* x = coefficients.get() + base;
    const int64_t s = stride[axis];
    if (direction == 1) {
        for (int m = 0; m < n; ++m) {
            y[m] = {x[m * s], 0.0f};
            y[2 * n - 1 - m] = {x[m * s], 0.0f};
        }
    } else {
        y[n] = {0.0f, 0.0f};
        y[0] = {x[0], 0.0f};
        for (int m = 1; m < n; ++m) {
            y[m] = {x[m * s], 0.0f};
            y[2 * n - m] = {x[m * s], 0.0f};
        }
    }
    ComplexFFT(y, log2Size[axis] + 1, direction);
    for (int m = 0; m < n; ++m)
        x[m * s] = y[m].re;
}

void CosSpectrum<3>::SoftLowPass(float length)
{
    if (!valid)
        return;
    const float s = float(1.0 / (double(length) * 2.0 * std::numbers::pi));
    const float s2 = s * s;
    for (int i = 0; i < paddedCount; ++i)
        coefficients[i] *= s2 / (SquaredFrequency(i) + s2);
}

void CosSpectrum<3>::TableLowPass()
{
    if (!valid)
        return;
    constexpr int kLast = kLowPassTableSize - 1;
    for (int i = 0; i < paddedCount; ++i) {
        const float r = std::sqrt(SquaredFrequency(i)) * kTableEntriesPerRadius;
        const int u = int(r);
        if (u >= kLast) {
            coefficients[i] = 0.0f;
            continue;
        }
        const float t = r - float(u);
        coefficients[i] *= LowPassTable[u + 1] * t + LowPassTable[u] * (1.0f - t);
    }
}

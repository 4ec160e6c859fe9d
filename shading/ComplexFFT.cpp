#include "shading/ComplexFFT.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

void BitReverse(Complex* y, int n)
{
    // The counter runs over odd positions of the interleaved pairs.
    int j = 1;
    for (int i = 1; i < 2 * n; i += 2) {
        if (i < j)
            std::swap(y[(i - 1) / 2], y[(j - 1) / 2]);
        int m = n;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
}

}  // namespace

void ComplexFFT(Complex* y, int log2N, int direction)
{
    const int n = 1 << log2N;
    BitReverse(y, n);
    for (int h = 1; h < n; h *= 2) {
        const float theta = float(direction * std::numbers::pi / h);
        const Complex step{std::cos(theta), std::sin(theta)};
        Complex w{1.0f, 0.0f};
        for (int k = 0; k < h; ++k) {
            for (int i = k; i < n; i += 2 * h) {
                const Complex t = w * y[i + h];
                y[i + h] = y[i] - t;
                y[i] = y[i] + t;
            }
            w = w * step;
        }
    }
    if (direction == 1) {
        const float scale = 1.0f / float(n);
        for (int i = 0; i < n; ++i) {
            y[i].re *= scale;
            y[i].im *= scale;
        }
    }
}

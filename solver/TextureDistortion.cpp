// The texture distortion test shared by the frame-end analysis and the
// channel import: the derivatives of the texture coordinates and the
// eigenvalue test of their Jacobian. A texture that has been stretched or
// squeezed by more than a factor 2 along any direction no longer carries
// noise of the intended scale.
#include <cfloat>
#include <cmath>
#include <complex>

#include "solver/FluidCore.h"
#include "solver/stages/StageHelpers.h"

namespace {

using Complex = std::complex<float>;

// Below these the cubic's coefficients count as zero.
constexpr float kZeroCoefficient = 1e-6f;
constexpr float kZeroDiscriminant = 1e-15f;
constexpr float kLeastSquaredMagnitude = 0.25f;
constexpr float kMostSquaredMagnitude = 4.0f;

// The roots of t^3 + p t + q, by Cardano's formula.
void DepressedCubicRoots(float p, float q, Complex roots[3])
{
    const float sqrt3 = std::sqrt(3.0f);
    if (std::fabs(p) < kZeroCoefficient) {
        const float r = std::fabs(q) < kZeroCoefficient ? 0.0f : std::cbrt(-q);
        roots[0] = Complex(r, 0.0f);
        roots[1] = Complex(-0.5f * r, 0.5f * sqrt3 * r);
        roots[2] = Complex(-0.5f * r, -0.5f * sqrt3 * r);
        return;
    }
    const float discriminant = 4.0f * p * p * p + 27.0f * q * q;
    if (std::fabs(discriminant) <= kZeroDiscriminant) {
        roots[0] = Complex(3.0f * q / p, 0.0f);
        roots[1] = roots[2] = Complex(-1.5f * q / p, 0.0f);
        return;
    }
    if (discriminant < 0.0f) {
        const float m = 2.0f * std::sqrt(-p / 3.0f);
        // Rounding may carry the cosine just past 1.
        const float cosine = std::fmin(1.0f, std::fmax(-1.0f, 1.5f * q / p * std::sqrt(-3.0f / p)));
        const float angle = std::acos(cosine) / 3.0f;
        const float third = 2.0f * float(M_PI) / 3.0f;
        for (int k = 0; k < 3; ++k)
            roots[k] = Complex(m * std::cos(angle - third * float(k)), 0.0f);
        return;
    }
    const float s = std::sqrt(q * q * 0.25f + p * p * p / 27.0f);
    const float u = std::cbrt(-0.5f * q + s);
    const float v = std::cbrt(-0.5f * q - s);
    roots[0] = Complex(u + v, 0.0f);
    roots[1] = Complex(-0.5f * (u + v), 0.5f * sqrt3 * (u - v));
    roots[2] = Complex(-0.5f * (u + v), -0.5f * sqrt3 * (u - v));
}

}  // namespace

float CFluidCore::Derivative(int axis, const int at[3], int cell, const float* values, const IntPoint& size)
{
    const int n = size[axis];
    const int k = at[axis];
    const int stride = AxisStride(size, axis);
    const float scale = float(n);
    const float v = values[cell];
    const bool backward = k > 1;
    const bool forward = k < n - 2;
    const float b = backward ? (v - values[cell - stride]) * scale : 0.0f;
    const float f = forward ? (values[cell + stride] - v) * scale : 0.0f;
    if (backward && forward) {
        float best = (values[cell + stride] - values[cell - stride]) * scale * 0.5f;
        if (std::fabs(b) < std::fabs(best))
            best = b;
        if (std::fabs(f) < std::fabs(best))
            best = f;
        return best;
    }
    if (backward)
        return b;
    if (forward)
        return f;
    return FLT_MAX;
}

bool CFluidCore::JacobianIsRegular(const float m[3][3], float determinant)
{
    // lambda^3 + a lambda^2 + b lambda + c, with lambda = t - a / 3.
    const float a = -(m[0][0] + m[1][1] + m[2][2]);
    const float b = m[0][0] * m[1][1] - m[0][1] * m[1][0] + m[0][0] * m[2][2] - m[0][2] * m[2][0] +
                    m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c = -determinant;
    const float p = b - a * a / 3.0f;
    const float q = 2.0f * a * a * a / 27.0f - a * b / 3.0f + c;
    Complex roots[3];
    DepressedCubicRoots(p, q, roots);
    for (const Complex& t : roots) {
        const float squared = std::norm(t - a / 3.0f);
        // A NaN fails both tests and makes the matrix irregular.
        if (!(squared >= kLeastSquaredMagnitude && squared <= kMostSquaredMagnitude))
            return false;
    }
    return true;
}

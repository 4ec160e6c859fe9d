/*
 * Turns a wind vector into a set of wave bands and sums hashed wavelets from them into a height
 * and, in vector mode, a horizontal displacement. BuildWaves fills the bands; Normalize then
 * samples the raw surface at time 0 to set the height's scale and offset; Eval applies those two
 * to what Surface gathers band by band through AddBand. BuildWaves resets both, so Normalize must
 * come after it.
 */
#include "shading/ocean/Ocean.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr float kGravity = 9.8f;
constexpr double kTwoPi = 6.283185307179586;
constexpr float kInvTwoPi = 0.15915494f;
// Lattice coordinates beyond this no longer fit the 64-bit cell index.
constexpr float kLatticeLimit = 4.0e18f;

// The wavelets' random numbers: one linear congruential step, read as a
// double in 0..1.
double Draw(uint32_t& state)
{
    state = state * 1103515245u + 12345u;
    return state / 4294967295.0;
}

// 1/sqrt(x) refined by one Newton step. The start is the exact quotient, not
// the processor's estimate, whose bits differ between makes of processor.
float RefinedRsqrt(float x)
{
    float q = 1.0f / std::sqrt(x);
    return -0.5f * q * (x * q * q - 3.0f);
}

// The sum wraps in unsigned arithmetic, so negative cells are well defined. Mixing in the bits of
// k sets the same cell apart from band to band.
uint32_t CellState(int64_t cx, int64_t cy, float k, int32_t seed)
{
    uint64_t sum = static_cast<uint64_t>(cx) * 345u + static_cast<uint64_t>(cy) * 6547567u +
                   std::bit_cast<uint32_t>(k) + static_cast<uint64_t>(static_cast<int64_t>(seed)) * 346567u;
    uint32_t h = static_cast<uint32_t>(sum);
    return h ^ (h << 10) ^ ((h << 13) + 7u);
}

// Solves theta + c cos(theta) = phase: the crest-sharpened phase of scalar mode.
float SharpenedPhase(float phase, float c)
{
    // Newton's method, started at the unsharpened phase. c has to stay below 1 to keep the divisor
    // positive; at sharpness 1 it is 0.96, which leaves at least 0.04.
    float theta = phase;
    for (int i = 0; i < 3; ++i)
        theta = theta + (phase - c * std::cos(theta) - theta) / (1.0f - c * std::sin(theta));
    return theta;
}

}  // namespace

Ocean::Ocean() : iArray<OceanWave>(0, 4) { BuildWaves(5, 1.0f); }

float Ocean::BuildWaves(int n, float timeFactor)
{
    float u2 = wind[0] * wind[0] + wind[1] * wind[1];
    SetCount(0);
    SetCount(std::clamp(n, 0, kMaxBands));
    heightOffset = 0;
    heightScale = 1;
    displacementFactor = 0;
    float length = std::sqrt(u2) + 1e-6f;
    windDirection[0] = wind[0] / length;
    windDirection[1] = wind[1] / length;

    float q = RefinedRsqrt(u2);
    float w0 = 8.5946f * q;
    // No wind: every band is degenerate and the surface stays flat.
    if (!(u2 > 0) || !std::isfinite(w0))
        return displacementFactor;

    float gOverU = kGravity * q;
    float gOverU4 = gOverU * gOverU * gOverU * gOverU;
    float w = w0;
    float total = 0;
    for (int i = 0; i < Count(); ++i) {
        float k = w * w / kGravity;
        float w4 = w * w * w * w;
        float e = static_cast<float>(std::exp(-0.74 * static_cast<double>(gOverU4 / w4)));
        float next = 1.3f * w;
        float s = (next - w) * 3.3f * 0.76832f * e / (w4 * w);
        // Far bands overflow: w^5 first (no energy), then w^2 (no wavenumber).
        if (std::isfinite(s) && s > 0 && std::isfinite(k) && std::isfinite(w * timeFactor)) {
            Wave& band = (*this)[i];
            // The time factor changes the speed of the motion only: k and the energy come from the
            // unscaled w, so wavelengths stay as they are.
            band.w = w * timeFactor;
            band.amplitude = std::sqrt(s);
            band.k = k;
            total += s;
        }
        w = next;
    }
    // Sharpness is baked into the factor here, so a later change reaches the horizontal
    // displacement only after another BuildWaves, while scalar mode reads it at each evaluation.
    if (total > 0)
        displacementFactor = 1.96f * sharpness / (w0 * w0) * RefinedRsqrt(total);
    return displacementFactor;
}

void Ocean::Normalize(float a, float b)
{
    heightScale = 1;
    heightOffset = 0;
    uint32_t state = 3032414u;
    double sum = 0, sumSquares = 0;
    for (int i = 0; i < 1000; ++i) {
        float x = static_cast<float>(Draw(state) * 200000);
        float y = static_cast<float>(Draw(state) * 200000);
        // At t = 0 the time term w t is exactly 0, as the measure wants.
        double v = Surface(x, y, 0).h;
        sum += v;
        sumSquares += v * v;
    }
    double mean = sum / 1000;
    double variance = sumSquares / 1000 - mean * mean;
    // Rounding can push the variance of a nearly flat set just below zero, where the root would be
    // NaN.
    double sigma = variance > 0 ? std::sqrt(variance) : 0;
    // A flat set cannot be scaled to a spread: it only moves to b.
    if (!(sigma > 0) || !std::isfinite(sigma)) {
        heightOffset = b;
        return;
    }
    // With a = 0.8 and sigma = 2, r is 0.125 and the scale 0.2, so the deviation becomes 0.4, half
    // of a.
    float r = static_cast<float>(0.25 / sigma);
    heightScale = 2 * a * r;
    heightOffset = b + a * (static_cast<float>(-mean) * r);
}

GlimraUtils::Vector& Ocean::Eval(GlimraUtils::Vector& out, float x, float y, float t) const
{
    Sum sum = Surface(x, y, t);
    float height = sum.h * heightScale + heightOffset;
    if (vectorMode)
        out.Set(sum.dx, sum.dy, height);
    else
        out.Set(height, height, height);
    return out;
}

Ocean::Sum Ocean::Surface(float x, float y, float t) const
{
    Sum sum;
    for (int i = 0; i < Count(); ++i) {
        const Wave& band = (*this)[i];
        if (band.amplitude > 0)
            AddBand(band, x, y, band.w * t, sum);
    }
    return sum;
}

void Ocean::AddBand(const Wave& band, float x, float y, float phase0, Sum& sum) const
{
    float fx = x * kInvTwoPi * cellScale * band.k;
    float fy = y * kInvTwoPi * cellScale * band.k;
    // The negated tests also turn away NaN, which llround could not convert.
    if (!(std::fabs(fx) < kLatticeLimit) || !(std::fabs(fy) < kLatticeLimit))
        return;
    int64_t ix = std::llround(fx);
    int64_t iy = std::llround(fy);
    float c = 0.96f * sharpness;
    // A wavelet's centre lies within half a cell of its lattice point, and its radius is one cell.
    // The sample is within half a cell of (ix, iy), so a wavelet two cells away can at best touch
    // it with zero weight, and 3 by 3 cells are enough.
    for (int64_t cx = ix - 1; cx <= ix + 1; ++cx) {
        for (int64_t cy = iy - 1; cy <= iy + 1; ++cy) {
            uint32_t state = CellState(cx, cy, band.k, seed);
            double u1 = Draw(state);
            double u2 = Draw(state);
            float ty = static_cast<float>(u1 + (static_cast<double>(fy) - static_cast<double>(cy) - 0.5));
            float tx = static_cast<float>((static_cast<double>(fx) - static_cast<double>(cx) - 0.5) + u2);
            float r2 = tx * tx + ty * ty;
            if (r2 > 1)
                continue;
            // Four centred draws add up to a bell-shaped angle between -2 and 2, densest near 0; a
            // directionSpread of 0.5 keeps it within 1 radian of the wind.
            float angle = static_cast<float>(Draw(state) - 0.5);
            for (int d = 0; d < 3; ++d)
                angle = static_cast<float>(angle + (Draw(state) - 0.5));
            float sa = std::sin(angle * directionSpread);
            // The small excess over 1 keeps the root's argument positive when sa reaches 1 or -1.
            float ca = std::sqrt(1.00001f - sa * sa);
            float ex = windDirection[0] * ca - windDirection[1] * sa;
            float ey = sa * windDirection[0] + ca * windDirection[1];
            float phase = phase0 + static_cast<float>(kTwoPi * Draw(state)) + band.k * (x * ex + y * ey);
            // Squaring the falloff brings both the weight and its slope to zero at the rim, so a
            // wavelet ends without a crease.
            float falloff = 1 - r2;
            float weight = band.amplitude * falloff * falloff;
            if (vectorMode) {
                float cosine = std::cos(phase);
                sum.h += weight * std::sin(phase);
                sum.dx += ex * displacementFactor * weight * cosine;
                sum.dy += ey * displacementFactor * weight * cosine;
            } else {
                sum.h += weight * std::sin(c > 0.001f ? SharpenedPhase(phase, c) : phase);
            }
        }
    }
}

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/Random.h"
#include "shading/CellCorners.h"
#include "shading/Illuminator.h"
#include "shading/VolumeShader.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;

// The cache is filled lock-free. A thread that finds a cell empty evaluates
// it; then it claims the store with an atomic or of kCellLightClaimed, and
// only the one thread that claimed first writes the colour and publishes it
// with a release or of kCellLightStored. Readers test kCellLightStored with
// acquire before they read a colour, so no colour is ever read while it is
// written. Two threads meeting an empty cell may both evaluate it; they use
// the same seed, so they agree on its light.

namespace {

using Illuminator = VolumeShader::Illuminator;

uint32_t Stir(uint32_t v)
{
    uint32_t r;
    SeedFromIndex(r, v);
    const uint32_t a = r * 1103515245u + 12345u;
    const uint32_t b = a * 1103515245u + 12345u;
    return (a >> 16) | (b & 0xFFFF0000u);
}

// The seed of a cell's light samples: the same for a cell whichever ray and
// thread evaluate it first, and its own, so that the cells' sampling errors
// do not line up. The stirs chain in integers: added in float, a stirred
// value of up to 2^32 swallowed the next coordinate, and half of them
// overflowed to one seed, leaving rows of cells along y and z one error.
uint32_t CellSeed(const IntPoint& cell)
{
    const uint32_t s1 = Stir(uint32_t(cell.x));
    const uint32_t s2 = Stir(s1 + uint32_t(cell.y));
    return Stir(s2 + uint32_t(cell.z));
}

// The light between cell centres. Through smoke the light falls off
// exponentially, so its optical depth, not the light itself, varies
// linearly: the corners blend by their logarithms. A linear blend of
// exp(-tau) bows above the true fall, by a third within a cell of 0.9
// opacity. A corner whose shadow rays stopped at the stop transparency
// holds no light, though it lies at most that fraction below its lit
// neighbours: it blends as the brightest of them times that fraction, so
// that the light fades into it within the cell as it does in the smoke.
class CornerBlend {
public:
    static constexpr int kCorners = 8;

    // The corners of p, their light from lightOf(cell index).
    template <class LightOf>
    CornerBlend(const IntPoint& n, float stopTransparency, const Vector& p, LightOf&& lightOf)
    {
        const float at[3] = {p.x, p.y, p.z};
        const int32_t size[3] = {n.x, n.y, n.z};
        for (int a = 0; a < 3; ++a) {
            const BorderAxis axis = BorderAxis::Of(at[a], size[a]);
            base[a] = axis.cell;
            // Along an axis at or beyond the border the light is the border cell's.
            free[a] = !axis.upperBorder && at[a] >= 0.0f;
        }
        ForEachCellCorner(p, n, [&](const IntPoint& cell, ptrdiff_t index, float) {
            Corner& c = corners[count++];
            c.up[0] = cell.x != base[0];
            c.up[1] = cell.y != base[1];
            c.up[2] = cell.z != base[2];
            const Color light = lightOf(int32_t(index));
            const float v[3] = {light.r, light.g, light.b};
            for (int k = 0; k < 3; ++k) {
                c.light[k] = double(v[k]);
                brightest[k] = std::max(brightest[k], c.light[k]);
            }
        });
        for (int k = 0; k < 3; ++k) {
            lit[k] = brightest[k] * double(stopTransparency) > 0.0;
            const double darkLog = lit[k] ? std::log(brightest[k] * double(stopTransparency)) : 0.0;
            for (int i = 0; i < count; ++i)
                corners[i].log[k] = corners[i].light[k] > 0.0 ? std::log(corners[i].light[k]) : darkLog;
        }
    }

    // The logarithm of the light at q, blended from the corners of p (or
    // carried on past them along the same gradient).
    void LogAt(const Vector& q, double out[3]) const
    {
        const double at[3] = {q.x, q.y, q.z};
        double f[3];
        for (int a = 0; a < 3; ++a)
            f[a] = free[a] ? at[a] - double(base[a]) : 0.0;
        out[0] = out[1] = out[2] = 0.0;
        for (int i = 0; i < count; ++i) {
            double w = 1.0;
            for (int a = 0; a < 3; ++a)
                w *= corners[i].up[a] ? f[a] : 1.0 - f[a];
            if (w == 0.0)
                continue;
            for (int k = 0; k < 3; ++k)
                out[k] += w * corners[i].log[k];
        }
        for (int k = 0; k < 3; ++k)
            if (!lit[k])
                out[k] = -std::numeric_limits<double>::infinity();
    }

    Color At(const Vector& q) const
    {
        double l[3];
        LogAt(q, l);
        return Color(float(std::exp(l[0])), float(std::exp(l[1])), float(std::exp(l[2])));
    }

private:
    struct Corner {
        bool up[3];
        double light[3];
        double log[3];
    };
    Corner corners[kCorners];
    int count = 0;
    int32_t base[3];
    bool free[3];
    double brightest[3] = {0.0, 0.0, 0.0};
    bool lit[3];
};

// (1 - e^-x) / x, 1 at 0.
double Absorbed(double x)
{
    return std::fabs(x) < 1e-9 ? 1.0 - 0.5 * x : -std::expm1(-x) / x;
}

// The mean of light falling from e^lnIn to e^lnOut across a step of optical
// depth tau, weighted as the step's in-scattering reaches its entry.
double StepMean(double lnIn, double lnOut, double tau)
{
    if (!std::isfinite(lnIn) || !std::isfinite(lnOut))
        return std::exp(0.5 * (lnIn + lnOut));
    const double fall = lnIn - lnOut;
    return std::exp(lnIn) * Absorbed(tau + fall) / Absorbed(tau);
}

}  // namespace

Color VolumeShader::SampleLightCache(const Vector& p, Illuminator& illum) const
{
    const uint32_t savedDirect = illum.requests & Illuminator::kDirectLightOnly;
    illum.requests |= Illuminator::kDirectLightOnly;
    Color sum(0.0f, 0.0f, 0.0f);
    if (!lightCache || !cellFlags) {
        // No cache this frame (solid mode, or no memory for it): ask directly.
        illum.Illuminate(sum, p, Color(1.0f, 1.0f, 1.0f), nullptr);
    } else {
        const uint8_t bit = CacheBit(illum);
        sum = CornerBlend(gridSize, stopTransparency, p, [&](int32_t cell) {
                  return CachedCellLight(cell, bit, illum);
              }).At(p);
    }
    illum.requests = (illum.requests & ~uint32_t(Illuminator::kDirectLightOnly)) | savedDirect;
    return sum;
}

Color VolumeShader::SampleLightCacheOverStep(const Vector& entry, const Vector& exit, const Color& opacity,
                                             Illuminator& illum) const
{
    const Vector middle = (entry + exit) * 0.5f;
    if (!lightCache || !cellFlags)
        return SampleLightCache(middle, illum);
    const uint32_t savedDirect = illum.requests & Illuminator::kDirectLightOnly;
    illum.requests |= Illuminator::kDirectLightOnly;
    const uint8_t bit = CacheBit(illum);
    const CornerBlend blend(gridSize, stopTransparency, middle,
                            [&](int32_t cell) { return CachedCellLight(cell, bit, illum); });
    illum.requests = (illum.requests & ~uint32_t(Illuminator::kDirectLightOnly)) | savedDirect;
    double in[3], out[3];
    blend.LogAt(entry, in);
    blend.LogAt(exit, out);
    const float o[3] = {opacity.r, opacity.g, opacity.b};
    float mean[3];
    for (int k = 0; k < 3; ++k) {
        const double tau = o[k] < 1.0f ? -std::log1p(-double(std::max(o[k], 0.0f))) : 50.0;
        mean[k] = float(StepMean(in[k], out[k], tau));
    }
    return Color(mean[0], mean[1], mean[2]);
}

uint8_t VolumeShader::CacheBit(const Illuminator& illum)
{
    return (illum.requests & Illuminator::kLightingSuppressed) ? kCellSuppressedSeen : kCellLightStored;
}

// A lighting-suppressed lookup marks the cell with kCellSuppressedSeen and
// reads what a normal lookup stored: the zero of a fresh cache until then.
Color VolumeShader::CachedCellLight(int32_t cell, uint8_t bit, Illuminator& illum) const
{
    std::atomic<uint8_t>& state = cellFlags[cell];
    const uint8_t seen = state.load(std::memory_order_acquire);
    if (seen & bit)
        return (seen & kCellLightStored) ? lightCache[cell] : Color(0.0f, 0.0f, 0.0f);
    const Color light = EvaluateCellLight(cell, illum);
    if (bit == kCellSuppressedSeen) {
        const uint8_t now = state.fetch_or(kCellSuppressedSeen, std::memory_order_acq_rel);
        return (now & kCellLightStored) ? lightCache[cell] : Color(0.0f, 0.0f, 0.0f);
    }
    const uint8_t before = state.fetch_or(kCellLightClaimed, std::memory_order_acq_rel);
    if (before & kCellLightStored)
        return lightCache[cell];  // filled meanwhile: keep the stored colour
    if (before & kCellLightClaimed)
        return light;  // another thread is storing the same light right now
    lightCache[cell] = light;
    state.fetch_or(kCellLightStored, std::memory_order_release);
    return light;
}

Color VolumeShader::EvaluateCellLight(int32_t cell, Illuminator& illum) const
{
    const IntPoint at = CellFromIndex(cell, gridSize);
    const uint32_t savedRequests = illum.requests;
    const uint32_t savedSeed = illum.seed;
    illum.requests |= Illuminator::kLightCacheCell;
    illum.seed = CellSeed(at);
    Color light;
    illum.Illuminate(light, at.ToVector(), Color(1.0f, 1.0f, 1.0f), nullptr);
    illum.seed = savedSeed;
    illum.requests = (illum.requests & ~uint32_t(Illuminator::kLightCacheCell)) |
                     (savedRequests & Illuminator::kLightCacheCell);
    return light;
}

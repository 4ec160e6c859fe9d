#include <climits>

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

// Float to int32 the way the processor truncates: the most negative int32
// for anything that does not fit (NaN included).
int32_t TruncateOrLowest(float v)
{
    return v >= -2147483648.0f && v < 2147483648.0f ? int32_t(v) : INT32_MIN;
}

// The seed of a cell's light samples: the same for a cell whichever ray and
// thread evaluate it first.
uint32_t CellSeed(const IntPoint& cell)
{
    const uint32_t s1 = Stir(uint32_t(cell.x));
    const uint32_t s2 = Stir(uint32_t(TruncateOrLowest(float(s1) + float(cell.y))));
    return Stir(uint32_t(TruncateOrLowest(float(s2) + float(cell.z))));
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
        const uint8_t bit = (illum.requests & Illuminator::kLightingSuppressed) ? kCellSuppressedSeen : kCellLightStored;
        ForEachCellCorner(p, gridSize,
                          [&](const IntPoint&, ptrdiff_t cell, float w) { sum += CachedCellLight(int32_t(cell), bit, illum) * w; });
    }
    illum.requests = (illum.requests & ~uint32_t(Illuminator::kDirectLightOnly)) | savedDirect;
    return sum;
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

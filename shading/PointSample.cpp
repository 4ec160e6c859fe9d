/*
 * Reads the smoke grid at one point into a sample record. Sample first moves the point by
 * displacement and then by motion, runs the filter chosen by mode and wrapping, and last applies
 * the channel mapping and the surface map. SampleDisplacement takes its direction from baked grids
 * or from the slope of the surface channel; for the slope it calls back into Sample with
 * displacement switched off.
 */
#include <cmath>

#include "shading/CellCorners.h"
#include "shading/DisplacementModes.h"
#include "shading/VolumeShader.h"

using GlimraUtils::AColor;

using GlimraUtils::Vector;

namespace {

constexpr float kNoMotionTime = 1e-6f;
// Averaged directions that largely cancel out fall below this, a length of about 0.71, and count
// as no direction.
constexpr float kShortestDirectionSquared = 0.5f;
// Without kNoDisplacement, sampling the surface to find the displacement would ask for the
// displacement again without end.
constexpr uint32_t kUndisplacedSurface = SampleFlags::Slot(kSurfaceSlot) | SampleFlags::kNoDisplacement;

}  // namespace

void VolumeShader::Sample(const Vector& point, SampleRecord& out, uint32_t sampleFlags,
                          DisplacementSample* displacement, float time, int mode) const
{
    mode = ResolveSamplerMode(mode);
    // Cleared before the readiness test, so a volume that is not ready yields an empty record, not
    // stale values.
    out.Clear();
    if (!Has(volumeReady))
        return;
    // Without flags the record gets the point as given; with flags but no slots, further down, it
    // gets the moved point.
    if (sampleFlags == 0) {
        out.SetPoint(point);
        return;
    }
    Vector p = point;
    if (Has(displacementOn) && !(sampleFlags & SampleFlags::kNoDisplacement)) {
        DisplacementSample d;
        SampleDisplacement(point, d);
        if (displacement)
            *displacement = d;
        p += d.offset;
    }
    // Motion is looked up at the displaced point, so this has to follow the displacement.
    if (Has(motionBlurOn) && time >= kNoMotionTime)
        p = MovedByMotion(p, time);
    out.SetPoint(p);
    if (!(sampleFlags & SampleFlags::kSlotMask))
        return;
    sampleFlags |= wrapBits;
    // The table holds eight wrap variants per mode: mode 2 with x and z wrapped (1 + 4) uses entry
    // 21.
    samplers[mode * 8 + SampleFlags::WrapCombination(sampleFlags)](*this, channels, gridSize, p, out, sampleFlags);
    if (!(sampleFlags & SampleFlags::kRaw))
        ApplyChannelMapping(out, sampleFlags);
    // Runs after the mapping, so the map's average replaces the slot unmapped.
    if (Has(surfaceFromMap) && (sampleFlags & SampleFlags::Slot(kSurfaceSlot))) {
        AColor c = SampleTexture(kSurfaceMap, out.GridColor(), p);
        out.value[kSurfaceSlot] = c.Average();
    }
}

// A mode outside the table would call through a wild pointer; it gets the
// default filter instead.
int VolumeShader::ResolveSamplerMode(int mode) const
{
    // Resolved before the range check, because samplerMode comes from a user setting and may
    // itself be out of range.
    if (mode == kDefaultSampler)
        mode = samplerMode;
    return mode >= 0 && mode < kSamplerModes ? mode : kSphericalSampler;
}

Vector VolumeShader::MovedByMotion(const Vector& p, float time) const
{
    const Vector v = GetCellMotion(p) * frameTimeStep;
    // Time 0.5 is the middle of the blur. With centre 0 and duration 1, time 0.75 gives 0.25, and
    // the smoke is read a quarter of the frame's motion upstream.
    const float fraction = motionBlurCenter + (time - 0.5f) * motionBlurDuration;
    return p - v * fraction;
}

// Applies to every requested slot of 0 to 3, also one without an array,
// which then reads as the offset.
void VolumeShader::ApplyChannelMapping(SampleRecord& out, uint32_t sampleFlags) const
{
    for (int k = 0; k < 4; ++k)
        if (sampleFlags & SampleFlags::Slot(k))
            out.value[k] = channelMap[k].Apply(out.value[k]);
}

// Fills d with the offset for q, along with the direction and amount it was made from.
void VolumeShader::SampleDisplacement(const Vector& q, DisplacementSample& d) const
{
    if (displacementGrid) {
        d.texturePoint.MakeZero();
        d.direction.MakeZero();
        ForEachCellCorner(q, gridSize, [&](const IntPoint&, ptrdiff_t cell, float w) {
            d.texturePoint += displacementGrid[cell] * w;
            if (displacementDirGrid)
                d.direction -= displacementDirGrid[cell] * w;
        });
        // Only vector mode reads the map as a vector; the surface modes move
        // along the direction found below.
        if (displacement2D == kVectorDisplacement) {
            AColor t = SampleTexture(kRenderDisplacementMap, d.texturePoint, d.texturePoint);
            d.offset = Vector(t.r, t.g, t.b) * -displacementMultiplier;
            d.direction = d.offset;
            d.amount = 1.0f;
            return;
        }
    } else {
        d.texturePoint = q;
        // Slope of the surface channel by forward differences of one cell, four undisplaced
        // samples in all.
        const float s0 = SampleSlot(q, kUndisplacedSurface, kSurfaceSlot, 0.0f);
        Vector g(SampleSlot(q + Vector(1, 0, 0), kUndisplacedSurface, kSurfaceSlot, 0.0f) - s0,
                 SampleSlot(q + Vector(0, 1, 0), kUndisplacedSurface, kSurfaceSlot, 0.0f) - s0,
                 SampleSlot(q + Vector(0, 0, 1), kUndisplacedSurface, kSurfaceSlot, 0.0f) - s0);
        const float length = g.Length();
        const float largest = std::fmax(std::fabs(g.x), std::fmax(std::fabs(g.y), std::fabs(g.z)));
        // A flat surface has no slope to normalise; its zero vector is kept and rejected by the
        // length test below.
        d.direction = 1e18f * length > largest ? g / length : g;
    }
    if (d.direction.LengthSquared() < kShortestDirectionSquared) {
        d.Clear();
        return;
    }
    AColor t = SampleTexture(kRenderDisplacementMap, Vector(0, 0, 0), d.texturePoint);
    d.amount = t.Average() * displacementMultiplier;
    d.offset = d.direction * d.amount;
}

// One slot at p with the shader's own sampler mode.
float VolumeShader::SampleSlot(const Vector& p, uint32_t sampleFlags, int slot, float time) const
{
    SampleRecord r;
    Sample(p, r, sampleFlags, nullptr, time, kDefaultSampler);
    return r.value[slot];
}

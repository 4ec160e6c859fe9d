#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "foundation/Vector.h"
#include "shading/VolumeShader.h"

// The per-ray light query that the renderer side hands to the volume shader.
// One belongs to one rendering thread and one ray at a time, so its fields
// are plain: nothing else touches them meanwhile.
class VolumeShader::Illuminator {
public:
    // Bits of `requests`.
    enum Request : uint32_t {
        kDirectLightOnly = 0x02,      // do not use the light cache
        kLightCacheCell = 0x08,       // a light-cache cell is being evaluated
        kFirstElement = 0x10,         // shifted left by k: render element k wanted
        kNormalizeDepth = 0x40000,
        kSecondaryRay = 0x80000,      // trace depth above 0
        kFromOwnVolume = 0x100000,    // cast from a point of the current shader's volume
        kLightingSuppressed = 0x200000,
        kCoarse = 0x400000,
        kTransmittanceOnly = 0x800000
    };
    // The accumulators in `elements`, named by the render channel each
    // one is written to; the last three are not flushed as channels.
    enum Accumulator : int {
        kAccDirectLighting = 0,
        kAccLighting,
        kAccRawDirectLighting,
        kAccRawLighting,
        kAccShadow,
        kAccRawShadow,
        kAccGlobalIllumination,  // the first reference colour: secondary illumination
        kAccRawGlobalIllumination,  // the second reference colour: raw secondary illumination
        kAccDiffuseFilter,  // the light sum: what the segment scatters
        kAccSelfIllumination,  // the emission
        kAccVelocity,
        kAccSpare,
        kAccNormal,  // the accumulated normal of custom channel A
        kAccCustom,  // r: the value of custom channel B; g, b: custom channel C
    };
    static constexpr int kElements = kAccCustom + 1;

    Illuminator() = default;
    Illuminator(const Illuminator&) = delete;
    Illuminator& operator=(const Illuminator&) = delete;
    virtual ~Illuminator() = default;

    // The light the scene's lights deliver at p (cell coordinates of the
    // current shader) through a white diffuse reflectance, times `diffuse`.
    // While requests has kLightCacheCell the light samples come from the
    // sequence chosen by `seed`, so one cell always gets the same light.
    // dirOut, when given, receives a unit light direction.
    virtual void Illuminate(GlimraUtils::Color& out, const GlimraUtils::Vector& p, const GlimraUtils::Color& diffuse,
                            GlimraUtils::Vector* dirOut) = 0;
    // The trace depth of the shading context; 0 without one.
    virtual int Depth() = 0;
    // Uniform in [0, 1).
    virtual float Random() = 0;
    // Makes the shader the current one of later Illuminate calls and sets
    // kFromOwnVolume when it is the shading context's own shader.
    virtual void SetShader(VolumeShader* shader) = 0;
    // Multiplies each channel of c by the transmittance of the renderer's
    // active medium over rd's distance (rd.ray.tMin); no medium, no change.
    virtual void AttenuateInMedium(GlimraUtils::Color& /*c*/, const CGlimraBridge::RayData& /*rd*/) {}

    static constexpr uint32_t ElementBit(int k) { return uint32_t(kFirstElement) << k; }

    uint32_t requests = 0;
    int32_t excludeMask = 0;  // shaders whose rayOptions share a bit are skipped
    GlimraUtils::Color transmittance{1.0f, 1.0f, 1.0f};
    float imagePos[2] = {0.0f, 0.0f};  // the image sample, for log lines
    uint32_t seed = 0;
    GlimraUtils::Color elements[kElements] = {};
    float threshold = 0.0f;  // in [0, 1), drawn per ray
    VolumeShader* shader = nullptr;
};

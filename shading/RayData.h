#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "foundation/RSRay.h"

class VolumeShader;

namespace CGlimraBridge {

// The march record of one ray through one volume: the ray in the volume's
// cell space with its interval (tMin is the march position, tMax the end),
// the outputs of the last step and the per-ray memory of the march steps.
// Its owner (a caller's stack, a hit cache, Shade's record stack) keeps it
// for one ray; one thread uses it at a time.
struct RayData {
    // Bits of `flags`.
    enum Flag : uint8_t {
        kEndReached = 0x01,   // the shortened last step of the march was taken
        kColorWanted = 0x02,  // clear: transmittance only
        kFirstStep = 0x04,    // kept by the renderer bridge
        kBridgeMark = 0x08,   // kept by the renderer bridge
        // Marched to its end by one caller, which calls again with the same
        // `first` after a step that returns 0.
        kMarchedWhole = 0x10,
        // Set by the renderer bridge when the interval ends where the ray
        // leaves the grid box: the last step is cut there in geometry mode
        // too, so that the box's last sliver of smoke is not lost.
        kEndsAtExit = 0x20
    };
    static constexpr int kMemo = 10;

    uint8_t flags;
    uint8_t reserved[3];  // cleared with flags
    VolumeShader* shader;
    float dirLength;
    float invDirLength;
    GlimraUtils::Color spareColor;
    GlimraUtils::Color color;    // emission plus light of the last step
    GlimraUtils::Color opacity;  // per channel, in [0, 1]
    GlimraUtils::RSRay ray;
    float memo[kMemo];
    RayData* next;
    float stepScale;  // length of the normalised direction, 1 up to rounding

    // Takes over a renderer ray (already in the shader's cell space).
    void Set(const GlimraUtils::RSRay& r, VolumeShader* s);
    void ClearFlags()
    {
        flags = 0;
        reserved[0] = reserved[1] = reserved[2] = 0;
    }
    void ClearColors();
    double* Start() { return &ray.tMin; }
    bool Has(uint8_t flag) const { return (flags & flag) != 0; }
};

}  // namespace CGlimraBridge

namespace CGlimraBridge {

}  // namespace CGlimraBridge

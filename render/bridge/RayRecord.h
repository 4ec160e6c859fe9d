#pragma once

#include <cstdint>

#include "foundation/Vector.h"
#include "render/bridge/Illuminator.h"
#include "shading/RayData.h"

namespace CGlimraBridge {

// Side of a surface-mode ray: where it starts and which crossing it seeks.
enum Side : int32_t {
    kInsideLiquid = 1,   // starts in the liquid, looks for the exit
    kOutsideLiquid = 2,  // starts outside, looks for the entry
    kSideUnknown = 3
};

// The bridge's record of one ray through its volume, kept in the hit cache
// between an intersection, its shading and its continuations: the volume
// shader's march record, the surface-mode search state, and the
// illuminator bound to the ray's context. Everything starts cleared.
struct RayRecord {
    // RayData flag bit the foam march sets: spareColor holds a velocity.
    static constexpr uint8_t kHoldsVelocity = 0x10;

    RayRecord() = default;
    RayRecord(const RayRecord&) = delete;
    RayRecord& operator=(const RayRecord&) = delete;

    // Copies every field; the illuminator keeps its own identity.
    void CopyFrom(const RayRecord& other);

    RayData march{};
    int32_t segment = 0;  // continuations since the fresh set-up
    int32_t side = kSideUnknown;
    GlimraUtils::Vector normal{0, 0, 0};  // surface mode: grid space, or gizmo space on a gizmo face
    float searchStep = 0.0f;              // surface search step in ray units
    int32_t gizmoFace = 0;                // 1 when the surface is a gizmo face
    int32_t sideKnown = 0;                // 1 when the side came from the context chain
    float rayTime = 0.0f;
    double boxExit = 0.0;  // where the grid ray leaves the grid box
    Illuminator illum;
};

inline void RayRecord::CopyFrom(const RayRecord& o)
{
    march = o.march;
    segment = o.segment;
    side = o.side;
    normal = o.normal;
    searchStep = o.searchStep;
    gizmoFace = o.gizmoFace;
    sideKnown = o.sideKnown;
    rayTime = o.rayTime;
    boxExit = o.boxExit;
    illum.CopyStateFrom(o.illum);
}

}  // namespace CGlimraBridge

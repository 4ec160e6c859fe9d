#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/DVector.h"
#include "foundation/RSRay.h"
#include "foundation/Vector.h"

class PluginBase;

namespace GlimraUtils {

class GlimraContext;
class GenericPrimitive;
class Shadeable;

// What the renderer knows of one hit: who was hit, where, and what the
// primitive carries to its shading.
struct IntersectionData {
    GenericPrimitive* primitive = nullptr;
    Shadeable* shadeable = nullptr;
    PluginBase* shadeInstance = nullptr;
    PluginBase* shadeData = nullptr;
    void* reserved = nullptr;
    void* extension = nullptr;
    void* secondObject = nullptr;
    double hitDistance = 0.0;
    DVector hitPoint{0, 0, 0};
    Vector normal{0, 0, 0};         // geometric normal
    Vector surfaceNormal{0, 0, 0};  // interpolated normal
    int32_t backFace = 0;           // 1: the ray met the surface from behind its front
    int32_t word = 0;
    int32_t lightWords[3] = {0, 0, 0};
    Vector carriedA{0, 0, 0}, carriedB{0, 0, 0}, carriedC{0, 0, 0};
    void* extrap = nullptr;  // shading data attached for the light evaluation
    int32_t setIndex = 0;

    void setExtrap(void* data) { extrap = data; }
};

// Up to 64 rays of one render thread, as rows of lanes.
struct RayBunch {
    static constexpr int kLanes = 64;

    double originX[kLanes], originY[kLanes], originZ[kLanes];
    float dirX[kLanes], dirY[kLanes], dirZ[kLanes];
    float time[kLanes];
    int32_t flags[kLanes];  // ray-type bits
    GenericPrimitive* lastHit[kLanes];
    int32_t stamp[kLanes];
    uint16_t entryIndex[kLanes];
    int32_t threadIndex = 0;

    DVector Origin(int lane) const { return DVector(originX[lane], originY[lane], originZ[lane]); }
    Vector Dir(int lane) const { return Vector(dirX[lane], dirY[lane], dirZ[lane]); }
};

// What primitives answer for a bunch, lane by lane.
struct RayBunchHits {
    static constexpr int kLanes = RayBunch::kLanes;

    uint8_t code[kLanes];  // 0 no hit, 1 surface, 2 volume
    double distance[kLanes];
    GenericPrimitive* primitive[kLanes];
    GenericPrimitive* secondPrimitive[kLanes];
    int32_t stamp[kLanes];
    uint32_t setIndex[kLanes];
    Vector hitPoint[kLanes];
    Vector normalA[kLanes], normalB[kLanes];
    Vector vectorA[kLanes], vectorB[kLanes], vectorC[kLanes];

    // No hit on any lane, every distance at the far end.
    void Clear()
    {
        for (int i = 0; i < kLanes; ++i) {
            code[i] = 0;
            distance[i] = 1e18;
            primitive[i] = secondPrimitive[i] = nullptr;
            stamp[i] = 0;
            setIndex[i] = 0;
        }
    }
};

}  // namespace GlimraUtils

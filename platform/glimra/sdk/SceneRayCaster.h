#pragma once

#include <cstdint>
#include <vector>

#include "platform/glimra/sdk/GeometryGenerator.h"

namespace GlimraUtils {

// The renderer's ray caster and geometry registry for one frame: every
// primitive that joined is tested against every ray, after a box test.
// Primitives join and leave only between frames, on the control thread.
class SceneRayCaster final : public RayCaster, public GeometryRegistry {
public:
    // RayCaster.
    void generatorLeaving(int32_t threadIndex, GeometryGenerator* generator) override;
    void addPrimitive(int32_t threadIndex, GenericPrimitive* primitive, GeometryGenerator* generator,
                      int32_t index) override;
    void removePrimitive(int32_t threadIndex, GenericPrimitive* primitive) override;

    // GeometryRegistry.
    int32_t nextIndex() override { return nextGeometryIndex++; }
    void registerGenerator(int32_t index, GeometryGenerator* generator, GeometryGenerator* owner) override;

    // Lets every registered generator join (its add slot) on thread 0.
    void JoinRegistered();
    // Every registered generator leaves, every primitive goes; the
    // registry starts empty for the next frame.
    void LeaveAll();

    // The closest hit along ray, if any: ray.hitPrimitive is set then.
    bool Intersect(RSRay& ray) const;
    // The closest hit of each active lane.
    bool IntersectBunch(const RayBunch& rays, RayBunchHits& hits, const double* tStart, const double* tEnd,
                        const uint8_t* active, int32_t count) const;

    int32_t PrimitiveCount() const { return int32_t(primitives.size()); }

private:
    struct Joined {
        GenericPrimitive* primitive;
        float box[6];
    };
    struct Registered {
        int32_t index;
        GeometryGenerator* generator;
        GeometryGenerator* owner;
    };

    std::vector<Joined> primitives;
    std::vector<Registered> registered;
    int32_t nextGeometryIndex = 0;
};

// Whether the ray's interval crosses the box (min x, y, z, max x, y, z).
bool RayCrossesBox(const RSRay& ray, const float box[6]);

}  // namespace GlimraUtils

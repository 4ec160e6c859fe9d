#pragma once

#include <cstdint>

#include "foundation/Vector.h"
#include "platform/glimra/sdk/RayRecords.h"

namespace GlimraUtils {

class RayCaster;

// Anything the renderer keeps for a render.
class Resource {
public:
    virtual ~Resource() = default;
    // 0: slot 0.
    virtual int32_t getResourceKind() = 0;
};

// The operations the renderer asks of geometry, in slot order. A primitive
// and the generator that fills its hit data share this table.
class GeometryGenerator : public Resource {
public:
    // Slots 1, 2: joining and leaving a ray caster on a thread.
    virtual int32_t addToRayCaster(RayCaster& caster, int32_t threadIndex) = 0;
    virtual int32_t removeFromRayCaster(RayCaster& caster, int32_t threadIndex) = 0;
    // Slot 3.
    virtual int32_t getMotionFlags() = 0;
    // Slots 4 to 7: velocities of the geometry, written into out and answered.
    virtual Vector& getVelocity(Vector& out) = 0;
    virtual Vector& getAngularVelocity(Vector& out) = 0;
    virtual Vector& getVelocityAtTime(Vector& out) = 0;
    virtual Vector& getAngularVelocityAtTime(Vector& out) = 0;
    // Slot 8: hit points and normals for the listed lanes of a bunch.
    virtual void fillBunchHits(const RayBunch& rays, RayBunchHits& hits, const uint8_t* lanes, int32_t count) = 0;
    // Slot 9: the intersection record of one ray's hit.
    virtual void fillHitRecord(const RSRay& ray, IntersectionData& record) = 0;
    // Slot 10.
    virtual int32_t getSurfaceIndex() = 0;
    // Slots 11 to 15: what shading a hit needs.
    virtual Shadeable* getShadeable() = 0;
    virtual PluginBase* getShadeInstance() = 0;
    virtual PluginBase* getShadeData() = 0;
    virtual void* getSecondaryData() = 0;
    virtual void* getExtension() = 0;
    // Slot 16: one ray; answers the hit code and lowers ray.hitDistance.
    virtual int32_t intersectOne(RSRay& ray) = 0;
    // Slot 17: a type id by which primitives recognise each other.
    virtual uint32_t getPrimitiveTypeId() = 0;
    // Slot 18: min x, y, z then max x, y, z.
    virtual void getBox(float box[6]) = 0;
    // Slot 19.
    virtual int32_t isSplittable() = 0;
    // Slot 20: the box on either side of a plane across axis 0 to 2.
    virtual void splitBox(int32_t axis, float plane, float lower[6], float upper[6]) = 0;
    // Slots 21, 22: registration with a ray caster.
    virtual int32_t registerWith(RayCaster& caster, int32_t threadIndex) = 0;
    virtual int32_t unregisterFrom(RayCaster& caster, int32_t threadIndex) = 0;
    // Slot 23: the active lanes of a bunch; tStart by lane, tEnd by active
    // position. Answers whether any lane was hit.
    virtual bool intersectBunch(const RayBunch& rays, RayBunchHits& hits, const double* tStart, const double* tEnd,
                                const uint8_t* active, int32_t count) = 0;
};

// A primitive: geometry that points at the generator of its hit data. The
// renderer sets the pointer when the primitive joins a ray caster.
class GenericPrimitive : public GeometryGenerator {
public:
    GeometryGenerator* generator = nullptr;
};

// The bound kind of a primitive whose box does not move within a frame.
struct StaticBox {};

// The renderer's ray caster, in slot order.
class RayCaster {
public:
    virtual ~RayCaster() = default;
    // Slot 0: the generator leaves the caster.
    virtual void generatorLeaving(int32_t threadIndex, GeometryGenerator* generator) = 0;
    // Slot 1: primitive joins, with its hit-data generator and registration index.
    virtual void addPrimitive(int32_t threadIndex, GenericPrimitive* primitive, GeometryGenerator* generator,
                              int32_t index) = 0;
    // Slot 2.
    virtual void removePrimitive(int32_t threadIndex, GenericPrimitive* primitive) = 0;
};

// The renderer's list of geometry for the frame being compiled.
class GeometryRegistry {
public:
    virtual ~GeometryRegistry() = default;
    virtual int32_t nextIndex() = 0;
    virtual void registerGenerator(int32_t index, GeometryGenerator* generator, GeometryGenerator* owner) = 0;
};

}  // namespace GlimraUtils

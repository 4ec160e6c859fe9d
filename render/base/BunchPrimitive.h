#pragma once

#include "platform/glimra/sdk/GeometryGenerator.h"

namespace GlimraUtils {

// The defaults every primitive of the plug-ins starts from: no motion,
// hit data and shading answered by the primitive's generator, and the
// ray-caster traffic routed through the registration slots.
template <typename Bound>
class DynamicPrimitive : public GenericPrimitive {
public:
    int32_t getResourceKind() override { return 0; }
    int32_t addToRayCaster(RayCaster& caster, int32_t threadIndex) override
    {
        return registerWith(caster, threadIndex);
    }
    int32_t removeFromRayCaster(RayCaster& caster, int32_t threadIndex) override
    {
        caster.generatorLeaving(threadIndex, this);
        return unregisterFrom(caster, threadIndex);
    }
    int32_t getMotionFlags() override { return 0; }
    Vector& getVelocity(Vector& out) override { return Zero(out); }
    Vector& getAngularVelocity(Vector& out) override { return Zero(out); }
    Vector& getVelocityAtTime(Vector& out) override { return getVelocity(out); }
    Vector& getAngularVelocityAtTime(Vector& out) override { return getAngularVelocity(out); }

    // Hit data come from the generator the renderer set; without one there
    // is nothing to answer.
    void fillBunchHits(const RayBunch& rays, RayBunchHits& hits, const uint8_t* lanes, int32_t count) override
    {
        if (generator)
            generator->fillBunchHits(rays, hits, lanes, count);
    }
    void fillHitRecord(const RSRay& ray, IntersectionData& record) override
    {
        if (generator)
            generator->fillHitRecord(ray, record);
    }
    int32_t getSurfaceIndex() override { return -1; }
    Shadeable* getShadeable() override { return generator ? generator->getShadeable() : nullptr; }
    PluginBase* getShadeInstance() override { return generator ? generator->getShadeInstance() : nullptr; }
    PluginBase* getShadeData() override { return generator ? generator->getShadeData() : nullptr; }
    void* getSecondaryData() override { return generator ? generator->getSecondaryData() : nullptr; }
    void* getExtension() override { return generator ? generator->getExtension() : nullptr; }
    int32_t intersectOne(RSRay&) override { return 0; }
    uint32_t getPrimitiveTypeId() override { return 0; }
    int32_t registerWith(RayCaster&, int32_t) override { return 0; }
    int32_t unregisterFrom(RayCaster&, int32_t) override { return 0; }

private:
    static Vector& Zero(Vector& out)
    {
        out.MakeZero();
        return out;
    }
};

// A dynamic primitive that answers bunches of rays: it supplies its box,
// its split and intersectBunch (slots 18, 19, 20, 23).
template <typename Bound>
class BunchPrimitive : public DynamicPrimitive<Bound> {};

}  // namespace GlimraUtils

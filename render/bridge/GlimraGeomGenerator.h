#pragma once

#include <cstdint>

#include "render/base/BunchPrimitive.h"

namespace CGlimraBridge {

class Bridge;
struct RayRecord;

// The bridge's hit-data generator: it joins the renderer's ray caster with
// the bridge as its primitive and answers, for rays that hit the bridge,
// the intersection record and the hit rows of a bunch from the march
// records the intersection left in the hit cache.
class GlimraGeomGenerator : public GlimraUtils::DynamicPrimitive<GlimraUtils::StaticBox> {
public:
    explicit GlimraGeomGenerator(Bridge& bridge) : bridge(bridge) {}

    int32_t getResourceKind() override { return 1; }
    void fillBunchHits(const GlimraUtils::RayBunch& rays, GlimraUtils::RayBunchHits& hits, const uint8_t* lanes,
                       int32_t count) override;
    void fillHitRecord(const GlimraUtils::RSRay& ray, GlimraUtils::IntersectionData& record) override;
    GlimraUtils::Shadeable* getShadeable() override;
    PluginBase* getShadeInstance() override;
    PluginBase* getShadeData() override;
    void* getSecondaryData() override { return nullptr; }
    void* getExtension() override { return extension; }
    void getBox(float box[6]) override;
    int32_t isSplittable() override { return 1; }
    void splitBox(int32_t axis, float plane, float lower[6], float upper[6]) override;
    int32_t registerWith(GlimraUtils::RayCaster& caster, int32_t threadIndex) override;
    int32_t unregisterFrom(GlimraUtils::RayCaster& caster, int32_t threadIndex) override;
    // The generator is no primitive of its own: bunches go to the bridge.
    bool intersectBunch(const GlimraUtils::RayBunch&, GlimraUtils::RayBunchHits&, const double*, const double*,
                        const uint8_t*, int32_t) override
    {
        return false;
    }

    int32_t registrationIndex = 0;
    void* extension = nullptr;

private:
    // The world normal of a hit from its march record.
    GlimraUtils::Vector HitNormal(const RayRecord& record, const GlimraUtils::Vector& dir, float time) const;
    // The three vectors an opacity-march hit carries to its shading.
    void CarriedVectors(const RayRecord& record, GlimraUtils::Vector out[3]) const;

    Bridge& bridge;
};

}  // namespace CGlimraBridge

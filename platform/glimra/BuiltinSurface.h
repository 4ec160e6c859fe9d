#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "platform/glimra/sdk/GeometryGenerator.h"
#include "platform/glimra/sdk/TextureInterface.h"

namespace GlimraUtils {

// The renderer's own analytic geometry, shaded as an opaque diffuse
// surface: it is its own hit-data generator and answers bunches lane by
// lane.
class BuiltinSurface : public GenericPrimitive {
public:
    static constexpr uint32_t kTypeId = 0x474C5246;

    explicit BuiltinSurface(const Color& albedo) : albedo(albedo) {}

    // The nearest t in (tmin, tmax) where the ray meets the surface.
    virtual bool Hit(const DVector& origin, const Vector& dir, double tmin, double tmax, double& t) const = 0;
    // The outward unit normal at a point of the surface.
    virtual Vector NormalAt(const DVector& point) const = 0;

    const Color albedo;
    // When set, the surface's colour is this texture's at the hit instead
    // of the albedo. Set before the render; read by the render threads.
    TextureInterface* colorTexture = nullptr;

    // The texture part of a plug-in as the surface's colour; false, leaving
    // the albedo, when the plug-in has none.
    bool UseTexture(PluginBase* plugin);
    Color ColorAt(const GlimraContext& context) const;

    int32_t getResourceKind() override { return 0; }
    int32_t addToRayCaster(RayCaster& caster, int32_t threadIndex) override;
    int32_t removeFromRayCaster(RayCaster& caster, int32_t threadIndex) override;
    int32_t getMotionFlags() override { return 0; }
    Vector& getVelocity(Vector& out) override;
    Vector& getAngularVelocity(Vector& out) override;
    Vector& getVelocityAtTime(Vector& out) override { return getVelocity(out); }
    Vector& getAngularVelocityAtTime(Vector& out) override { return getAngularVelocity(out); }
    void fillBunchHits(const RayBunch& rays, RayBunchHits& hits, const uint8_t* lanes, int32_t count) override;
    void fillHitRecord(const RSRay& ray, IntersectionData& record) override;
    int32_t getSurfaceIndex() override { return -1; }
    Shadeable* getShadeable() override { return nullptr; }
    PluginBase* getShadeInstance() override { return nullptr; }
    PluginBase* getShadeData() override { return nullptr; }
    void* getSecondaryData() override { return nullptr; }
    void* getExtension() override { return nullptr; }
    int32_t intersectOne(RSRay& ray) override;
    uint32_t getPrimitiveTypeId() override { return kTypeId; }
    int32_t isSplittable() override { return 0; }
    void splitBox(int32_t axis, float plane, float lower[6], float upper[6]) override;
    int32_t registerWith(RayCaster& caster, int32_t threadIndex) override;
    int32_t unregisterFrom(RayCaster& caster, int32_t threadIndex) override;
    bool intersectBunch(const RayBunch& rays, RayBunchHits& hits, const double* tStart, const double* tEnd,
                        const uint8_t* active, int32_t count) override;
};

class AnalyticSphere final : public BuiltinSurface {
public:
    AnalyticSphere(const DVector& centre, double radius, const Color& albedo)
        : BuiltinSurface(albedo), centre(centre), radius(radius)
    {
    }
    bool Hit(const DVector& origin, const Vector& dir, double tmin, double tmax, double& t) const override;
    Vector NormalAt(const DVector& point) const override;
    void getBox(float box[6]) override;

    const DVector centre;
    const double radius;
};

// A square in the plane y = height, from -halfSize to halfSize in x and z,
// facing up.
class AnalyticPlane final : public BuiltinSurface {
public:
    AnalyticPlane(double height, double halfSize, const Color& albedo)
        : BuiltinSurface(albedo), height(height), halfSize(halfSize)
    {
    }
    bool Hit(const DVector& origin, const Vector& dir, double tmin, double tmax, double& t) const override;
    Vector NormalAt(const DVector&) const override { return Vector(0, 1, 0); }
    void getBox(float box[6]) override;

    const double height;
    const double halfSize;
};

}  // namespace GlimraUtils

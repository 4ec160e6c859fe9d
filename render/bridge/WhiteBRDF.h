#pragma once

#include <cstdint>

#include "foundation/Color.h"
#include "foundation/Vector.h"
#include "platform/glimra/sdk/BRDFSampler.h"
#include "render/base/Pool.h"

namespace GlimraUtils {
class GlimraContext;
}

namespace CGlimraBridge {

// The reflectance of a point inside a volume: white and isotropic. It
// weighs each light sample by its diffuse colour, keeps the part that
// shadows took for the shadow channels, and samples continuation
// directions uniformly over the whole sphere.
class MyWhiteBRDF : public GlimraUtils::BRDFSampler {
public:
    // Request flag of a light sample that asks for the diffuse part.
    static constexpr int32_t kDiffuseRequest = 1;
    // The spawn kind of a diffuse continuation.
    static constexpr int32_t kDiffuseSpawn = 2;

    MyWhiteBRDF() = default;
    // dirSum, when given, receives the light directions weighed by the
    // light's brightness; collectShadow keeps the shadowed light.
    MyWhiteBRDF(const GlimraUtils::Color& diffuse, GlimraUtils::Vector* dirSum, bool collectShadow)
        : diffuse(diffuse), directionSum(dirSum), collectShadow(collectShadow)
    {
    }

    GlimraUtils::Color eval(const GlimraUtils::GlimraContext& context, const GlimraUtils::Vector& dirToLight) override;
    GlimraUtils::Color& evalLightSample(GlimraUtils::Color& out, const GlimraUtils::GlimraContext& context,
                                        const GlimraUtils::Vector& dirToLight, GlimraUtils::Color& lit,
                                        GlimraUtils::Color& unlit, float p, int32_t flags) override;
    void multiplyLight(float x) override;
    void lightFinished() override;

    // The constant grey that the volume filters continuing light by.
    GlimraUtils::Color FilterColor() const { return GlimraUtils::Color(0.5f, 0.5f, 0.5f); }
    // A child context for a continuation of the given kind, or null.
    GlimraUtils::GlimraContext* SpawnContext(GlimraUtils::GlimraContext& context, int32_t kind) const;
    // Points spawned in a direction uniform over the sphere, z = 2u - 1;
    // answers the direction's weight.
    float SampleDirection(GlimraUtils::GlimraContext& context, GlimraUtils::GlimraContext& spawned, float u) const;

    GlimraUtils::Color diffuse{0, 0, 0};
    GlimraUtils::Color currentShadow{0, 0, 0};
    GlimraUtils::Color totalShadow{0, 0, 0};
    GlimraUtils::Vector* directionSum = nullptr;
    bool collectShadow = false;
    float scatterWeight = 1.0f;
};

// The pooled white BRDF that the bridge hands to the renderer.
class MyWhiteBRDF2 : public MyWhiteBRDF {
public:
    // The pool element holding this BRDF, set when it is handed out.
    GlimraUtils::PoolElement<MyWhiteBRDF2>* element = nullptr;
};

using WhiteBRDFPool = GlimraUtils::Pool<MyWhiteBRDF2>;

}  // namespace CGlimraBridge

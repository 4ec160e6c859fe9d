#pragma once

#include <cstdint>

#include "shading/ocean/Ocean.h"
#include "standalone/library/MappedTexture.h"

namespace Kindral {

// "KindralisOceanTex": the displacement of the procedural ocean at a point
// and time.
class KindralOceanTexPlugin final : public MappedTexture {
public:
    explicit KindralOceanTexPlugin(KindralPluginDesc* descriptor);

    const Ocean& Waves() const { return ocean; }
    // Seconds of the render time of a context.
    double SecondsAt(const GlimraUtils::GlimraContext& context) const;

    // Seconds per frame when the renderer gives none.
    static constexpr float kDefaultFrameDuration = 0.033333335f;
    // Every component of the texture stays within this.
    static constexpr float kBound = 20.0f;

protected:
    GlimraUtils::AColor ColorAtUVW(const GlimraUtils::GlimraContext& context, const GlimraUtils::Vector& uvw) override;
    void UVWBounds(GlimraUtils::AColor& lower, GlimraUtils::AColor& upper) override;
    void GetUVW(const GlimraUtils::GlimraContext& context, GlimraUtils::Vector& uvw, GlimraUtils::Vector& derivs,
                bool& valid, bool withDerivs) override;
    void frameBegin(GlimraUtils::GlimraRenderer* renderer) override;

private:
    Ocean ocean;
    int32_t vectorMode = 1, useWind = 1, lod = 10, seed = 123456789, upVector = 1;
    float wind = 3, sharpness = 0.9f, velMult = 1, velCoherence = 1, rgbMult = 1, rgbOffset = 1, meterScale = 1;
    // The meter scale of the frame: meterScale, or 1 for one that is no
    // positive length.
    float scale = 1;
    float frameDuration = kDefaultFrameDuration;
    float bell = 0.5f;
    GlimraUtils::Vector sceneOrigin{0, 0, 0};
    double frameStart = 0.0, frameEnd = 0.0;
};

}  // namespace Kindral

#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Transform.h"
#include "platform/glimra/sdk/UvwGenerator.h"
#include "standalone/library/CommonTexture.h"

namespace Kindral {

// A colour texture over uvw coordinates: where the uvw comes from (3D
// mapping, a uvw generator, the surface's mapping), its placement in the
// unit square, UV noise, and the uvw-space gradient turned to world space.
// Subclasses give the colour at a uvw.
class MappedTexture : public CommonTexture {
public:
    // Construction flags: bind "tile", "use_3d_mapping", "wrap".
    static constexpr int32_t kBindTile = 1;
    static constexpr int32_t kBind3dMapping = 2;
    static constexpr int32_t kBindWrap = 8;

    enum Placement : int32_t { kWholeTexture = 0, kCrop = 1, kPlace = 2 };

    MappedTexture(KindralPluginDesc* descriptor, int32_t flags);

    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;

    // The placed uvw; valid cleared where the texture does not apply.
    void ComputeUVW(const GlimraUtils::GlimraContext& context, GlimraUtils::Vector& uvw, GlimraUtils::Vector& derivs,
                    bool& valid, bool withDerivs);
    GlimraUtils::AColor EvalAtUVW(const GlimraUtils::GlimraContext& context, bool& valid);
    GlimraUtils::Vector EvalGradientWorld(const GlimraUtils::GlimraContext& context, bool& valid);
    // The central-difference-free gradient of the intensity: one forward step
    // per axis.
    GlimraUtils::Vector EvalIntensityGradient(const GlimraUtils::GlimraContext& context,
                                              const GlimraUtils::Vector& uvw, const GlimraUtils::Vector& step);

    // The inverse of a matrix of axes in double precision; false, with all
    // axes zero, when it is singular.
    static bool InvertAxes(const GlimraUtils::Matrix& m, GlimraUtils::Matrix& inverse);
    // The weight of each UV noise octave for levels and amount: the whole
    // levels take the amount, a remainder its own size.
    static std::vector<float> OctaveWeights(float levels, float amount);
    float NoiseFrequency() const { return noiseFrequency; }
    bool NoiseActive() const;

    // The jitter offsets of a placed tile, each in [0, 1).
    static void TileJitter(float fx, float fy, float& r1, float& r2);

    GlimraUtils::UvwGeneratorInterface* UvwGenerator() const { return generator; }

protected:
    virtual GlimraUtils::AColor ColorAtUVW(const GlimraUtils::GlimraContext& context, const GlimraUtils::Vector& uvw) = 0;
    // Unfiltered unless a subclass knows better: the stand-in renderer never
    // asks for filtered lookups.
    virtual GlimraUtils::AColor FilteredColorAtUVW(const GlimraUtils::GlimraContext& context,
                                                   const GlimraUtils::Vector& uvw, const GlimraUtils::Vector&)
    {
        return ColorAtUVW(context, uvw);
    }
    virtual void UVWBounds(GlimraUtils::AColor& lower, GlimraUtils::AColor& upper) = 0;
    // The intensity gradient by forward steps unless a subclass has an exact one.
    virtual GlimraUtils::Vector GradientAtUVW(const GlimraUtils::GlimraContext& context, const GlimraUtils::Vector& uvw,
                                              const GlimraUtils::Vector& step)
    {
        return EvalIntensityGradient(context, uvw, step);
    }
    virtual void GetUVW(const GlimraUtils::GlimraContext& context, GlimraUtils::Vector& uvw,
                        GlimraUtils::Vector& derivs, bool& valid, bool withDerivs);

    GlimraUtils::AColor Sample(const GlimraUtils::GlimraContext& context, bool& valid) override
    {
        return EvalAtUVW(context, valid);
    }
    void SampleBounds(GlimraUtils::AColor& lower, GlimraUtils::AColor& upper) override { UVWBounds(lower, upper); }
    GlimraUtils::Vector SampleGradient(const GlimraUtils::GlimraContext& context, bool& valid) override
    {
        return EvalGradientWorld(context, valid);
    }

    void renderBegin(GlimraUtils::GlimraRenderer* renderer) override;
    void renderEnd(GlimraUtils::GlimraRenderer* renderer) override;
    void frameBegin(GlimraUtils::GlimraRenderer* renderer) override;

    // The generator's axes as the calling render thread last stored them
    // (kept per thread: every thread reads the generator on its own); a
    // context of no render thread asks the generator again.
    GlimraUtils::Matrix GeneratorAxes(const GlimraUtils::GlimraContext& context) const;
    void StoreGeneratorAxes(const GlimraUtils::GlimraContext& context, const GlimraUtils::Matrix& axes);

    GlimraUtils::UvwGeneratorInterface* generator = nullptr;
    PluginBase* generatorPlugin = nullptr;
    GlimraUtils::GlimraRenderer* boundRenderer = nullptr;
    int32_t wrap = 1, tile = 0, use3dMapping = 0;

private:
    struct UvwEntry {
        uint32_t stamp = 0;
        GlimraUtils::Transform transform;
        uint8_t valid = 0;
    };
    struct ThreadUvw {
        std::vector<UvwEntry> entries;
        GlimraUtils::Matrix axes{GlimraUtils::Vector(1, 0, 0), GlimraUtils::Vector(0, 1, 0),
                                 GlimraUtils::Vector(0, 0, 1)};
    };

    float NoiseSum(float along, float phase) const;
    void ApplyNoise(GlimraUtils::Vector& uvw) const;
    bool SurfaceUVW(const GlimraUtils::GlimraContext& context, GlimraUtils::Vector& uvw, GlimraUtils::Vector& derivs,
                    bool withDerivs);

    class RTPart final : public GlimraUtils::OwnedPart<GlimraUtils::RTTexInterface> {
    public:
        using OwnedPart::OwnedPart;
        int getRTTexInterfaceSource(const char*, std::string&) override { return 0; }
    };

    RTPart rtPart{*this};
    float placeU = 0, placeV = 0, placeW = 1, placeH = 1, jitter = 0;
    int32_t tileU = 0, tileV = 0, placementType = kWholeTexture;
    int32_t noiseOn = 0, noiseAnimate = 0;
    float noiseSize = 1, noiseAmount = 1, noiseLevels = 1, noisePhase = 0;
    float noiseFrequency = 1;
    std::vector<ThreadUvw> uvwCaches;
};

}  // namespace Kindral

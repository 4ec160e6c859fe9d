#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/AColor.h"
#include "standalone/library/KindralPlugin.h"
#include "standalone/library/NoiseInterface.h"
#include "standalone/objectmodel/KindBases.h"
#include "standalone/objectmodel/TextureParts.h"

namespace Kindral {

// A colour input of a texture: a constant, another texture, or nothing.
struct ColorInput {
    bool set = false;
    GlimraUtils::AColor constant;
    GlimraUtils::TextureInterface* texture = nullptr;

    void Bind(const ParameterStore& params, const char* name, double t);
    GlimraUtils::AColor At(const GlimraUtils::GlimraContext& context) const
    {
        return texture ? texture->getTexColor(context) : constant;
    }
    GlimraUtils::Vector GradientAt(const GlimraUtils::GlimraContext& context) const
    {
        return texture ? texture->getColorGradient(context) : GlimraUtils::Vector(0, 0, 0);
    }
};

// A float input: a constant, a float texture, a colour texture read as its
// intensity, or nothing.
struct FloatInput {
    bool set = false;
    float constant = 0.0f;
    GlimraUtils::TextureFloatInterface* floatTexture = nullptr;
    GlimraUtils::TextureInterface* colorTexture = nullptr;

    void Bind(const ParameterStore& params, const char* name, double t);
    float At(const GlimraUtils::GlimraContext& context) const;
    void Bounds(float& lower, float& upper) const;
};

// The colour texture base: modifiers, inversion and the alpha rules around
// the colour a subclass computes, one cached result per render thread and
// shading slot, and three derived outputs (transparency, alpha, intensity).
class CommonTexture : public KindralPlugin<GlimraUtils::GlimraTexture> {
public:
    // Construction flag: the texture uses the renderer's shared noise.
    static constexpr int32_t kUsesNoise = 4;
    // Context flags.
    static constexpr uint32_t kNoTextureCache = 0x400000;
    static constexpr uint32_t kRawTextureColor = 0x8000000;

    // Per-thread caches grow by this many entries.
    static constexpr size_t kGrowStep = 30;

    enum Compatibility : int32_t { kCompatibilityMax = 0, kCompatibilityMaya = 1 };
    enum AlphaSource : int32_t { kAlphaFromTexture = 0, kAlphaFromIntensity = 1, kAlphaOpaque = 2 };

    CommonTexture(KindralPluginDesc* descriptor, int32_t flags);
    ~CommonTexture() override;

    GlimraUtils::AColor EvalColor(const GlimraUtils::GlimraContext& context);
    void EvalColorBounds(GlimraUtils::AColor& lower, GlimraUtils::AColor& upper);
    GlimraUtils::Vector EvalGradient(const GlimraUtils::GlimraContext& context);

    // The outputs "out_transparency", "out_alpha" and "out_intensity".
    GlimraUtils::TextureInterface& TransparencyOutput() { return transparencyTex; }
    PluginBase& AlphaOutput() { return alphaTex; }
    PluginBase& IntensityOutput() { return intensTex; }
    // The texture's own RT source; none for the bases.
    virtual int getRTTexInterfaceSource(const char*, std::string&) { return 0; }

    const NoiseInterface* SharedNoise() const { return noise; }

protected:
    // The subclass's colour; valid is cleared where it has no coordinates.
    virtual GlimraUtils::AColor Sample(const GlimraUtils::GlimraContext& context, bool& valid) = 0;
    virtual void SampleBounds(GlimraUtils::AColor& lower, GlimraUtils::AColor& upper) = 0;
    virtual GlimraUtils::Vector SampleGradient(const GlimraUtils::GlimraContext& context, bool& valid) = 0;

    void renderBegin(GlimraUtils::GlimraRenderer* renderer) override;
    void renderEnd(GlimraUtils::GlimraRenderer* renderer) override;
    void frameBegin(GlimraUtils::GlimraRenderer* renderer) override;

    GlimraUtils::AColor getTexColor(const GlimraUtils::GlimraContext& c) override { return EvalColor(c); }
    void getTexColorBounds(GlimraUtils::AColor& l, GlimraUtils::AColor& u) override { EvalColorBounds(l, u); }
    GlimraUtils::Vector getColorGradient(const GlimraUtils::GlimraContext& c) override { return EvalGradient(c); }

    // The render thread of a context, or -1.
    static int32_t ThreadOf(const GlimraUtils::GlimraContext& context);
    // The parameters' time for a frame.
    static double TimeOf(GlimraUtils::GlimraRenderer* renderer);

    NoiseInterface* noise = nullptr;
    int32_t constructionFlags = 0;

private:
    struct CacheEntry {
        uint32_t stamp = 0;
        float r = 0, g = 0, b = 0, a = 0;
    };
    using ThreadScratch = std::vector<CacheEntry>;

    class TransparencyTex final : public GlimraUtils::TextureInterface {
    public:
        explicit TransparencyTex(CommonTexture& owner) : owner(owner) {}
        PluginBase* getPlugin() override { return &owner; }
        GlimraUtils::AColor getTexColor(const GlimraUtils::GlimraContext& c) override;
        void getTexColorBounds(GlimraUtils::AColor& l, GlimraUtils::AColor& u) override;
        GlimraUtils::Vector getColorGradient(const GlimraUtils::GlimraContext& c) override;

    private:
        CommonTexture& owner;
    };

    // The alpha (0) or intensity (1) output: a plug-in object of its own
    // with a float part and an RT part.
    class FloatOutput final : public PluginBase {
    public:
        FloatOutput(CommonTexture& owner, bool intensity) : owner(owner), intensity(intensity) {}
        PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;
        float Value(const GlimraUtils::AColor& c) const { return intensity ? (c.r + c.g + c.b) * 0.33333334f : c.a; }

    private:
        struct FloatPart final : GlimraUtils::OwnedPart<GlimraUtils::TextureFloatInterface> {
            explicit FloatPart(FloatOutput& o) : OwnedPart(o), output(o) {}
            float getTexFloat(const GlimraUtils::GlimraContext& c) override;
            void getTexFloatBounds(float& l, float& u) override;
            GlimraUtils::Vector getFloatGradient(const GlimraUtils::GlimraContext& c) override;
            FloatOutput& output;
        };
        struct RTPart final : GlimraUtils::OwnedPart<GlimraUtils::RTTexInterface> {
            explicit RTPart(FloatOutput& o) : OwnedPart(o), output(o) {}
            int getRTTexInterfaceSource(const char* kind, std::string& out) override;
            FloatOutput& output;
        };
        friend struct FloatPart;
        friend struct RTPart;

        CommonTexture& owner;
        bool intensity;
        FloatPart floatPart{*this};
        RTPart rtPart{*this};
    };

    GlimraUtils::AColor Finish(const GlimraUtils::GlimraContext& context, GlimraUtils::AColor c) const;
    GlimraUtils::AColor Invert(GlimraUtils::AColor c) const;

    TransparencyTex transparencyTex{*this};
    FloatOutput alphaTex{*this, false};
    FloatOutput intensTex{*this, true};
    ColorInput colorMult, colorOffset, noUvwColor;
    FloatInput alphaMult, alphaOffset;
    int32_t alphaSource = kAlphaFromTexture;
    int32_t invert = 0, invertAlpha = 1;
    int32_t compatibility = kCompatibilityMax;
    std::vector<ThreadScratch> scratch;
};

}  // namespace Kindral

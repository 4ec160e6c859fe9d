#pragma once

#include "foundation/AColor.h"
#include "standalone/library/CommonTexture.h"
#include "standalone/library/KindralPlugin.h"
#include "standalone/objectmodel/KindBases.h"

namespace Kindral {

// "KindralisTexAlpha": a density or alpha turned into a transmittance-style
// colour, 1 - (1 - t)^e per channel with exponents from "transparency".
// Its texture part is its first base, so the plug-in part the renderer
// holds does not start the object.
class KindralTexAlphaPlugin final : public GlimraUtils::TextureInterface, public KindralPlugin<> {
public:
    explicit KindralTexAlphaPlugin(KindralPluginDesc* descriptor) : KindralPlugin(descriptor) {}

    PluginBase* getPlugin() override { return this; }
    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;
    GlimraUtils::AColor getTexColor(const GlimraUtils::GlimraContext& context) override;
    void getTexColorBounds(GlimraUtils::AColor& lower, GlimraUtils::AColor& upper) override;

    // The colour of an input value.
    GlimraUtils::AColor Map(float t) const;
    const float* Exponents() const { return exponents; }

protected:
    void frameBegin(GlimraUtils::GlimraRenderer* renderer) override;

private:
    FloatInput input;
    float exponents[3] = {1, 1, 1};
};

}  // namespace Kindral

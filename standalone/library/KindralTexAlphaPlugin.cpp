/*
 * Turns one scalar input into a colour whose channels rise at different rates. At frame start the
 * input is bound and the "transparency" colour becomes three exponents; each lookup then only runs
 * the input through Map. The bounds use the same Map, so they follow the colour curve.
 */
#include "standalone/library/KindralTexAlphaPlugin.h"

#include <algorithm>
#include <cmath>

#include "platform/glimra/sdk/GlimraRenderer.h"

using GlimraUtils::AColor;

namespace Kindral {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
// Inputs below this pass no light at all.
constexpr float kLeastInput = 1e-6f;

}  // namespace

PluginInterface* KindralTexAlphaPlugin::getInterface(GlimraUtils::InterfaceId id)
{
    if (id == GlimraUtils::InterfaceIds::kTexture)
        return static_cast<GlimraUtils::TextureInterface*>(this);
    return KindralPlugin::getInterface(id);
}

void KindralTexAlphaPlugin::frameBegin(GlimraUtils::GlimraRenderer* renderer)
{
    KindralPlugin::frameBegin(renderer);
    const double t = renderer ? renderer->FrameTime() : 0.0;
    input.Bind(parameters, "ttex", t);
    // A channel value c gives the exponent (1 - c) / c: 0.5 gives 1 and 0.25 gives 3, so an input
    // of 0.5 maps to 0.5 and 0.875. A nearly black colour takes a large fixed exponent instead.
    const GlimraUtils::Color c = parameters.Colour("transparency", t);
    const float channels[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i)
        exponents[i] = c.r + c.g + c.b < 1e-6f ? 100000.0f
                                               : std::max(std::max(0.0f, 1.0f - channels[i]) / channels[i], kEpsilon);
}

AColor KindralTexAlphaPlugin::Map(float t) const
{
    // Written as a negated comparison so that a NaN input also ends here.
    if (!(t >= kLeastInput))
        return AColor(0, 0, 0, 0);
    const float c = std::clamp(1.0f - t, kEpsilon, 0.9999999f);
    float out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = 1.0f - (exponents[i] == 1.0f ? c : std::pow(c, exponents[i]));
    return AColor(out[0], out[1], out[2], 1.0f);
}

AColor KindralTexAlphaPlugin::getTexColor(const GlimraUtils::GlimraContext& context) { return Map(input.At(context)); }

void KindralTexAlphaPlugin::getTexColorBounds(AColor& lower, AColor& upper)
{
    float l = 0, u = 0;
    input.Bounds(l, u);
    lower = Map(l);
    upper = Map(u);
}

}  // namespace Kindral

#pragma once

#include <cstdint>

#include "platform/glimra/sdk/PluginBase.h"
#include "standalone/library/PerlinNoise.h"

namespace GlimraUtils {
class GlimraRenderer;
}

namespace Kindral {

// The noise every texture of a render shares, kept in the renderer's
// registry of shared interfaces. Textures acquire it at render begin and
// release it at render end; the last release removes and frees it.
class NoiseInterface : public PluginInterface {
public:
    static constexpr GlimraUtils::InterfaceId kId = 2007110601;

    GlimraUtils::InterfaceId getInterfaceID() const override { return kId; }
    const char* getInterfaceName() const override { return "EXT_COMMON_TEXTURE_NOISE"; }
    PluginBase* getPlugin() override { return nullptr; }
    // Frees the interface.
    virtual void destroy() { delete this; }

    // The renderer's noise, made and registered when it has none; null
    // without a renderer.
    static NoiseInterface* Acquire(GlimraUtils::GlimraRenderer* renderer);
    // Drops one reference; the last one unregisters and frees it.
    static void Release(GlimraUtils::GlimraRenderer* renderer, NoiseInterface* noise);

    GlimraUtils::PerlinNoise noise;
    int32_t references = 0;
};

}  // namespace Kindral

#pragma once

#include <string>

#include "foundation/Vector.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

// The texture parts beside the colour texture part: a float texture and the
// part through which a renderer asks a texture for shader source.

namespace GlimraUtils {

class TextureFloatInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kTextureFloat; }
    const char* getInterfaceName() const override { return "EXT_TEXTURE_FLOAT"; }
    virtual float getTexFloat(const GlimraContext& context) = 0;
    virtual void getTexFloatBounds(float& lower, float& upper) = 0;
    virtual Vector getFloatGradient(const GlimraContext&) { return Vector(0, 0, 0); }
};

class RTTexInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kRTTex; }
    const char* getInterfaceName() const override { return "EXT_RTTEX"; }
    // Appends the texture's source for a descriptor kind to out; 1 when the
    // texture has source for that kind, else 0.
    virtual int getRTTexInterfaceSource(const char* descriptorKind, std::string& out) = 0;
    // The same for the filtered form.
    virtual int getRTTexInterfaceFilteredSource(const char*, std::string&) { return 0; }
};

}  // namespace GlimraUtils

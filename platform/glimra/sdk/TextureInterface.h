#pragma once

#include "foundation/AColor.h"
#include "foundation/Vector.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

// The colour texture part of a plug-in: a colour at a shading context.
class TextureInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kTexture; }
    const char* getInterfaceName() const override { return "EXT_TEXTURE"; }
    virtual AColor getTexColor(const GlimraContext& context) = 0;
    virtual void getTexColorBounds(AColor& lower, AColor& upper) = 0;
    virtual Vector getColorGradient(const GlimraContext&) { return Vector(0, 0, 0); }
};

}  // namespace GlimraUtils

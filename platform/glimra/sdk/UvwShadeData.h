#pragma once

#include <cstdint>

#include "foundation/Vector.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

class GlimraContext;

// The texture-coordinate part of a host object's shade data: what the
// host's texture maps read at a shading point. Safe from any number of
// render threads.
class UvwShadeData : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kUvwShadeData; }
    const char* getInterfaceName() const override { return "EXT_UVW_SHADE_DATA"; }

    // The coordinates of map channel channel at the context's point.
    virtual Vector getUVWcoords(const GlimraContext& context, int channel) = 0;
    // Their derivatives along the screen axes; 0 when none are known.
    virtual int32_t getUVWderivs(const GlimraContext& context, int channel, Vector derivs[2]) = 0;
    // The normal of the coordinates' surface.
    virtual Vector getUVWnormal(const GlimraContext& context, int channel) = 0;
};

}  // namespace GlimraUtils

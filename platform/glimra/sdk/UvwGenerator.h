#pragma once

#include <cstdint>

#include "foundation/Vector.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

class GlimraContext;

// The part of a uvw generator plug-in: texture coordinates for a shading
// context. Safe from any number of render threads.
class UvwGeneratorInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kUvwGenerator; }
    const char* getInterfaceName() const override { return "EXT_UVW_GENERATOR"; }

    // The uvw at the context's point; valid is set to 0 when there is none.
    virtual Vector getUVW(const GlimraContext& context, int32_t& valid) = 0;
    // The extent of the context's footprint in uvw, per component.
    virtual Vector getUVWDerivs(const GlimraContext& context) = 0;
    // The three uvw axis vectors (uvw = p.x a0 + p.y a1 + p.z a2 + offset);
    // 0 when the generator has no such axes.
    virtual int32_t getUVWAxes(Vector axes[3]) = 0;
};

}  // namespace GlimraUtils

#pragma once

#include "foundation/Transform.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

class GlimraContext;

// The surface mapping of a hit object: uvw = matrix x (point - the
// context's reference point) + offset.
class MappedSurfaceInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kMappedSurface; }
    const char* getInterfaceName() const override { return "EXT_MAPPED_SURFACE"; }
    virtual Transform getLocalUVWTransform(const GlimraContext& context) = 0;
};

}  // namespace GlimraUtils

#pragma once

#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

// The motion-blur parameters a render offers plug-ins (kMotionBlurParams
// on the render core).
class MotionBlurParams : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kMotionBlurParams; }
    PluginBase* getPlugin() override { return nullptr; }
    // 1: the shutter is open evenly; 0.5 and below: it opens and closes
    // linearly; between, a blend of the two.
    virtual float getShutterShape() = 0;
};

}  // namespace GlimraUtils

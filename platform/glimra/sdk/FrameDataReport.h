#pragma once

#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

// The part of a plug-in object whose picture comes from data of its own for
// each frame (a simulation's cache, say), by which a program tells the
// frames it rendered without any. Asked from the control thread between
// frames.
class FrameDataReport : public PluginInterface {
public:
    static constexpr InterfaceId kId = InterfaceIds::kFrameDataReport;

    InterfaceId getInterfaceID() const override { return kId; }
    const char* getInterfaceName() const override { return "EXT_FRAME_DATA_REPORT"; }

    // True when the object has its data for the render time, in frames.
    virtual bool hasFrameData(double time) = 0;
    // True when the object draws its data itself; false when it only hands
    // it to other objects.
    virtual bool drawsFrameData() = 0;
};

}  // namespace GlimraUtils

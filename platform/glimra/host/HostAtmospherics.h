#pragma once

#include <vector>

#include "platform/glimra/sdk/VolumeList.h"
#include "platform/maxsdk/sdk/MaxTypes.h"

class Atmospheric;

namespace GlimraUtils {

// The scene's active atmospherics as one medium of the renderer: each ray
// segment the renderer marches goes to every effect in turn, in a host
// shade context of the ray's render context.
class HostAtmospherics final : public SegmentVolume {
public:
    // The effects active at t, each updated for it; on the control thread.
    void Update(TimeValue t);
    bool Empty() const { return effects_.empty(); }
    void shadeSegment(GlimraContext& context, double start, double end) override;

private:
    std::vector<Atmospheric*> effects_;
    TimeValue time_ = 0;
};

}  // namespace GlimraUtils

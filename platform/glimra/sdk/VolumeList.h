#pragma once

#include <algorithm>
#include <vector>

#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

class GlimraContext;

// A participating medium the renderer marches along its rays: it shades
// the context's ray from start to end into the context's shade result,
// the colour it adds and the transparency it lets through.
class SegmentVolume {
public:
    virtual void shadeSegment(GlimraContext& context, double start, double end) = 0;

protected:
    ~SegmentVolume() = default;
};

// The volumes of a render (kVolumeList on the core). Plug-ins change it
// only on the control thread, between frames.
class RenderVolumeList final : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kVolumeList; }
    PluginBase* getPlugin() override { return nullptr; }

    void add(SegmentVolume* volume) { volumes.push_back(volume); }
    // Takes one entry out: the last one takes its place.
    void remove(SegmentVolume* volume)
    {
        auto it = std::find(volumes.begin(), volumes.end(), volume);
        if (it == volumes.end())
            return;
        *it = volumes.back();
        volumes.pop_back();
    }
    bool contains(const SegmentVolume* volume) const
    {
        return std::find(volumes.begin(), volumes.end(), volume) != volumes.end();
    }
    int32_t count() const { return int32_t(volumes.size()); }
    bool empty() const { return volumes.empty(); }
    const std::vector<SegmentVolume*>& entries() const { return volumes; }

private:
    std::vector<SegmentVolume*> volumes;
};

}  // namespace GlimraUtils

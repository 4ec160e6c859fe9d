#pragma once

#include <vector>

#include "platform/glimra/sdk/RenderInstance.h"
#include "platform/maxsdk/sdk/MaxTypes.h"

class INode;

namespace GlimraUtils {

struct GlimraRenderInstance;

// The render instances of the scene's nodes for one render. When the render
// opens, every renderable, visible node whose object answers the render-
// object interface is asked for its instance; the instances the objects
// hand out then follow the render's events at the frame's time. The
// objects own their instances: closing the render only forgets them.
class NodeRenderInstances final : public RenderInstance {
public:
    // Asks the objects of the nodes under root, root included, depth
    // first; each node asked gets the next render id, from 0.
    void Make(INode* root, GlimraCore& core);
    // The time, in ticks, that the frame's begin hands the instances.
    void SetTime(TimeValue t) { time_ = t; }
    void Clear() { instances_.clear(); }
    const std::vector<GlimraRenderInstance*>& Instances() const { return instances_; }

    void onRenderEvent(RenderEvent event, GlimraCore& core) override;

private:
    void MakeFor(INode* node, GlimraCore& core);

    std::vector<GlimraRenderInstance*> instances_;
    TimeValue time_ = 0;
    int nextID_ = 0;
};

}  // namespace GlimraUtils

/*
 * Collects the render instances of a node tree once per render and passes the render's events on
 * to them. Make walks the tree and fills the list; onRenderEvent then goes through it in the same
 * order for each event, with the time last given to SetTime.
 */
#include "platform/glimra/host/NodeRenderInstances.h"

#include "platform/glimra/sdk/GlimraRenderInstance.h"
#include "platform/glimra/sdk/GlimraRenderObject.h"
#include "platform/maxsdk/sdk/INode.h"

namespace GlimraUtils {

void NodeRenderInstances::Make(INode* root, GlimraCore& core)
{
    Clear();
    nextID_ = 0;
    MakeFor(root, core);
}

void NodeRenderInstances::MakeFor(INode* node, GlimraCore& core)
{
    if (!node)
        return;
    Object* object = node->GetObjectRef();
    // A skipped node uses no id, but an object that returns null has used one: if ids 0 and 1 are
    // handed out and the first object refuses, the only instance kept has id 1.
    if (object && node->Renderable() && !node->IsNodeHidden())
        if (auto* renderObject = static_cast<GlimraRenderObject*>(object->GetInterface(kGlimraRenderObjectInterface)))
            if (GlimraRenderInstance* instance = renderObject->newRenderInstance(node, &core, nextID_++))
                instances_.push_back(instance);
    // Children are visited even when their parent is hidden or not renderable.
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        MakeFor(node->GetChildNode(i), core);
}

void NodeRenderInstances::onRenderEvent(RenderEvent event, GlimraCore& core)
{
    for (GlimraRenderInstance* instance : instances_) {
        switch (event) {
        case RenderEvent::kRenderBegin: instance->renderBegin(time_, &core); break;
        case RenderEvent::kFrameBegin: instance->frameBegin(time_, &core); break;
        case RenderEvent::kGeometryRegistration: instance->registerGeometry(&core); break;
        case RenderEvent::kFrameEnd: instance->frameEnd(&core); break;
        case RenderEvent::kRenderEnd: instance->renderEnd(&core); break;
        }
    }
}

}  // namespace GlimraUtils

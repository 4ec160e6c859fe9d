/*
 * Runs a render session: open, then frames, then close. Opening calls RenderBegin on the scene's
 * objects before the renderer opens, and closing calls RenderEnd after the renderer has closed.
 * rendering_ keeps sessions from nesting and frames from running outside one.
 */
#include "platform/maxsdk/sdk/Bitmap.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Notify.h"

namespace {

// Every object of the scene once, depth first, as a renderer meets them.
template <class Visit>
void ForEachSceneObject(INode* node, std::vector<Object*>& seen, Visit visit)
{
    // Several nodes may share one object, so seen keeps it from being visited once per node.
    if (Object* object = node->GetObjectRef(); object && std::find(seen.begin(), seen.end(), object) == seen.end()) {
        seen.push_back(object);
        visit(*object);
    }
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        ForEachSceneObject(node->GetChildNode(i), seen, visit);
}

}  // namespace

bool Interface::OpenCurRenderer(INode* camera, RendParams& params)
{
    if (!renderer_ || rendering_)
        return false;
    BroadcastNotification(NOTIFY_PRE_RENDER);
    rendering_ = true;
    std::vector<Object*> seen;
    ForEachSceneObject(root_.get(), seen, [this](Object& object) { object.RenderBegin(time_); });
    if (renderer_->Open(root_.get(), camera, params) == 0) {
        // A failed open takes the normal way out, so objects that got RenderBegin also get
        // RenderEnd, and the post-render notification follows the pre-render one.
        CloseCurRenderer();
        return false;
    }
    return true;
}

int Interface::CurRendererRenderFrame(TimeValue t, Bitmap& output, RendProgressCallback* progress)
{
    if (!renderer_ || !rendering_)
        return 0;
    BroadcastNotification(NOTIFY_RENDER_PREEVAL, &t);
    const int rendered = renderer_->Render(t, output, progress);
    BroadcastNotification(NOTIFY_POST_RENDERFRAME);
    return rendered;
}

void Interface::CloseCurRenderer()
{
    if (!rendering_)
        return;
    if (renderer_)
        renderer_->Close();
    std::vector<Object*> seen;
    ForEachSceneObject(root_.get(), seen, [this](Object& object) { object.RenderEnd(time_); });
    rendering_ = false;
    BroadcastNotification(NOTIFY_POST_RENDER);
}

#include "max/framework/Messages.h"
#include "max/framework/SceneHelpers.h"
#include "max/objects/MeshTree.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

constexpr int kGizmoReference = 3;

bool IsGlimra(Renderer* renderer)
{
    return renderer && renderer->ClassID() == kGlimraRendererClassID;
}

// A distributed render reads the input on other machines: a path local to
// this one finds nothing there.
void CheckDistributedInput(CSimulator::NodeExtender& part, Renderer& renderer)
{
    IParamBlock2* block = nullptr;
    ParamID id = 0;
    if (!FindParamByName(L"system_distributedRender", renderer, block, id) || block->GetInt(id, 0) == 0)
        return;
    const std::string input = part.GetCachePath(true, false);
    if (input.compare(0, 2, "\\\\") != 0)
        ShowMessage(nullptr,
                    "You are using local machine input path with distributed rendering!\n"
                    "Please, change it with a network path!",
                    MB_OK);
}

}  // namespace

bool CSimulator::NodeExtender::IsRenderVisible() const
{
    return node && node->Renderable() != 0 && node->IsHidden() == 0;
}

int CSimulator::NodeExtender::SetupRender()
{
    Renderer* renderer = GetCOREInterface()->GetCurrentRenderer();
    const bool glimra = IsGlimra(renderer);
    IParamBlock2& rend = *owner_.RendPB();
    if (IsRenderVisible() && rend.GetInt(rendpb::usegizmo, 0) != 0)
        owner_.ReplaceReference(kGizmoReference, MeshTree::GetForNode(rend.GetINode(rendpb::gizmo, 0), true));
    if (glimra)
        CheckDistributedInput(*this, *renderer);
    return 1;
}

int CSimulator::NodeExtender::EndRender()
{
    Interface& core = *GetCOREInterface();
    if (shader) {
        for (INode* light : shader->lightNodes)
            core.DeleteNode(light);
        shader->lightNodes.clear();
        shader->FreeVolume();
    }
    owner_.ReplaceReference(kGizmoReference, nullptr);
    return 1;
}

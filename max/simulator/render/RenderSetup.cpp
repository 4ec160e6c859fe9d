#include "max/framework/Messages.h"
#include "max/framework/SceneHelpers.h"
#include "max/objects/MeshTree.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/render/FireLight.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "platform/maxsdk/sdk/GenLight.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

constexpr int kGizmoReference = 3;
constexpr int kMeshMode = 1, kImplicitSurfaceMode = 6;
constexpr int kRayTracedShadows = 1;
// Under this renderer the standard lights cast their shadows with that
// renderer's own generator, in its mode 0.
constexpr Class_ID kShadowGeneratorRendererClassID(0x05B120FC, 0x1C48538E);
constexpr Class_ID kRendererShadowGeneratorClassID(0x20016D4E, 0x58AB60F8);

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

// A light node of the render, at the world's origin until a frame places it.
INode* AddLightNode(Object* light, const std::wstring& name, std::vector<INode*>& lightNodes)
{
    INode* node = GetCOREInterface()->CreateObjectNode(light, name);
    if (!node)
        return nullptr;
    node->SetNodeTM(0, Matrix3());
    lightNodes.push_back(node);
    return node;
}

// The generator the renderer's standard lights shadow with, or null for
// the host's ray-traced shadows.
ShadowType* MakeShadowGenerator(Renderer* renderer)
{
    if (!renderer || renderer->ClassID() != kShadowGeneratorRendererClassID)
        return nullptr;
    auto* generator = static_cast<ShadowType*>(static_cast<Animatable*>(
        GetCOREInterface()->CreateInstance(SHADOW_TYPE_CLASS_ID, kRendererShadowGeneratorClassID)));
    IParamBlock2* block = nullptr;
    ParamID id = 0;
    if (generator && FindParamByName(L"shadow_Mode", *generator, block, id))
        block->SetValue(id, 0, 0);
    return generator;
}

}  // namespace

bool CSimulator::NodeExtender::IsRenderVisible() const
{
    return node && node->Renderable() != 0 && node->IsNodeHidden(false) == 0;
}

// Under the Glimra renderer the fire is one light of the plug-in.
void CSimulator::NodeExtender::MakeFireLight()
{
    IParamBlock2& rend = *owner_.RendPB();
    auto* light = static_cast<Light*>(
        static_cast<Animatable*>(GetCOREInterface()->CreateInstance(LIGHT_CLASS_ID, Light::kClassID)));
    if (!light)
        return;
    INode* lightNode = AddLightNode(light, std::wstring(node->GetName()) + L" fire light", shader->lightNodes);
    if (!lightNode) {
        light->DeleteThis();
        return;
    }
    fireLight = light;
    light->simulatorPart = this;
    lightNode->SetUserPropInt("Glimra_Caustics_Subdivs", rend.GetInt(rendpb::csubdivs, 0));
    lightNode->SetUserPropInt("Glimra_Diffuse_Subdivs", rend.GetInt(rendpb::gisubdivs, 0));
}

// Under any other renderer the fire is count standard omni lights. A
// generator the renderer's lights want but the host cannot make leaves
// them the host's ray-traced shadows.
void CSimulator::NodeExtender::MakeStandardLights(int count, Renderer* renderer)
{
    Interface& core = *GetCOREInterface();
    for (int i = 0; i < count; ++i) {
        GenLight* light = core.CreateLightObject(OMNI_LIGHT);
        if (!light)
            continue;
        light->SetShadow(1);
        if (ShadowType* generator = MakeShadowGenerator(renderer))
            light->SetShadowGenerator(generator);
        else
            light->SetShadowType(kRayTracedShadows);
        light->Enable(1);
        if (!AddLightNode(light, std::wstring(node->GetName()) + L" light " + std::to_wstring(i + 1),
                          shader->lightNodes))
            light->DeleteThis();
    }
}

int CSimulator::NodeExtender::SetupRender()
{
    fireLight = nullptr;
    if (!shader)
        return 1;
    Renderer* renderer = GetCOREInterface()->GetCurrentRenderer();
    const bool glimra = IsGlimra(renderer);
    IParamBlock2& rend = *owner_.RendPB();
    if (IsRenderVisible() && rend.GetInt(rendpb::usegizmo, 0) != 0)
        owner_.ReplaceReference(kGizmoReference, MeshTree::GetForNode(rend.GetINode(rendpb::gizmo, 0), true));
    if (glimra)
        CheckDistributedInput(*this, *renderer);
    const int count = rend.GetInt(rendpb::lights, 0);
    const int mode = rend.GetInt(rendpb::rendmode, 0);
    if (!IsRenderVisible() && rend.GetInt(rendpb::persistlights, 0) == 0)
        return 1;
    if (rend.GetInt(rendpb::earg, 0) == 0 || mode == kMeshMode || (mode == kImplicitSurfaceMode && glimra) ||
        rend.GetInt(rendpb::al_enable, 0) == 0 || count == 0)
        return 1;
    if (glimra)
        MakeFireLight();
    else
        MakeStandardLights(count, renderer);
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
    fireLight = nullptr;
    owner_.ReplaceReference(kGizmoReference, nullptr);
    return 1;
}

/*
 * Carries the simulators and foams of the scene through a render by way of four host
 * notifications. The start of the render fills the effect's simulator list, which the later
 * handlers walk; each frame's pre-evaluation rebuilds the effect's volume list from the simulators
 * and foams that are to be drawn. The per-frame handler afterwards drops the illumination maps,
 * and the end of the render undoes the set-up. Both lists hold plain pointers, so their objects
 * must outlive their use by the effect.
 */
#include "max/simulator/render/RenderHooks.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/Log.h"
#include "max/framework/ParamLog.h"
#include "max/framework/ProgressWindow.h"
#include "max/framework/SceneHelpers.h"
#include "max/framework/SceneNotifications.h"
#include "max/objects/Foam.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/preview/Preview.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "ui/preview/VolumeVis.h"

namespace {

// These numbers are compared with the stored rendmode parameter, so they cannot be renumbered
// freely. In these modes a frame is loaded but no simulator volume goes to the effect.
enum RenderMode : int { kModeMesh = 1, kModeOcean = 2, kModeCap = 3 };

bool IsMeshMode(int mode)
{
    return mode == kModeMesh || mode == kModeOcean || mode == kModeCap;
}

// Lights that a hidden simulator keeps for the scene.
bool KeepsLights(CSimulator& simulator)
{
    // All three switches have to be on. The parameter block is dereferenced unchecked, so the
    // simulator must have one.
    IParamBlock2& rend = *simulator.RendPB();
    return rend.GetInt(rendpb::lights, 0) != 0 && rend.GetInt(rendpb::persistlights, 0) != 0 &&
           rend.GetInt(rendpb::al_enable, 0) != 0;
}

// Every foam object of the scene, once each, with the node that holds it.
std::vector<std::pair<Foam*, INode*>> SceneFoams(Interface& core)
{
    Tab<INode*> nodes;
    const NodeFilter filter{Foam::kClassID.PartA(), Foam::kClassID.PartB()};
    CollectSceneNodes(core, nodes, &filter);
    std::vector<std::pair<Foam*, INode*>> foams;
    for (int i = 0; i < nodes.Count(); ++i) {
        auto* foam = dynamic_cast<Foam*>(nodes[i]->GetObjectRef());
        // Instanced nodes can share one foam. The first node collected stands for it, which keeps
        // the foam from being prepared or listed twice in a frame.
        if (foam && std::none_of(foams.begin(), foams.end(), [foam](const auto& f) { return f.first == foam; }))
            foams.emplace_back(foam, nodes[i]);
    }
    return foams;
}

// The foams the frame renders: each prepared for t on the node that shows
// it, and in volume mode drawn by the effect. An abort of the render stops
// the preparations.
void PrepareFoams(Interface& core, CSimulator::Atmos& effect, TimeValue t)
{
    GlimraUtils::ProgressCallback* renderer = GetRendererProgressCallback(core);
    for (auto [foam, node] : SceneFoams(core)) {
        if (!node->Renderable() || node->IsNodeHidden(false))
            continue;
        foam->node = node;
        foam->BeginFrame(t);
        if (foam->InVolumeMode())
            effect.volumes.push_back(foam);
        // Tested after each foam, so the one just prepared is already listed when the loop stops.
        if (renderer && renderer->GetAbort())
            return;
    }
}

}  // namespace

void OnPreRender(void*, NotifyInfo*)
{
    Interface& core = *GetCOREInterface();
    Tab<INode*> nodes;
    const NodeFilter simulators{CSimulator::kClassID.PartA(), CSimulator::kClassID.PartB()};
    CollectSceneNodes(core, nodes, &simulators);
    CSimulator::Atmos* effect = CSimulator::Atmos::FindOrCreate(false);
    const auto foams = SceneFoams(core);
    // Runs before the early return and before the effect is known to exist; OnPostRender likewise
    // detaches before it looks for the effect, which keeps the two paired.
    for (const auto& foam : foams)
        foam.first->AttachMeshTrees();
    // With nothing to render, an existing effect loses its old list, and none is created.
    if (nodes.Count() == 0 && foams.empty()) {
        if (effect)
            effect->simulators.clear();
        return;
    }
    LogPrintf("Pre render-------------------------------------- Pre render\n");
    const std::string path = core.GetCurFilePath() + "_Kindral2_frames/rendering";
    RenderRecorder().Start(path.c_str());
    if (!effect && !(effect = CSimulator::Atmos::FindOrCreate(true)))
        return;
    effect->simulators.clear();
    effect->simulators.reserve(1000);
    for (int i = 0; i < nodes.Count(); ++i) {
        CSimulator* simulator = CSimulator::OfNode(nodes[i]);
        if (!simulator)
            continue;
        CSimulator::NodeExtender* part = &simulator->GetNodeExtender();
        // Several nodes can lead to the same simulator part. SetupRender may add light nodes to
        // the scene, so a second call for one part would double its lights.
        if (std::find(effect->simulators.begin(), effect->simulators.end(), part) != effect->simulators.end())
            continue;
        part->SetupRender();
        effect->simulators.push_back(part);
    }
}

void OnRenderPreEval(void*, NotifyInfo* info)
{
    CSimulator::Atmos* effect = CSimulator::Atmos::FindOrCreate(false);
    if (!effect || !info || !info->callParam)
        return;
    const TimeValue t = *static_cast<TimeValue*>(info->callParam);
    // Clears the abort flag of the shared window, so that an earlier abort does not carry over
    // into this frame.
    if (KindralProgressWnd* window = ExistingProgressWnd())
        window->SetAbort(0);
    // The list belongs to one frame: without this, the volumes of the previous frame would be
    // drawn again beside the new ones.
    effect->volumes.clear();
    effect->volumes.shrink_to_fit();
    for (CSimulator::NodeExtender* part : effect->simulators) {
        if (!part)
            continue;
        CSimulator& simulator = part->GetSimulator();
        const bool visible = part->IsRenderVisible();
        if (IsMeshMode(simulator.RendPB()->GetInt(rendpb::rendmode, 0))) {
            if (visible)
                part->LoadFrame(t);
            continue;
        }
        // A hidden simulator that keeps its lights still has its frame prepared, but the
        // visibility test below leaves its volume out of the effect's list.
        if (visible || KeepsLights(simulator))
            simulator.BeginRendFrame(*part, t, 0, 0);
        VolumeShader* shader = part->shader.get();
        // The flags are read after BeginRendFrame has run for this frame; a volume that is not
        // ready is left out.
        if (shader && visible && shader->Has(VolumeShader::volumetricMode) && shader->Has(VolumeShader::volumeReady))
            effect->volumes.push_back(shader);
    }
    // Foams come last, since they append to the volume list that was emptied above.
    PrepareFoams(*GetCOREInterface(), *effect, t);
}

// The self-illumination map of a frame lives until the frame is rendered.
void OnPostRenderFrame(void*, NotifyInfo*)
{
    CSimulator::Atmos* effect = CSimulator::Atmos::FindOrCreate(false);
    if (!effect)
        return;
    VolumeVis* preview = CSimulator::Preview::Engine();
    for (CSimulator::NodeExtender* part : effect->simulators) {
        if (!part || !part->shader)
            continue;
        VolumeShader& shader = *part->shader;
        // The map belongs to the rendered frame: the preview takes it only
        // while it shows that frame.
        if (preview && preview->frameStamp == part->frameLoadStamp && shader.selfIllumMap.Data())
            preview->UploadIllumMap(
                reinterpret_cast<float*>(shader.selfIllumMap.Data()),
                IntPoint(shader.selfIllumSize[0], shader.selfIllumSize[1], shader.selfIllumSize[2]));
        // Freed whether or not the preview took it, and after the upload, which reads this memory.
        shader.selfIllumMap.Free();
    }
}

void OnPostRender(void*, NotifyInfo*)
{
    // The foams are collected from the scene afresh, as no list of them is kept between the
    // notifications.
    for (const auto& foam : SceneFoams(*GetCOREInterface()))
        foam.first->DetachMeshTrees();
    CSimulator::Atmos* effect = CSimulator::Atmos::FindOrCreate(false);
    if (!effect)
        return;
    // EndRender deletes the light nodes that SetupRender made and frees the volume, so it has to
    // reach each part that was set up.
    for (CSimulator::NodeExtender* part : effect->simulators)
        if (part)
            part->EndRender();
    LogPrintf("Post render--------------------------------------Post render\n");
}

namespace {

// The constant exists for its initialiser, which registers the handlers while the globals of the
// program are being set up. SetSceneNotificationHandler therefore has to work that early.
const bool handlersGiven = [] {
    SetSceneNotificationHandler(SceneEvent::kPreRender, OnPreRender);
    SetSceneNotificationHandler(SceneEvent::kRenderPreEval, OnRenderPreEval);
    SetSceneNotificationHandler(SceneEvent::kPostRenderFrame, OnPostRenderFrame);
    SetSceneNotificationHandler(SceneEvent::kPostRender, OnPostRender);
    return true;
}();

}  // namespace

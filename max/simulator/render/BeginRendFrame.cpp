// The preparation of a simulator's volume for one rendered time.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/Log.h"
#include "foundation/ProgressCallback.h"
#include "foundation/Utf.h"
#include "max/framework/Messages.h"
#include "max/framework/NodeRenderProperties.h"
#include "max/framework/ParamLog.h"
#include "max/framework/ProgressWindow.h"
#include "max/framework/SceneHelpers.h"
#include "max/objects/MeshTree.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/render/TransparencyLevelsHint.h"
#include "max/simulator/scene/TransformConversion.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Texmap.h"

namespace {

constexpr int kGeometryAtmosphereMode = 4;

// The channel's values over every cell: (minimum, maximum - minimum).
bool ChannelRange(const KindralFrameData& frame, int channel, KindralParams::Range& range)
{
    const float* values = frame.GetChannel(channel);
    const int cells = frame.CellCount();
    if (!values || cells <= 0)
        return false;
    const auto [lo, hi] = std::minmax_element(values, values + cells);
    range = {*lo, *hi - *lo};
    return true;
}

// The three mappings' ranges from their curves, then from the data of the
// frame's channels where those hold any, and their tables over them.
void MapChannels(CSimulator& simulator, KindralFrameData* frame, TimeValue t)
{
    const double time = t;
    simulator.GetEmissionMapping(time, nullptr, 1);
    simulator.GetDiffuseMapping(time, nullptr, 1);
    simulator.GetTransparencyMapping(time, nullptr, 1);
    if (frame) {
        const int transparency = simulator.GetParamInt(L"targ", time, 0);
        ChannelRange(*frame, simulator.GetParamInt(L"earg", time, 0), simulator.emissionRange);
        ChannelRange(*frame, simulator.GetParamInt(L"darg", time, 0), simulator.diffuseRange);
        ChannelRange(*frame, transparency == 0 ? kMapSmoke : transparency, simulator.transparencyRange);
    }
    simulator.GetEmissionMapping(time, &simulator.emissionRange, 0);
    simulator.GetDiffuseMapping(time, &simulator.diffuseRange, 0);
    simulator.GetTransparencyMapping(time, &simulator.transparencyRange, 0);
}

void UpdateMaps(CSimulator::NodeExtender::Shader& shader, IParamBlock2& rend, TimeValue t)
{
    std::fill(std::begin(shader.maps), std::end(shader.maps), nullptr);
    const ParamID always[] = {rendpb::etxt, rendpb::dtxt, rendpb::ttxt, rendpb::stex};
    for (int i = 0; i < 4; ++i)
        shader.maps[i] = rend.GetTexmap(always[i], 0);
    if (rend.GetInt(rendpb::displacement, t) != 0) {
        const ParamID displacement[] = {rendpb::displ0, rendpb::displ1, rendpb::displ2};
        for (int i = 0; i < 3; ++i)
            shader.maps[4 + i] = rend.GetTexmap(displacement[i], 0);
    }
    for (Texmap* map : shader.maps)
        if (map) {
            Interval valid;
            map->Update(t, valid);
        }
}

// The gizmo in its place at t: its tree refreshed, its transforms those of
// its node after space warps, inverted into gizmo space.
void PlaceGizmo(VolumeShader& shader, TimeValue t)
{
    auto* tree = dynamic_cast<MeshTree*>(const_cast<iKDTree*>(shader.gizmo));
    if (!tree || !tree->GetNode())
        return;
    tree->Update(t);
    GlimraUtils::Transform placed = ToTransform(tree->GetNode()->GetObjTMAfterWSM(t));
    placed.MakeInverse();
    shader.gizmoTm[0] = shader.gizmoTm[1] = placed;
}

void AbortRendererProgress()
{
    if (GlimraUtils::ProgressCallback* progress = GetRendererProgressCallback(*GetCOREInterface()))
        progress->SetAbort(1);
}

bool CancelledByUser()
{
    KindralProgressWnd* window = ExistingProgressWnd();
    return window && window->GetAbort() != 0;
}

}  // namespace

int CSimulator::BeginRendFrame(NodeExtender& ext, TimeValue t, int asFinal, int noDisplacement)
{
    INode* node = ext.GetNode();
    if (&ext.GetSimulator() != this || !node || !ext.shader)
        return 0;
    NodeExtender::Shader& shader = *ext.shader;
    ApplyRenderMode();
    const bool rendering = (flags & kFlagRendering) != 0;
    const bool interactive = (!rendering || (flags & kFlagMaterialEditor)) && asFinal == 0;
    if (shader.Has(VolumeShader::volumeReady) && t == ext.preparedTime)
        return 0;
    const std::string name = WideToUtf8(node->GetName());
    LogPrintf("BeginRendFrame of %s %d\n", name.c_str(), t);
    ext.preparedTime = t;
    RenderRecorder().LogChanges(*RendPB(), t, node->GetName());
    ext.LoadFrame(t);
    shader.flags &= ~uint32_t(VolumeShader::motionBlurOn);
    Interface& core = *GetCOREInterface();
    Renderer* renderer = core.GetCurrentRenderer();
    const bool isGlimra = rendering && renderer && renderer->ClassID() == kGlimraRendererClassID;
    shader.shadeData = &shader.shadeDataPart;
    shader.sequence = isGlimra ? GlimraUtils::getRenderGlobalContext() : nullptr;
    if (shader.sequence) {
        if (shader.sequence->Settings().motionBlur)
            shader.flags |= VolumeShader::motionBlurOn;
        shader.motionBlurCenter = shader.sequence->Settings().motionBlurCenter;
    }
    const Matrix3 nodeTm = node->GetNodeTM(t);
    ext.nodePosition = nodeTm.GetTrans();
    IParamBlock2& rend = *RendPB();
    shader.motionFactor = rend.GetFloat(rendpb::mbmult, t);
    KindralFrameData* frame = ext.player.current;
    MapChannels(*this, frame, t);
    UpdateMaps(shader, rend, t);
    GlimraUtils::Transform scratch = ToTransform(nodeTm);
    SetupVolumeShader(shader, frame, scratch, double(t), noDisplacement != 0 || interactive, asFinal);
    if (CancelledByUser()) {
        AbortRendererProgress();
        return 1;
    }
    ReadNodeProperties(shader.renderPart, *node);
    UpdateGridTransform(t);
    if (!interactive)
        PlaceGizmo(shader, t);
    if (isGlimra && frame && shader.sequence && !(flags & kFlagMaterialEditor) &&
        rend.GetInt(rendpb::rendmode, 0) == kGeometryAtmosphereMode)
        SuggestTransparencyLevels(name, core.GetRendWidth(), core.GetRendHeight(), shader.stepSize,
                                  shader.sequence->Settings().transparencyLevels);
    return 1;
}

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
#include "max/framework/TransformConversion.h"
#include "max/objects/MeshTree.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/render/FireLight.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/render/TransparencyLevelsHint.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/maxsdk/sdk/GenLight.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Texmap.h"

namespace {

constexpr int kGeometryAtmosphereMode = 4;

// The channel's values over every cell: (minimum, maximum - minimum).
bool ChannelRange(const KindralFrameData& frame, int channel, KindralParams::Range& range)
{
    // On failure the range is left untouched. The callers rely on this: they ignore the result and
    // keep the range taken from the curve.
    const float* values = frame.GetChannel(channel);
    const int cells = frame.CellCount();
    if (!values || cells <= 0)
        return false;
    const auto [lo, hi] = std::minmax_element(values, values + cells);
    // Stored as start and width, not as two ends: values from 0.2 to 1.5 give (0.2, 1.3), and a
    // constant channel gives width 0.
    range = {*lo, *hi - *lo};
    return true;
}

// The three mappings' ranges from their curves, then from the data of the
// frame's channels where those hold any, and their tables over them.
void MapChannels(CSimulator& simulator, KindralFrameData* frame, TimeValue t)
{
    const double time = t;
    // The order matters. Mode 1 with no range given sets the ranges from the curves, the channel
    // data then overwrites those it can, and the last three calls, in mode 0, build the tables
    // over the final ranges.
    simulator.GetEmissionMapping(time, nullptr, 1);
    simulator.GetDiffuseMapping(time, nullptr, 1);
    simulator.GetTransparencyMapping(time, nullptr, 1);
    if (frame) {
        const int transparency = simulator.GetParamInt(L"targ", time, 0);
        ChannelRange(*frame, simulator.GetParamInt(L"earg", time, 0), simulator.emissionRange);
        ChannelRange(*frame, simulator.GetParamInt(L"darg", time, 0), simulator.diffuseRange);
        // Transparency channel 0 stands for no choice of its own, and the smoke channel is
        // measured instead.
        ChannelRange(*frame, transparency == 0 ? kMapSmoke : transparency, simulator.transparencyRange);
    }
    simulator.GetEmissionMapping(time, &simulator.emissionRange, 0);
    simulator.GetDiffuseMapping(time, &simulator.diffuseRange, 0);
    simulator.GetTransparencyMapping(time, &simulator.transparencyRange, 0);
}

void UpdateMaps(CSimulator::NodeExtender::Shader& shader, IParamBlock2& rend, TimeValue t)
{
    // Cleared first, so the displacement slots 4 to 6 are null while displacement is off and keep
    // no map from an earlier frame.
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
            // Each map gets an interval of its own, which is dropped afterwards: the maps are
            // updated again at every prepared time.
            Interval valid;
            map->Update(t, valid);
        }
}

// The gizmo in its place at t: its tree refreshed, its transforms those of
// its node after space warps, inverted into gizmo space.
void PlaceGizmo(VolumeShader& shader, TimeValue t)
{
    // The shader holds its gizmo as const, but the tree must be refreshed for t. A gizmo of
    // another kind, or one without a node, is left alone.
    auto* tree = dynamic_cast<MeshTree*>(const_cast<iKDTree*>(shader.gizmo));
    if (!tree || !tree->GetNode())
        return;
    tree->Update(t);
    GlimraUtils::Transform placed = ToTransform(tree->GetNode()->GetObjTMAfterWSM(t));
    // A gizmo scaled flat has no inside to map into: keep its last placement.
    if (!placed.MakeInverse()) {
        LogPrintf("gizmo node %ls has a singular transform; its last placement is kept\n", tree->GetNode()->GetName());
        return;
    }
    // Both entries get the same transform, so the gizmo stands still across the shutter while the
    // grid may move.
    shader.gizmoTm[0] = shader.gizmoTm[1] = placed;
}

void AbortRendererProgress()
{
    if (GlimraUtils::ProgressCallback* progress = GetRendererProgressCallback(*GetCOREInterface()))
        progress->SetAbort(1);
}

bool CancelledByUser()
{
    // Only looks up an existing window and creates none. Without one there is nobody to cancel,
    // and the answer is false.
    KindralProgressWnd* window = ExistingProgressWnd();
    return window && window->GetAbort() != 0;
}

// The fire's records into its light's point lights, through the light's
// render object while the renderer has not released it.
void WriteFireLights(CSimulator::NodeExtender& ext, IParamBlock2& rend, const iBuffer<VolumeShader::ALight>& records,
                     float radius, float colour)
{
    CSimulator::Light::RendObj* render = ext.fireLight ? ext.fireLight->RenderObject() : nullptr;
    if (!render)
        return;
    render->lights.SetCount(records.Count());
    for (int i = 0; i < records.Count(); ++i) {
        VolumeShader::ALight& light = render->lights[i];
        // The record is copied before scaling, so the caller's buffer keeps its unscaled sizes and
        // colours.
        light = records[i];
        light.size *= radius;
        light.color *= colour;
    }
    KindralEmLights::Settings& settings = render->settings;
    settings.subdivisions = rend.GetInt(rendpb::subdivs, 0);
    settings.emissionSubdivisions = rend.GetInt(rendpb::csubdivs, 0);
    // Zero subdivisions choose direct sampling, and any other number chooses adaptive sampling.
    settings.mode =
        settings.subdivisions != 0 ? KindralEmLights::SamplingMode::kAdaptive : KindralEmLights::SamplingMode::kDirect;
    settings.cutoff = rend.GetFloat(rendpb::al_cutoff, 0);
    settings.selfShadowMode = rend.GetInt(rendpb::selfshadow, 0);
    // Comes last, once the count, sizes and colours of the lights are final.
    render->BuildLightCdf();
}

// The records into the standard lights of the other renderers, one light
// node each as far as the nodes reach. A light without a record this
// frame goes dark and hides; one with a record shows again.
void WriteStandardLights(const std::vector<INode*>& nodes, IParamBlock2& rend,
                         const iBuffer<VolumeShader::ALight>& records, TimeValue t, float radius, float colour)
{
    // The smaller of the two limits wins: 10 lights asked for with 6 nodes at hand writes 6. Nodes
    // beyond the count are not touched here.
    const int count = std::min(rend.GetInt(rendpb::lights, t), int(nodes.size()));
    const bool shadows = rend.GetInt(rendpb::selfshadow, t) > 0;
    for (int i = 0; i < count; ++i) {
        // A node that holds no standard light is skipped together with the record of the same
        // index; later records do not move up.
        auto* light = dynamic_cast<GenLight*>(nodes[i]->GetObjectRef());
        if (!light)
            continue;
        Matrix3 place;
        light->SetDecayType(DECAY_INVSQ);
        if (i < records.Count()) {
            const VolumeShader::ALight& record = records[i];
            const GlimraUtils::Color c = record.color * colour;
            light->SetRGBColor(t, Point3(c.r, c.g, c.b));
            light->SetDecayRadius(t, record.size * radius);
            light->SetAtmosShadows(t, shadows ? 1 : 0);
            place.SetTrans(ToPoint3(record.position));
            // A negative size marks a record that must not show, so its node is hidden although
            // its values are written.
            nodes[i]->Hide(record.size < 0.0f ? 1 : 0);
        } else {
            light->SetRGBColor(t, Point3(0, 0, 0));
            light->SetDecayRadius(t, 1.0f);
            light->SetAtmosShadows(t, 0);
            nodes[i]->Hide(1);
        }
        nodes[i]->SetNodeTM(t, place);
    }
}

// The self-illumination map and the lights placed in the fire, into the
// light nodes of the render. Under the Glimra renderer a cancel in either
// pass leaves the lights as they were; under another every standard light
// goes dark.
void UpdateFireLights(CSimulator::NodeExtender& ext, TimeValue t, bool isGlimra)
{
    CSimulator::NodeExtender::Shader& shader = *ext.shader;
    IParamBlock2& rend = *ext.GetSimulator().RendPB();
    int cancelled = 0;
    // The self-illumination pass runs only when the shader asks for it and the simulator is
    // visible in the render.
    if (shader.selfShadowAdditional != 0 && ext.IsRenderVisible())
        cancelled = shader.CalcSelfIllumination(shader.gridReductionFactor);
    // A cancel in the first pass skips the second. Light placing is told when the renderer is not
    // Glimra, because its records then go to standard lights.
    if (!cancelled)
        cancelled = shader.CalcAdditionalLights(rend.GetInt(rendpb::lights, t), &shader.lightBuffer, !isGlimra,
                                                rend.GetInt(rendpb::al_placing, 0));
    if (cancelled) {
        AbortRendererProgress();
        // Emptying the records is what darkens the standard lights: without records, each light
        // within the count takes the dark branch of WriteStandardLights.
        shader.lightBuffer.SetCount(0);
        if (isGlimra)
            return;
    }
    const float radius = rend.GetFloat(rendpb::radmult, t);
    // A sphere's surface grows with the square of its radius, so the colour is divided by that
    // square to hold the total output. With a radius factor of 2 and a light factor of 8, sizes
    // double and colours are multiplied by 2.
    const float colour = rend.GetFloat(rendpb::lightsmult, t) / (radius * radius);
    // The shader keeps the records unscaled; radius and colour factors go only into the light
    // objects below.
    shader.additionalLights.assign(shader.lightBuffer.Data(), shader.lightBuffer.Data() + shader.lightBuffer.Count());
    if (isGlimra)
        WriteFireLights(ext, rend, shader.lightBuffer, radius, colour);
    else
        WriteStandardLights(shader.lightNodes, rend, shader.lightBuffer, t, radius, colour);
}

}  // namespace

// Returns 0 when there is nothing to do, because the extender belongs to another simulator, lacks
// a node or shader, or is already prepared for t. It returns 1 once preparation has begun, even if
// the user cancels. The frame is loaded first, then mapped, then handed to the shader, and the
// fire lights come last because they are computed from the finished volume.
int CSimulator::BeginRendFrame(NodeExtender& ext, TimeValue t, int asFinal, int noDisplacement)
{
    INode* node = ext.GetNode();
    if (&ext.GetSimulator() != this || !node || !ext.shader)
        return 0;
    NodeExtender::Shader& shader = *ext.shader;
    ApplyRenderMode();
    const bool rendering = (flags & kFlagRendering) != 0;
    // The material editor counts as interactive even during a render, while asFinal forces the
    // full preparation outside one.
    const bool interactive = (!rendering || (flags & kFlagMaterialEditor)) && asFinal == 0;
    // Repeated calls for one time cost nothing, but only while the volume is still marked ready;
    // clearing that flag forces a new preparation.
    if (shader.Has(VolumeShader::volumeReady) && t == ext.preparedTime)
        return 0;
    const std::string name = WideToUtf8(node->GetName());
    LogPrintf("BeginRendFrame of %s %d\n", name.c_str(), t);
    ext.preparedTime = t;
    RenderRecorder().LogChanges(*RendPB(), t, node->GetName());
    ext.LoadFrame(t);
    // Cleared on each preparation and set again only from the current render's settings, otherwise
    // the flag would survive from an earlier render with motion blur.
    shader.flags &= ~uint32_t(VolumeShader::motionBlurOn);
    Interface& core = *GetCOREInterface();
    Renderer* renderer = core.GetCurrentRenderer();
    const bool isGlimra = rendering && renderer && renderer->ClassID() == kGlimraRendererClassID;
    shader.shadeData = &shader.shadeDataPart;
    // Null outside a Glimra render, which is also what keeps Atmos::PrepareSimulator from running
    // on this shader.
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
    // The ranges and tables must be in place before SetupVolumeShader, and a null frame is
    // accepted: the ranges then come from the curves alone.
    MapChannels(*this, frame, t);
    UpdateMaps(shader, rend, t);
    GlimraUtils::Transform scratch = ToTransform(nodeTm);
    // Displacement is left out when the caller asks for that and in every interactive preparation.
    SetupVolumeShader(shader, frame, scratch, double(t), noDisplacement != 0 || interactive, asFinal);
    // A cancel during the set-up ends here, before the node properties, the gizmo and the lights,
    // and is passed on to the renderer's own progress.
    if (CancelledByUser()) {
        AbortRendererProgress();
        return 1;
    }
    ReadNodeProperties(shader.renderPart, *node);
    UpdateGridTransform(t);
    // Interactive preparations skip the placing, so the gizmo's earlier transforms stay in force.
    if (!interactive)
        PlaceGizmo(shader, t);
    // The hint is given only for a real Glimra render in the geometry atmosphere mode, whose step
    // size is compared with the renderer's transparency levels.
    if (isGlimra && frame && shader.sequence && !(flags & kFlagMaterialEditor) &&
        rend.GetInt(rendpb::rendmode, 0) == kGeometryAtmosphereMode)
        SuggestTransparencyLevels(name, core.GetRendWidth(), core.GetRendHeight(), shader.stepSize,
                                  shader.sequence->Settings().transparencyLevels);
    if (!shader.lightNodes.empty())
        UpdateFireLights(ext, t, isGlimra);
    return 1;
}

#include "standalone/library/KindralSimPlugin.h"

#include <cstring>
#include <string>

#include "foundation/MemoryStatus.h"
#include "foundation/ProgressCallback.h"
#include "foundation/Utf.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/RenderChannelType.h"
#include "render/bridge/Illuminator.h"
#include "render/lights/PointShadowSampler.h"
#include "shading/DisplacementMultiplier.h"
#include "standalone/library/KindralCachePlugin.h"
#include "standalone/library/LibDesc.h"
#include "standalone/library/MappingTables.h"
#include "standalone/objectmodel/KindBases.h"

using GlimraUtils::GlimraRenderer;
using GlimraUtils::ProgressCallback;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace Kindral {

namespace {

constexpr int kLevelFailure = ProgressCallback::kLevelWarning;  // 19998
constexpr int kLevelFrame = ProgressCallback::kLevelInfo;       // 20000
constexpr int kLevelMemory = ProgressCallback::kLevelDetail;    // 39998
constexpr int32_t kLoadByRenderTime = -1;
// The shader's channel slots of the three velocity components.
constexpr int kVelocitySlot = 4;
constexpr double kHitRecordBytes = 600.0;
// The maps of the displacement are left out of the stand-alone render.
constexpr int kSkipDisplacement = 1;
// A frame duration at or below this is no duration of its own.
constexpr float kLeastFrameDuration = 0.001f;

const char* const kTextureNames[KindralRenderer::kTextureSlots] = {"etex",   "dtex",   "ttex",   "stex",
                                                                    "displ0", "displ1", "displ2", "vtex"};

// The gizmo tree's per-thread records follow the render thread marching.
struct MarchingThread final : GlimraUtils::ThreadIndexSource {
    int32_t threadIndex() override { return KindralRenderer::CallingThread(); }
};
MarchingThread marchingThread;

// The id of the render's channel of that name; -1 when it has none.
int32_t ChannelIdNamed(const GlimraUtils::RenderChannels& channels, const char* name)
{
    for (int32_t i = 0; name && i < channels.Count(); ++i)
        if (channels.NameAt(i) == name)
            return channels.IdAt(i);
    return -1;
}

bool MotionBlurWanted(GlimraRenderer& renderer)
{
    if (renderer.Settings().motionBlur)
        return true;
    const GlimraUtils::RenderChannels& channels = renderer.Core().getChannels();
    for (int32_t i = 0; i < channels.Count(); ++i)
        if (channels.TypeAt(i) == GlimraUtils::kChannelVelocity)
            return true;
    return false;
}

Transform TransformOf(const GlimraUtils::TraceTransform& t)
{
    return Transform(t.m, Vector(float(t.offs.x), float(t.offs.y), float(t.offs.z)));
}

// Takes, at the end of its scope, the clear cells that FrameBegin set
// searching beside the fire's lights.
struct ClearCellsTaken {
    KindralRenderer& bridge;
    ~ClearCellsTaken() { bridge.TakeClearCells(); }
};

}  // namespace

KindralSimPlugin::KindralSimPlugin(KindralPluginDesc* descriptor) : KindralPlugin(descriptor)
{
    BindParameters();
}

KindralSimPlugin::~KindralSimPlugin()
{
    FrameEnd(nullptr);
}

void KindralSimPlugin::BindParameters()
{
    ParameterStore& p = parameters;
    p.Bind("enabled", &enabled);
    p.Bind("render", &render);
    p.Bind("contentTime", &contentTime);
    p.Bind("wind_from_movement", &windFromMovement);
    p.Bind("unit_scale", &unitScale);
    p.Bind("frame_duration", &frameDuration);
    p.Bind("velocity_mult", &velocityMult);
    p.Bind("velocities_from_uvw", &velocitiesFromUvw);
    p.Bind("selfshadow", &selfShadow);
    p.Bind("normalized_positions", &normalizedPositions);
    // The tables' ranges are the shader's mapping of the grid values.
    p.Bind("ecolor_offset", &emissionRange.min);
    p.Bind("ecolor_scale", &emissionRange.width);
    p.Bind("dcolor_offset", &diffuseRange.min);
    p.Bind("dcolor_scale", &diffuseRange.width);
    p.Bind("transp_offset", &transparencyRange.min);
    p.Bind("transp_scale", &transparencyRange.width);
    p.Bind("camera_visibility", &cameraVisibility);
    p.Bind("reflections_visibility", &reflectionsVisibility);
    p.Bind("refractions_visibility", &refractionsVisibility);
    p.Bind("gi_visibility", &giVisibility);
    p.Bind("shadows_visibility", &shadowsVisibility);
    p.Bind("lightscut", &lightCutoff);
    p.Bind("al_sampling", &lightSampling);
    p.Bind("al_subdivs", &lightSubdivs);
    p.Bind("al_csubdivs", &emissionSubdivs);
    p.Bind("al_cmult", &emissionMult);
}

PluginInterface* KindralSimPlugin::getInterface(GlimraUtils::InterfaceId id)
{
    namespace Ids = GlimraUtils::InterfaceIds;
    if (id == Ids::kLight)
        return &lights;
    if (id == Ids::kSceneModifier)
        return &modifierPart;
    if (id == KindralSimInterface::kId)
        return &simPart;
    if (id == GlimraUtils::FrameDataReport::kId)
        return &frameReport;
    return KindralPlugin::getInterface(id);
}

void KindralSimPlugin::TakeTextures(double t)
{
    for (int i = 0; i < KindralRenderer::kTextureSlots; ++i) {
        PluginBase* texture = parameters.Plugin(kTextureNames[i], t);
        PluginInterface* part = texture ? texture->getInterface(GlimraUtils::InterfaceIds::kTexture) : nullptr;
        bridge.textures[i] = static_cast<GlimraUtils::TextureInterface*>(part);
    }
}

Transform KindralSimPlugin::NodeTransformAt(double t) const
{
    const GlimraUtils::SceneParameter* given = parameters.Given("node_transform");
    return TransformOf(given ? given->getTransform(0, t) : GlimraUtils::TraceTransform::Identity());
}

void KindralSimPlugin::FrameBegin(GlimraRenderer* renderer)
{
    // The bridge is offered only once this frame's volume is prepared: an
    // early stop below must not leave the last frame's emptied volume, nor
    // a search of its channel to be taken.
    bridge.flags &= ~VolumeShader::volumeReady;
    bridge.DropClearCells();
    displacementDone.store(false, std::memory_order_release);
    bridge.frame = nullptr;
    bridge.gizmo = nullptr;
    frame = nullptr;
    if (!renderer)
        return;
    const double t = renderer->FrameTime();
    for (GlimraUtils::TextureInterface*& texture : bridge.textures)
        texture = nullptr;
    parameters.Cache(t);
    TakeTextures(t);
    nodeTransform = NodeTransformAt(t);
    if (!enabled)
        return;
    ProgressCallback* progress = renderer->SequenceProgress();
    frame = LoadFromCache(t, progress);
    if (!frame || !ChannelsDecode(*frame, progress) || !VolumeFitsMemory(*frame, t, progress)) {
        frame = nullptr;
        cacheInterface = nullptr;  // no data for this frame's clients either
        return;
    }
    IntPoint size;
    frame->GetGridSize(size);
    if (progress)
        progress->Message(0, kLevelFrame, "[KindralSimPlugin] grid %dx%dx%d, time %d.\n", size.x, size.y, size.z,
                          int(frame->time));
    const MappingTables tables{emissionTable.get(), diffuseTable.get(), opacityTable.get(),
                               emissionRange, diffuseRange, transparencyRange};
    FillMappingTables(parameters, t, false, tables, progress);
    const bool motionBlur = MotionBlurWanted(*renderer);
    PlaceGrid(t, motionBlur, *renderer);
    PrepareBridge(t, motionBlur, *renderer);
    if (motionBlur && progress && !frame->HasChannel(GridChannel::kVelocityX) &&
        !bridge.textures[KindralRenderer::kVelocityMap])
        progress->Message(0, kLevelFailure,
                          "[KindralSimPlugin] Motion blur without velocity channel will not work properly.\n");
}

const char* KindralSimPlugin::FileNameOf(const KindralFrameData& data)
{
    const char* path = data.fileName;
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A frame whose channel does not decode would render black, or in part:
// it is refused, with the file and the channel, before the volume takes
// memory by its grid (the light cache, the maps).
bool KindralSimPlugin::ChannelsDecode(const KindralFrameData& data, ProgressCallback* progress)
{
    data.DecodeStoredChannels();
    for (int id = 0; id < GridChannel::kFrameChannels; ++id) {
        if (!data.HasChannel(id) || data.GetChannel(id) != nullptr)
            continue;
        if (progress)
            progress->Message(0, kLevelFailure, "[KindralSimPlugin] %s: channel %d does not decode\n",
                              FileNameOf(data), id);
        return false;
    }
    return true;
}

// The volume's own arrays are sized by the frame's declared grid, which a
// few bytes of a file can make of any size: a frame whose volume would not
// fit the memory its channels left is refused with the figures. The set-up
// leaves the displacement maps out, but prepareDisplacement makes them later
// in the same frame, so they count here.
bool KindralSimPlugin::VolumeFitsMemory(const KindralFrameData& data, double t, ProgressCallback* progress)
{
    constexpr int kCountDisplacement = 0;
    const uint64_t needed = uint64_t(data.CellCount()) * uint64_t(VolumeBytesPerCell(t, kCountDisplacement));
    const uint64_t available = GetAvailableMemoryMB() << 20;
    if (needed <= available)
        return true;
    if (progress)
        progress->Message(0, kLevelFailure,
                          "[KindralSimPlugin] %s: rendering its %d x %d x %d grid needs %llu MB, %llu MB are "
                          "available\n",
                          FileNameOf(data), data.gridSize.x, data.gridSize.y, data.gridSize.z,
                          (unsigned long long)((needed + (1 << 20) - 1) >> 20), (unsigned long long)(available >> 20));
    return false;
}

KindralFrameData* KindralSimPlugin::LoadFromCache(double t, ProgressCallback* progress)
{
    PluginBase* cache = parameters.Plugin("cache", 0.0);
    if (!cache) {
        if (progress)
            progress->Message(0, kLevelFailure, "[KindralSimPlugin] No kindral cache specified.\n");
        cacheInterface = nullptr;
        return nullptr;
    }
    cacheInterface = SimInterfaceOf(cache);
    cachePlugin = dynamic_cast<KindralCachePlugin*>(cache);
    if (!cacheInterface) {
        if (progress)
            progress->Message(0, kLevelFailure, "[KindralSimPlugin] Unable to acquire the kindral cache interface.\n");
        return nullptr;
    }
    KindralFrameData* loaded = contentTime == kLoadByRenderTime ? cacheInterface->loadFrameAtTime(t)
                                                                 : cacheInterface->loadFrameAtTicks(contentTime);
    if (!loaded) {
        if (progress)
            progress->Message(0, kLevelFailure, "[KindralSimPlugin] Error loading simulation data for time %g!\n",
                              contentTime == kLoadByRenderTime ? t : double(contentTime));
        cacheInterface = nullptr;
    }
    return loaded;
}

// The node-frames block and the volume shader's world-to-cells transforms
// at the frame start and end.
void KindralSimPlugin::PlaceGrid(double t, bool motionBlur, const GlimraRenderer& renderer)
{
    Transform simulatorToCells;
    frame->GetTransform(simulatorToCells);
    const double shutter = renderer.Settings().motionBlurDuration;
    const Transform start = motionBlur ? NodeTransformAt(t - 0.5 * shutter) : nodeTransform;
    const Transform end = motionBlur ? NodeTransformAt(t + 0.5 * shutter) : nodeTransform;
    nodeFrames = BuildNodeFrames(start, end, simulatorToCells);
}

void KindralSimPlugin::PrepareBridge(double t, bool motionBlur, const GlimraRenderer& renderer)
{
    bridge.BindRenderer(const_cast<GlimraRenderer*>(&renderer));
    Transform scratch = nodeTransform;
    SetupVolumeShader(bridge, frame, scratch, t, kSkipDisplacement, 0);
    WarnOfBoundedDisplacement(t, renderer.SequenceProgress());
    if (!bridge.Has(VolumeShader::volumeReady))
        return;
    const Transform& worldToCellsStart = nodeFrames.transforms[NodeFrames::kWorldToCellsStart];
    const Transform& worldToCellsEnd = nodeFrames.transforms[NodeFrames::kWorldToCellsEnd];
    if (motionBlur)
        bridge.SetGridTransforms(worldToCellsStart, &worldToCellsEnd);
    else
        bridge.SetGridTransforms(bridge.gridTm[0], nullptr);
    bridge.UpdateBounds();
    bridge.frame = frame;
    bridge.simInterface = &simPart;
    bridge.axisMode = 1;
    bridge.windFromMovement = windFromMovement != 0;
    bridge.cellsPerUnit = CellsPerUnit();
    bridge.velocityMultiplier = velocityMult;
    bridge.motionBlurDuration = renderer.Settings().motionBlurDuration;
    bridge.motionBlurCenter = renderer.Settings().motionBlurCenter;
    if (frameDuration > kLeastFrameDuration)
        bridge.frameDuration = frameDuration;
    else
        bridge.frameDuration = frame->frameDuration;
    FeedVelocities(motionBlur);
    const double shutter = motionBlur ? renderer.Settings().motionBlurDuration : 0.0;
    TakeGizmo(t - 0.5 * shutter, t + 0.5 * shutter, renderer);
}

// A multiplier the shader bounded is named: past the range the surface
// moved off every grid and the frames rendered black without a word.
void KindralSimPlugin::WarnOfBoundedDisplacement(double t, ProgressCallback* progress)
{
    const float given = parameters.Float("displmul", t);
    const float used = BoundedDisplacementMultiplier(given);
    if (progress && parameters.Int("displacement", 0.0) != 0 && !(used == given))
        progress->Message(0, kLevelFailure, "[KindralSimPlugin] displmul %g lies outside 0 to %g: %g is used\n",
                          double(given), double(kMostDisplacementMultiplier), double(used));
}

// The bridge marches only inside the gizmo (or outside it, inverted), in
// frames whose gizmo tree built; its transforms take the world into the
// gizmo's own space at the frame start and end.
void KindralSimPlugin::TakeGizmo(double start, double end, const GlimraRenderer& renderer)
{
    PluginBase* geometry = parameters.Plugin("gizmo", start);
    if (!parameters.Int("usegizmo", start) || !geometry)
        return;
    if (!gizmoTree.Build(geometry, renderer.SequenceProgress(), start, end, &marchingThread, renderer.ThreadCount()))
        return;
    const GlimraUtils::SceneParameter* given = parameters.Given("gizmo_transform");
    const double times[2] = {start, end};
    for (int k = 0; k < 2; ++k) {
        Transform worldToGizmo =
            TransformOf(given ? given->getTransform(0, times[k]) : GlimraUtils::TraceTransform::Identity());
        if (!worldToGizmo.MakeInverse())
            return;
        bridge.gizmoTm[k] = worldToGizmo;
    }
    bridge.gizmo = &gizmoTree;
}

// World units per cell: the length of the grid's first axis in the world,
// whichever way the node turns it.
float KindralSimPlugin::CellsPerUnit() const
{
    IntPoint size;
    frame->GetGridSize(size);
    const Transform& cellsToWorld = nodeFrames.transforms[NodeFrames::kCellsToWorldStart];
    const float cellLength = cellsToWorld.matrix.axis[0].Length();
    return cellLength > 0.0f ? 1.0f / cellLength : 1.0f;
}

// The shader's velocity slots: the frame's velocities, or the cache's
// derived velocities from their own arrays, never the uvw channels.
void KindralSimPlugin::FeedVelocities(bool motionBlur)
{
    if (!motionBlur)
        return;
    const bool stored = frame->HasChannel(GridChannel::kVelocityX);
    const bool derived = cachePlugin && cachePlugin->DerivedVelocity(0);
    bridge.velocityFromSource = !velocitiesFromUvw || stored || derived;
    for (int axis = 0; axis < 3; ++axis) {
        const float* v = stored ? frame->GetChannel(GridChannel::kVelocityX + axis)
                                : derived ? cachePlugin->DerivedVelocity(axis) : nullptr;
        bridge.channels.slot[kVelocitySlot + axis] = v;
    }
}

void KindralSimPlugin::FrameEnd(GlimraRenderer* renderer)
{
    // A stop that skipped frameBegin left the search to end with the frame.
    bridge.DropClearCells();
    if (renderer) {
        double bytes = 0.0;
        for (int set = 0; set < CGlimraBridge::Bridge::kLaneSets; ++set) {
            const CGlimraBridge::HitCacheSet& caches = bridge.CacheSet(set);
            for (int32_t thread = 0; thread < caches.Count(); ++thread)
                if (const CGlimraBridge::HitCache* cache = caches.CacheOf(thread))
                    bytes += double(cache->Count()) * kHitRecordBytes;
        }
        ProgressCallback* progress = renderer->SequenceProgress();
        if (bytes != 0.0 && progress)
            progress->Message(0, kLevelMemory, "Kindralis Simulator cache usage %.2fMB", bytes / (1024.0 * 1024.0));
    }
    bridge.ReleaseContexts();
    bridge.gizmo = nullptr;
    gizmoTree.Release();
    bridge.frame = nullptr;
    frame = nullptr;
}

void KindralSimPlugin::renderBegin(GlimraRenderer* renderer)
{
    KindralPlugin::renderBegin(renderer);
    renderRenderer = renderer;
    if (!renderer)
        return;
    bridge.renderCore = &renderer->Core();
    bridge.OnRenderEvent(CGlimraBridge::kRenderBegin, &renderer->Core());
    lights.SetSamplingTag(renderer->Core().newSamplingTag());
    MakeLightSamplers(renderer->Core().getRenderThreadCount());
    TakeLightChannels(renderer->Core().getChannels());
}

// The render's channels that the fire lights write: each listed plug-in
// that is a render channel names one; the others are skipped.
void KindralSimPlugin::TakeLightChannels(const GlimraUtils::RenderChannels& channels)
{
    lights.ClearChannels();
    const struct {
        const char* name;
        iBuffer<int32_t>* list;
    } wanted[] = {{"channels", nullptr},
                  {"channels_raw", &lights.rawChannels},
                  {"channels_diffuse", &lights.diffuseChannels},
                  {"channels_specular", &lights.specularChannels}};
    for (const auto& w : wanted)
        for (int32_t k = 0; k < parameters.Count(w.name); ++k) {
            PluginBase* plugin = parameters.Plugin(w.name, 0.0, k);
            PluginInterface* part = plugin ? plugin->getInterface(GlimraUtils::InterfaceIds::kRenderChannel) : nullptr;
            auto* channel = dynamic_cast<GlimraUtils::RenderChannelInterface*>(part);
            const int32_t id = channel ? ChannelIdNamed(channels, channel->getChannelName()) : -1;
            if (id < 0)
                continue;
            if (w.list)
                w.list->Append(id);
            else
                lights.AddChannel(id);
        }
}

void KindralSimPlugin::renderEnd(GlimraRenderer* renderer)
{
    KindralPlugin::renderEnd(renderer);
    bridge.OnRenderEvent(CGlimraBridge::kRenderEnd, renderer ? &renderer->Core() : nullptr);
    FreeLightSamplers();
    lights.ClearChannels();
    renderRenderer = nullptr;
}

// One shadow sampler and one light-sampler pool per render thread.
void KindralSimPlugin::MakeLightSamplers(int32_t threads)
{
    FreeLightSamplers();
    if (threads < 1)
        return;
    shadowSamplers.reset(new KindralEmLights::PointShadowSampler[size_t(threads)]);
    lights.SetShadowSamplers(shadowSamplers.get(), threads);
    if (lights.CreateSamplerPools(threads))
        lightThreads = threads;
}

void KindralSimPlugin::FreeLightSamplers()
{
    lights.FreeSamplerPools();
    lights.SetShadowSamplers(nullptr, 0);
    shadowSamplers.reset();
    lightThreads = 0;
}

void KindralSimPlugin::frameBegin(GlimraRenderer* renderer)
{
    const ClearCellsTaken clearCells{bridge};
    KindralPlugin::frameBegin(renderer);
    lights.lights.SetCount(0);
    lights.BuildLightCdf();
    fireLightsOn = false;
    if (!renderer || !GetRenderer(0))
        return;
    GlimraUtils::GlimraCore& core = renderer->Core();
    bridge.renderCore = &core;
    // A render whose threads grew since its beginning gets state for them all.
    if (lightThreads < core.getRenderThreadCount())
        MakeLightSamplers(core.getRenderThreadCount());
    TakeLightSettings();
    fireLightsOn = FireLightsWanted();
    if (fireLightsOn)
        BuildFireLights(renderer->SequenceProgress());
    bridge.CopyCameraData(*renderer);
    bridge.OnRenderEvent(CGlimraBridge::kFrameBegin, &core);
}

// Samplers the renderer kept past their points are taken back: the pools
// keep their blocks for the next frame instead of growing frame by frame.
void KindralSimPlugin::frameEnd(GlimraRenderer* renderer)
{
    KindralPlugin::frameEnd(renderer);
    lights.ResetSamplerPools();
}

void KindralSimPlugin::TakeLightSettings()
{
    KindralEmLights::Settings& s = lights.settings;
    s.mode = lightSampling == 0 ? KindralEmLights::SamplingMode::kDirect : KindralEmLights::SamplingMode::kAdaptive;
    s.cutoff = lightCutoff;
    s.subdivisions = lightSubdivs;
    s.emissionSubdivisions = emissionSubdivs;
    s.emissionMultiplier = emissionMult;
}

bool KindralSimPlugin::FireLightsWanted() const
{
    return parameters.Int("al_enable", 0.0) != 0 && parameters.Int("lights", 0.0) != 0 &&
           parameters.Int("earg", 0.0) != 0 && (parameters.Int("persistlights", 0.0) != 0 || render != 0);
}

// The self-illumination map first (with "selfshadow" 2), then the lights
// placed in the fire; a stop in either leaves the frame without lights.
void KindralSimPlugin::BuildFireLights(ProgressCallback* progress)
{
    const double t = renderRenderer ? renderRenderer->FrameTime() : 0.0;
    if (selfShadow == 2 && bridge.CalcSelfIllumination(bridge.gridReductionFactor) != 0)
        return;
    const float radiusMult = parameters.Float("radmult", t);
    if (!(radiusMult > 0.0f)) {
        if (progress)
            progress->Message(0, kLevelFailure, "[KindralSimPlugin] radmult %g makes no additional lights\n",
                              double(radiusMult));
        return;
    }
    const int32_t wanted = parameters.Int("lights", t);
    if (bridge.CalcAdditionalLights(wanted, &lights.lights, 0, parameters.Int("al_placing", 0.0)) != 0) {
        lights.lights.SetCount(0);
        return;
    }
    const float colourScale = parameters.Float("lightsmult", t) / (radiusMult * radiusMult);
    for (int32_t i = 0; i < lights.lights.Count(); ++i) {
        VolumeShader::ALight& light = lights.lights[i];
        light.color *= colourScale;
        light.size *= radiusMult;
    }
    lights.BuildLightCdf();
}

// Render threads ask for every point they light. With the self-illumination
// map on, the map carries the fire's light through its own smoke: the lights
// light only the rest of the scene, or that smoke would take the light twice.
bool KindralSimPlugin::LightsEnabledFor(GlimraUtils::GlimraContext& context)
{
    const bool mapOn = bridge.selfShadowAdditional != 0 && bridge.selfIllumMap.Count() != 0;
    return fireLightsOn && !(mapOn && CGlimraBridge::IsCurrentObject(context, &bridge, &bridge));
}

void KindralSimPlugin::PrepareDisplacement(int32_t flags)
{
    if ((flags & 1) || displacementDone.load(std::memory_order_acquire) || !GetRenderer(0) ||
        parameters.Int("displacement", 0.0) == 0 || bridge.displacementMultiplier == 0.0f)
        return;
    GlimraUtils::CriticalSection& lock = LibraryLock();
    lock.Enter();
    if (!displacementDone.load(std::memory_order_acquire)) {
        ProgressCallback* progress = renderRenderer ? renderRenderer->SequenceProgress() : nullptr;
        if (progress) {
            progress->SetText("Kindralis Simulator - preprocessing displacement...");
            progress->Begin();
            progress->Update();
        }
        ComputeDisplacement();
        displacementDone.store(true, std::memory_order_release);
        if (progress) {
            progress->End();
            progress->Update();
        }
    }
    lock.Leave();
}

// Maps 4 and 5 are baked into the grid unless the surface comes from the
// "stex" texture; map 6 stays for render time.
void KindralSimPlugin::ComputeDisplacement()
{
    constexpr int kFirstBaked = 4, kRenderTime = 6;
    bridge.displacement2D = parameters.Int("displ2d", 0.0);
    if (!bridge.Has(VolumeShader::surfaceFromMap))
        for (int map = kFirstBaked; map < kRenderTime; ++map)
            if (bridge.HasMap(map))
                bridge.CalcDisplacement(map, 0, 1);
    if (!bridge.HasMap(kRenderTime)) {
        bridge.FreeDisplacement();
        return;
    }
    if (bridge.CalcDisplacement(kRenderTime, 1, 1) != 0)
        bridge.flags |= VolumeShader::displacementOn;
}

KindralFrameData* KindralSimPlugin::LoadFrameAtTicks(int32_t ticks)
{
    return enabled && cacheInterface ? cacheInterface->loadFrameAtTicks(ticks) : nullptr;
}

KindralFrameData* KindralSimPlugin::LoadFrameAtTime(double time)
{
    return enabled && cacheInterface ? cacheInterface->loadFrameAtTime(time) : nullptr;
}

int32_t KindralSimPlugin::GetFrameTicks(double time, uint32_t flags, LoopBlend* out)
{
    return enabled && cacheInterface ? cacheInterface->getFrameTicks(time, flags, out) : 0;
}

CGlimraBridge::Bridge* KindralSimPlugin::GetRenderer(int32_t index)
{
    if (index != 0 || !enabled || !bridge.Has(VolumeShader::volumeReady))
        return nullptr;
    return &bridge;
}

void KindralSimPlugin::SetNodeTransforms(const Transform& start, const Transform& end)
{
    nodeFrames = BuildNodeFrames(start, end, nodeFrames.transforms[NodeFrames::kSimulatorToCells]);
    if (!GetRenderer(0))
        return;
    bridge.SetGridTransforms(nodeFrames.transforms[NodeFrames::kWorldToCellsStart],
                             &nodeFrames.transforms[NodeFrames::kWorldToCellsEnd]);
    bridge.UpdateBounds();
}

int32_t KindralSimPlugin::IsVisible(GlimraUtils::GlimraContext& context)
{
    VisibilitySettings settings;
    settings.camera = cameraVisibility != 0;
    settings.reflections = reflectionsVisibility != 0;
    settings.refractions = refractionsVisibility != 0;
    settings.gi = giVisibility != 0;
    settings.shadows = shadowsVisibility != 0;
    settings.selfShadow = selfShadow;
    return IsVisibleTo(settings, VisibilityFlagsOf(context), context.rayLevel, context.light == &lights) ? 1 : 0;
}

int32_t KindralSimPlugin::GetChannelArg(int32_t kind)
{
    static const char* const names[4] = {"earg", "darg", "targ", "sarg"};
    if (kind < 0 || kind > 3)
        return -1;
    const int32_t arg = parameters.Int(names[kind], 0.0);
    return kind == 2 && arg == 0 ? 2 : arg;
}

int KindralSimPlugin::GetParamInt(const wchar_t* name, double time, int index)
{
    return parameters.Int(WideToUtf8(name).c_str(), time, index);
}

float KindralSimPlugin::GetParamFloat(const wchar_t* name, double time, int index)
{
    return parameters.Float(WideToUtf8(name).c_str(), time, index);
}

void KindralSimPlugin::GetParamPoint3(Vector& out, const wchar_t* name, double time, int index)
{
    // A colour the scene leaves out takes its table's default, as numbers do.
    const GlimraUtils::Color c = parameters.Colour(WideToUtf8(name).c_str(), time, index);
    out = Vector(c.r, c.g, c.b);
}

int KindralSimPlugin::GetParamCount(const wchar_t* name) { return parameters.Count(WideToUtf8(name).c_str()); }

}  // namespace Kindral

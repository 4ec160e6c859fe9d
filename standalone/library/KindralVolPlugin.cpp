/*
 * Renders simulations as a volume: for a stretch of a ray it gathers the visible ones and marches
 * them together into one colour and transparency. The start of a render adds the volume to the
 * renderer's list and registers extra output channels, and the end takes it out again. Each frame
 * start rebuilds a set of parallel arrays with one entry per bridge. shadeSegment only reads those
 * arrays, and keeps what belongs to one ray in locals or under the calling thread's index.
 */
#include "standalone/library/KindralVolPlugin.h"

#include <algorithm>

#include "foundation/Log.h"
#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/RenderChannelType.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "render/bridge/Illuminator.h"
#include "shading/Shade.h"
#include "standalone/library/KindralRenderer.h"
#include "standalone/library/KindralSimInterface.h"

using GlimraUtils::Color;
using GlimraUtils::GlimraContext;
using GlimraUtils::GlimraRenderer;
using GlimraUtils::Vector;

namespace Kindral {

namespace {

// A segment without an end of its own ends this far out: far beyond any
// grid, near enough for single-precision points.
constexpr double kFarthestSegmentEnd = 1e6;
// Simulations one ray may see at once.
constexpr int kMaxShadersPerRay = 64;
// "volzdepth" values: into the renderer's z-depth channel, into our own.
constexpr int32_t kZDepthIntoRenderer = 1;
constexpr int32_t kZDepthIntoOwn = 2;

// No colour and full transparency, so a segment that meets no simulation leaves what lies behind
// it unchanged.
void SetNothing(GlimraContext& context)
{
    context.shadeResult.color = Color(0, 0, 0);
    context.shadeResult.transparency = Color(1, 1, 1);
}

Vector PointAt(const GlimraContext& context, double t)
{
    return GlimraUtils::PointAlong(context.rayOrigin, context.rayDir, t).ToFloat();
}

// Gives null without a renderer or when the core has no such part; callers test for it and then
// skip the registration.
GlimraUtils::RenderVolumeList* VolumeListOf(GlimraRenderer* renderer)
{
    PluginInterface* part = renderer ? renderer->Core().getInterface(GlimraUtils::InterfaceIds::kVolumeList) : nullptr;
    return static_cast<GlimraUtils::RenderVolumeList*>(part);
}

GlimraUtils::RenderChannelList* ChannelListOf(GlimraRenderer* renderer)
{
    PluginInterface* part = renderer ? renderer->Core().getInterface(GlimraUtils::InterfaceIds::kRenderChannelList) : nullptr;
    return static_cast<GlimraUtils::RenderChannelList*>(part);
}

// A parameter the plug-in was given, at time t; 0 when it was not given.
int32_t GivenInt(PluginBase* plugin, const char* name, double t)
{
    auto* part = plugin ? dynamic_cast<GlimraUtils::GlimraPluginInterface*>(
                              plugin->getInterface(GlimraUtils::InterfaceIds::kGlimraPlugin))
                        : nullptr;
    auto* value = part ? dynamic_cast<GlimraUtils::SceneParameter*>(part->getParameter(name)) : nullptr;
    return value ? value->getInt(0, t) : 0;
}

// Searches from the back, so the last of several channels of the same type wins; -1 means there is
// none.
int32_t LastChannelOfType(GlimraUtils::RenderChannelList& list, int32_t type)
{
    for (int32_t i = list.channelCount() - 1; i >= 0; --i)
        if (list.channelType(i) == type)
            return i;
    return -1;
}

}  // namespace

KindralVolPlugin::ChannelWants KindralVolPlugin::WantsOf(PluginBase* plugin, double t)
{
    ChannelWants w;
    w.normals = GivenInt(plugin, "volnorm", t);
    w.zDepth = GivenInt(plugin, "volzdepth", t);
    w.age = GivenInt(plugin, "part_age", t);
    return w;
}

GlimraUtils::SegmentVolume* KindralVolPlugin::VolumePart()
{
    auto* volumetric = static_cast<GlimraUtils::VolumetricInterface*>(getInterface(GlimraUtils::InterfaceIds::kVolumetric));
    return volumetric->getVolume();
}

void KindralVolPlugin::renderBegin(GlimraRenderer* renderer)
{
    KindralPlugin::renderBegin(renderer);
    // The contains test keeps the volume from being listed twice if it is already there when a
    // render begins.
    if (GlimraUtils::RenderVolumeList* list = VolumeListOf(renderer))
        if (!list->contains(VolumePart()))
            list->add(VolumePart());
    RegisterChannels(renderer);
}

// Each render's channel list is new, so the indices are taken anew.
void KindralVolPlugin::RegisterChannels(GlimraRenderer* renderer)
{
    // The old indices are dropped before the early return below, so a renderer without a channel
    // list does not leave indices of an earlier render in use.
    normalsChannel.Forget();
    zDepthChannel.Forget();
    ageChannel.Forget();
    rendererZDepth = -1;
    GlimraUtils::RenderChannelList* list = ChannelListOf(renderer);
    if (!list)
        return;
    rendererZDepth = LastChannelOfType(*list, GlimraUtils::kChannelZDepth);
    // The wishes of all simulations are joined first, so each channel is registered at most once
    // however many ask for it. Only a depth value of 2 needs a channel of our own; a value of 1
    // uses the renderer's, found above.
    bool normals = false, zDepth = false, age = false;
    const int32_t count = parameters.Count("kindral_sim");
    for (int32_t i = 0; i < count; ++i) {
        const ChannelWants w = WantsOf(parameters.Plugin("kindral_sim", 0.0, i), 0.0);
        normals = normals || w.normals == 1;
        zDepth = zDepth || w.zDepth == kZDepthIntoOwn;
        age = age || w.age == 1;
    }
    if (normals)
        normalsChannel.Register(list);
    if (zDepth)
        zDepthChannel.Register(list);
    if (age)
        ageChannel.Register(list);
}

void KindralVolPlugin::renderEnd(GlimraRenderer* renderer)
{
    if (GlimraUtils::RenderVolumeList* list = VolumeListOf(renderer))
        list->remove(VolumePart());
}

void KindralVolPlugin::frameBegin(GlimraRenderer* renderer)
{
    KindralPlugin::frameBegin(renderer);
    // The arrays are emptied before the renderer is tested, so without one they stay empty and
    // shadeSegment treats each segment as clear.
    shaders.clear();
    bridges.clear();
    renderers.clear();
    interfaces.clear();
    wants.clear();
    if (!renderer)
        return;
    frameTime = renderer->FrameTime();
    // Zero stands for no motion blur; ShaderTime tests for it before dividing.
    shutter = renderer->Settings().motionBlur ? renderer->Settings().motionBlurDuration : 0.0;
    CollectShaders(frameTime);
    // An index of -1 means the depth channel was not registered in this render, so there is no
    // range to set.
    if (zDepthChannel.Index() != -1)
        zDepthChannel.SetRange(renderer->Settings().depthBlack, renderer->Settings().depthWhite, true);
}

// Fills the parallel arrays that shadeSegment reads by a common index, so each push must happen
// for every bridge. Plug-ins without the simulator interface are logged and skipped, and those
// that are not renderable are skipped silently.
void KindralVolPlugin::CollectShaders(double t)
{
    const int32_t count = parameters.Count("kindral_sim");
    for (int32_t i = 0; i < count; ++i) {
        PluginBase* plugin = parameters.Plugin("kindral_sim", t, i);
        KindralSimInterface* sim = SimInterfaceOf(plugin);
        if (!sim) {
            LogPrintf("[KindralVolPlugin] The Kindral simulator plugin do not support KindralSimInterface.\n");
            continue;
        }
        if (!sim->isRenderable())
            continue;
        sim->prepareDisplacement(0);
        const ChannelWants w = WantsOf(plugin, t);
        // One simulator can supply several bridges; the first null ends the loop. They share the
        // simulator's interface and wishes, which are therefore stored again for each.
        for (int32_t index = 0; CGlimraBridge::Bridge* bridge = sim->getRenderer(index); ++index) {
            shaders.push_back(bridge);
            bridges.push_back(bridge);
            // Null when the bridge is of another type; the entry is still stored to keep the
            // arrays in step.
            renderers.push_back(dynamic_cast<KindralRenderer*>(bridge));
            interfaces.push_back(sim);
            wants.push_back(w);
        }
    }
}

// Places the ray's time within the shutter, with the frame time in the middle at 0.5. For frame
// time 10 and a shutter of 0.5, a ray at 10.125 gives 0.75 and one at 9.75 gives 0; times outside
// are held at the ends.
float KindralVolPlugin::ShaderTime(double rayTime) const
{
    if (shutter <= 0.0)
        return 0.0f;
    return float(std::clamp((rayTime - frameTime) / shutter + 0.5, 0.0, 1.0));
}

void KindralVolPlugin::shadeSegment(GlimraContext& context, double start, double end)
{
    if (shaders.empty()) {
        SetNothing(context);
        return;
    }
    VolumeShader* visible[kMaxShadersPerRay];
    CGlimraBridge::Bridge* visibleBridges[kMaxShadersPerRay];
    int n = 0;
    const int32_t thread = CGlimraBridge::ThreadIndexOf(context);
    bool lighting = true;
    ChannelWants wanted;
    // The bound on n protects the fixed arrays above: once 64 bridges are visible, the rest are
    // left out for this ray.
    for (size_t i = 0; i < interfaces.size() && n < kMaxShadersPerRay; ++i) {
        if (!interfaces[i]->isVisible(context))
            continue;
        VolumeShader* shader = shaders[i];
        visibleBridges[n] = bridges[i];
        visible[n++] = shader;
        // The largest wish among the visible bridges counts. If one asks for the renderer's depth
        // channel (1) and another for our own (2), the depth goes into our own.
        wanted.normals = std::max(wanted.normals, shader->volumeNormals);
        wanted.zDepth = std::max(wanted.zDepth, shader->volumeZDepth);
        wanted.age = std::max(wanted.age, wants[i].age);
        // The ray's time is stored under the thread index, so it has to be set before the march
        // below and does not disturb other threads.
        if (KindralRenderer* renderer = renderers[i])
            renderer->SetRayTime(thread, context.rayTime);
        // One visible shader with its light cache on is enough to turn the lighting flag off for
        // the whole segment.
        if (shader->Has(VolumeShader::lightCacheOn))
            lighting = false;
    }
    if (n == 0) {
        SetNothing(context);
        return;
    }
    // A shadow ray traced inside a march marches here too: the outer march
    // goes on with its own thread afterwards.
    const int32_t outerThread = KindralRenderer::CallingThread();
    KindralRenderer::SetCallingThread(thread);
    const bool shadowRay = (context.rayTypeBits & GlimraUtils::RayType::kShadow) != 0;
    CGlimraBridge::Illuminator illum;
    illum.context = &context;
    for (int k = 0; k < n; ++k)
        illum.BindBridge(visibleBridges[k]);
    SetChannelIndices(illum, wanted);
    illum.SetupFlags();
    illum.BeginChannels(lighting);
    Color colour(0, 0, 0), alpha(0, 0, 0);
    // Both ends become single-precision points, so an open segment is cut at the farthest distance
    // first.
    const Vector from = PointAt(context, start), to = PointAt(context, std::min(end, kFarthestSegmentEnd));
    // A shadow ray needs only the transparency, so it passes no colour to fill and its result
    // colour is black.
    Shade(from, to, shadowRay ? nullptr : &colour, alpha, &illum, ShaderTime(context.rayTime), visible, n);
    context.shadeResult.color = shadowRay ? Color(0, 0, 0) : colour;
    // Transparency is what alpha leaves over, held at 0 in case alpha goes above 1: 0.3 gives 0.7
    // and 1.02 gives 0.
    context.shadeResult.transparency =
        Color(std::max(0.0f, 1.0f - alpha.r), std::max(0.0f, 1.0f - alpha.g), std::max(0.0f, 1.0f - alpha.b));
    // The channels are flushed while this segment's thread is still the calling one; the outer
    // thread is put back last.
    illum.FlushChannels();
    KindralRenderer::SetCallingThread(outerThread);
}

// Sets an index only for channels that are wanted and leaves the illuminator's other fields as
// they were. An index can still be -1 here when the channel was not registered or the renderer has
// no depth channel.
void KindralVolPlugin::SetChannelIndices(CGlimraBridge::Illuminator& illum, const ChannelWants& wanted) const
{
    if (wanted.normals)
        illum.customA = normalsChannel.Index();
    if (wanted.zDepth == kZDepthIntoRenderer)
        illum.customB = rendererZDepth;
    else if (wanted.zDepth > kZDepthIntoRenderer)
        illum.customB = zDepthChannel.Index();
    if (wanted.age)
        illum.customC = ageChannel.Index();
}

}  // namespace Kindral

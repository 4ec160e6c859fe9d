/*
 * Follows rays through the scene and gathers the colour or shadow they bring back. BeginRender
 * sets up the per-thread data and the plug-in lights and has to come before tracing. Each trace
 * alternates between intersecting, marching the volumes up to the hit and shading the hit, then
 * continues behind it while enough light passes. Volumes and surfaces report through the same
 * context.shadeResult, so the order of these steps matters. The nested classes give plug-ins
 * access to lane contexts, channels and plug-in creation through getInterface.
 */
#include "platform/glimra/sdk/GlimraCore.h"

#include <algorithm>

#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/RendererMessage.h"
#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/ObjectShadeInstance.h"
#include "platform/glimra/sdk/RenderChannels.h"
#include "platform/glimra/sdk/Scene.h"
#include "platform/glimra/sdk/Shadeable.h"

namespace GlimraUtils {

GlimraCore::GlimraCore(const Scene& scene, const RenderSettings& settings, RenderChannels& channels)
    : scene(scene), settings(settings), channels(channels)
{
}

void GlimraCore::BeginRender(int32_t threadCount)
{
    const int32_t n = std::clamp(threadCount, 1, RenderSettings::kMaxThreads);
    // Replaces the data of an earlier render, so pointers from getThreadData and contexts taken
    // from the old pools end here. The vector is not resized afterwards, which keeps the back
    // pointers set below valid.
    threads = std::vector<ThreadData>(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        threads[size_t(i)].threadIndex = i;
        for (GlimraContext& lane : threads[size_t(i)].laneContexts)
            lane.init(&threads[size_t(i)], this);
    }
    CollectLights();
}

// Hands out members of the core, so the caller must not delete them, and they last no longer than
// the core.
PluginInterface* GlimraCore::getInterface(InterfaceId id)
{
    if (id == InterfaceIds::kBunchLaneContexts)
        return &laneContexts;
    if (id == InterfaceIds::kRenderChannelList)
        return &channelList;
    if (id == InterfaceIds::kMotionBlurParams)
        return &motionBlur;
    if (id == InterfaceIds::kVolumeList)
        return &volumes;
    if (id == InterfaceIds::kPluginHost)
        return &pluginHost;
    return nullptr;
}

// Asks the first descriptor of this type and stops there, even if it creates nothing. The
// descriptor is remembered with the plug-in because the same one has to delete it.
PluginBase* GlimraCore::Host::newPlugin(uint64_t typeId)
{
    for (PluginDesc* descriptor : core.scene.descriptors) {
        if (!descriptor || descriptor->pluginTypeId() != typeId)
            continue;
        PluginBase* plugin = descriptor->createPlugin();
        if (plugin)
            made.emplace_back(plugin, descriptor);
        return plugin;
    }
    return nullptr;
}

int32_t GlimraCore::Host::deletePlugin(PluginBase* plugin)
{
    for (auto it = made.begin(); it != made.end(); ++it)
        if (it->first == plugin) {
            // Descriptor fetched and entry erased before the deletion: the erase ends the
            // iterator, and a plug-in that calls back into the host while it goes finds the list
            // consistent.
            PluginDesc* descriptor = it->second;
            made.erase(it);
            descriptor->deletePlugin(plugin);
            return 1;
        }
    // Not made by this host, so it is left alone.
    return 0;
}

// What its users left behind goes with the render.
GlimraCore::Host::~Host()
{
    // Newest first, so a plug-in made with the help of an earlier one goes before it.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        it->second->deletePlugin(it->first);
}

ThreadData* GlimraCore::getThreadData(int32_t threadIndex)
{
    if (threadIndex < 0 || threadIndex >= int32_t(threads.size())) {
        RendererMessage("[Glimra] Render thread %d asked for, the render has %d\n", threadIndex, int(threads.size()));
        return nullptr;
    }
    return &threads[size_t(threadIndex)];
}

// Places the draw inside the stratum of the current camera sample: index 5 of 16 with a draw of
// 0.5 gives 5.5 / 16 = 0.34375. The max keeps a context without a sample count from dividing by
// zero.
float GlimraCore::getSample(GlimraContext& context, int32_t pair)
{
    const int32_t p = pair == 1 ? 1 : 0;
    const int32_t count = std::max(context.sampleCount[p], 1);
    return (float(context.sampleIndex[p] % count) + BRDFSampler::getDMCParam(context, 100 + p)) / float(count);
}

const PinholeCamera& GlimraCore::getCamera() const { return scene.camera; }

Color GlimraCore::getIrradiance(const GlimraContext&) const { return scene.ambient; }

const std::vector<LightInterface*>& GlimraCore::getLights() const { return scene.lights; }

// Runs once per render, from BeginRender. Plug-ins without a light part are passed over.
void GlimraCore::CollectLights()
{
    pluginLights.clear();
    for (PluginBase* plugin : scene.plugins) {
        PluginInterface* part = plugin ? plugin->getInterface(InterfaceIds::kLight) : nullptr;
        if (auto* light = dynamic_cast<LightInterface*>(part))
            pluginLights.push_back(light);
    }
}

// Rebuilds the ray from the context with a new start and no hit yet. Since origin, direction and
// end are read back each time, a shader that calls setRay on the context being traced would
// redirect the rest of its path.
RSRay GlimraCore::RayOf(GlimraContext& context, double start) const
{
    RSRay ray;
    ray.origin = context.rayOrigin;
    ray.dir = context.rayDir;
    ray.tMin = start;
    ray.tMax = context.rayEnd;
    ray.hitDistance = 1e18;
    ray.context = &context;
    return ray;
}

Color GlimraCore::trace(GlimraContext& context)
{
    return TraceOn(context, RayOf(context, context.rayStart), false);
}

Color GlimraCore::traceFromHit(GlimraContext& context, const RSRay& firstHit)
{
    return TraceOn(context, firstHit, true);
}

// Shades hit after hit along the ray while light still passes: each hit
// adds its colour, seen through the transparency of the hits before it.
// A ray that comes intersected is a camera ray: its first hit gives the
// pixel's velocity.
Color GlimraCore::TraceOn(GlimraContext& context, RSRay ray, bool intersected)
{
    // Kept apart because intersected is cleared once the ready-made hit is used.
    const bool cameraRay = intersected;
    Color result(0, 0, 0), through(1, 1, 1);
    // Allows transparencyLevels + 1 hits. If the loop runs out while light still passes, no
    // background is added and the remainder is reported as volumeAttenuation. For example, a hit
    // of colour 0.2 and transparency 0.5 before a background of 1.0 gives 0.2 + 0.5 * 1.0 = 0.7.
    for (int32_t level = 0; level <= settings.transparencyLevels; ++level) {
        if (!intersected && !caster.Intersect(ray)) {
            MarchVolumes(context, ray.tMin, ray.tMax, result, through);
            result += through * scene.background;
            break;
        }
        intersected = false;
        // Before ShadeHit, both because the medium lies in front of the surface and because
        // marching overwrites shadeResult.
        MarchVolumes(context, ray.tMin, ray.hitDistance, result, through);
        ShadeHit(context, ray);
        if (cameraRay && level == 0)
            WriteHitVelocity(context);
        result += through * context.shadeResult.color;
        through = through * context.shadeResult.transparency;
        if (through.Sum() < settings.transparencyCutoff) {
            through = Color(0, 0, 0);
            break;
        }
        // Same origin and direction, with the start moved to the hit just shaded.
        ray = RayOf(context, ray.hitDistance);
    }
    context.tracedColor = result;
    context.volumeAttenuation = through;
    return result;
}

// Needs ray.hitPrimitive to be set. The hit goes into the context first since shaders and
// evalLight read it there; clearing shadeResult removes what the volumes left.
void GlimraCore::ShadeHit(GlimraContext& context, const RSRay& ray)
{
    IntersectionData record;
    ray.hitPrimitive->fillHitRecord(ray, record);
    context.setRayResult(2, &record, nullptr);
    context.ClearShadeResult();
    // The type id check is what permits the static_cast below. Any other primitive without a
    // shader keeps the cleared result.
    if (record.shadeable) {
        record.shadeable->shade(context);
    } else if (ray.hitPrimitive->getPrimitiveTypeId() == BuiltinSurface::kTypeId) {
        const Color albedo = static_cast<BuiltinSurface*>(ray.hitPrimitive)->ColorAt(context);
        LambertBRDF brdf(albedo);
        context.shadeResult.color = context.evalLight(brdf) + albedo * getIrradiance(context);
    }
}

// After the hit is shaded: a volume's velocity may come from its march.
void GlimraCore::WriteHitVelocity(GlimraContext& context)
{
    RenderChannelWriter* writer = context.channelWriter;
    PluginBase* object = context.hit.shadeInstance;
    if (!writer || !object || !writer->hasChannel(kChannelVelocity))
        return;
    auto* part = dynamic_cast<ObjectShadeInstance*>(object->getInterface(InterfaceIds::kObjectShadeInstance));
    if (!part)
        return;
    const Vector v = part->GetHitVelocity(context);
    writer->writeColor(kChannelVelocity, Color(v.x, v.y, v.z));
}

// The media between start and end, in the order they were added: each adds
// its colour seen through the ones before and lets its transparency pass.
void GlimraCore::MarchVolumes(GlimraContext& context, double start, double end, Color& result, Color& through)
{
    for (SegmentVolume* volume : volumes.entries()) {
        context.shadeResult = ShadeResult();
        // Starts fully clear, so a volume that writes nothing leaves the light unchanged.
        context.shadeResult.transparency = Color(1, 1, 1);
        volume->shadeSegment(context, start, end);
        result += through * context.shadeResult.color;
        through = through * context.shadeResult.transparency;
    }
}

// Leaves the blocked share in tracedColor: 0 where light passes freely, 1 where it is stopped, and
// 0.75 behind a surface of transparency 0.25. Surfaces are shaded only for their transparency;
// their colour is dropped.
void GlimraCore::traceShadow(GlimraContext& context)
{
    // Set before any shading, so shaders and volumes can tell that this is a shadow query.
    context.rayTypeBits |= RayType::kShadow;
    Color through(1, 1, 1);
    RSRay ray = RayOf(context, context.rayStart);
    Color unused(0, 0, 0);
    for (int32_t level = 0; level <= settings.transparencyLevels; ++level) {
        if (!caster.Intersect(ray)) {
            MarchVolumes(context, ray.tMin, ray.tMax, unused, through);
            break;
        }
        MarchVolumes(context, ray.tMin, ray.hitDistance, unused, through);
        IntersectionData record;
        ray.hitPrimitive->fillHitRecord(ray, record);
        if (!record.shadeable) {
            through = Color(0, 0, 0);  // the renderer's own surfaces are opaque
            break;
        }
        context.setRayResult(2, &record, nullptr);
        context.ClearShadeResult();
        record.shadeable->shade(context);
        through = through * context.shadeResult.transparency;
        if (through.Sum() < settings.transparencyCutoff) {
            through = Color(0, 0, 0);
            break;
        }
        ray = RayOf(context, ray.hitDistance);
    }
    context.tracedColor = Color(1, 1, 1) - through;
}

int32_t GlimraCore::LaneContexts::fillLaneContexts(GlimraContext** out, int32_t first, int32_t count,
                                                  int32_t threadIndex)
{
    ThreadData* data = core.getThreadData(threadIndex);
    if (!data || !out || first < 0)
        return 0;
    // Limits the request to the lanes left after first: with 16 active, first 12 and count 8 yield
    // 4. The renderer sets activeLanes only while a bunch is being intersected, so at other times
    // this returns 0.
    const int32_t n = std::clamp(data->activeLanes - first, 0, count);
    for (int32_t i = 0; i < n; ++i)
        out[i] = &data->laneContexts[first + i];
    return n;
}

int32_t GlimraCore::ChannelList::channelCount() { return core.channels.Count(); }

// Gives -1 for an index out of range, whereas channelType gives 0.
int32_t GlimraCore::ChannelList::channelId(int32_t i)
{
    return i >= 0 && i < core.channels.Count() ? core.channels.IdAt(i) : -1;
}

int32_t GlimraCore::ChannelList::channelType(int32_t i)
{
    return i >= 0 && i < core.channels.Count() ? core.channels.TypeAt(i) : 0;
}

int32_t GlimraCore::ChannelList::registerChannel(const char* name, int32_t type, const ChannelCallback* callback)
{
    return core.channels.Register(name, type, callback);
}

}  // namespace GlimraUtils

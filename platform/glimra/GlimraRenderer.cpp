/*
 * Drives a render from the first frame to the last: it sends the begin and end events to plug-ins,
 * builds the per-frame geometry, fills the image tile by tile and hands each finished frame to the
 * sink. Worker threads take tiles from a shared counter, and every tile is traced as bunches of
 * camera rays, one sample per pixel at a time, which the core then shades. The current frame,
 * image and channels are members that all threads use; tiles do not overlap, so each pixel of the
 * image is written by one thread. A stop request ends the work early, but clean-up and end events
 * still run.
 */
#include "platform/glimra/sdk/GlimraRenderer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "foundation/ProgressCallback.h"
#include "platform/glimra/RendererMessage.h"
#include "platform/glimra/SampleHash.h"
#include "platform/glimra/TilePool.h"
#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/SceneModifierInterface.h"

namespace GlimraUtils {

namespace {

int32_t ChooseThreadCount(const RenderSettings& settings)
{
    // A setting of zero or less means the default count. BeginRender clamps to the same range, so
    // every worker index below threadCount has its ThreadData.
    const int32_t wanted = settings.threads > 0 ? settings.threads : DefaultRenderThreads();
    return std::clamp(wanted, 1, RenderSettings::kMaxThreads);
}

GlimraPluginInterface* PluginPartOf(PluginBase* plugin)
{
    return plugin ? dynamic_cast<GlimraPluginInterface*>(plugin->getInterface(InterfaceIds::kGlimraPlugin)) : nullptr;
}

GlimraSceneModifierInterface* ModifierPartOf(PluginBase* plugin)
{
    return plugin ? dynamic_cast<GlimraSceneModifierInterface*>(plugin->getInterface(InterfaceIds::kSceneModifier))
                  : nullptr;
}

// The render in progress, shared by all threads of the process.
std::atomic<GlimraRenderer*> currentRender{nullptr};

}  // namespace

GlimraRenderer* getRenderGlobalContext() { return currentRender.load(); }

// Remembers the render that was current and restores it on destruction, so scopes can nest as long
// as they end in reverse order.
GlobalContextScope::GlobalContextScope(GlimraRenderer* renderer) : previous(currentRender.exchange(renderer))
{
}

GlobalContextScope::~GlobalContextScope()
{
    currentRender.store(previous);
}

GlimraRenderer::GlimraRenderer(const Scene& scene, const RenderSettings& settings)
    : scene(scene), settings(settings), core(scene, this->settings, channels)
{
}

GlimraRenderer::~GlimraRenderer() = default;

// Returns false when a frame was stopped or failed; later frames are then skipped and the sink
// does not get the broken one. An empty range sends only the render events and returns true.
bool GlimraRenderer::Render(int first, int last, ProgressCallback* progress, const FrameSink& sink,
                            const std::function<void(int frame)>& frameSetUp)
{
    const GlobalContextScope global(this);
    threadCount = ChooseThreadCount(settings);
    // Set before the first event, because StopRequested reads it while the plug-ins are being set
    // up.
    sequenceProgress = progress;
    core.BeginRender(threadCount);
    // Plug-ins register their channels at render begin, after the kept ones.
    channels.Reset(settings.channels, std::max(settings.width, 1), std::max(settings.height, 1));
    SendEvent(RenderEvent::kRenderBegin);
    bool completed = true;
    // The loop variable is a member: the sample seeds and the failure message read it.
    for (frame = first; frame <= last && completed; ++frame) {
        SendEvent(RenderEvent::kFrameBegin);
        if (frameSetUp)
            frameSetUp(frame);
        // After frameSetUp, so the instances reflect what it changed, and before the registration
        // event, so they exist when geometry is registered.
        MakeNodeInstances();
        SendEvent(RenderEvent::kGeometryRegistration);
        for (GenericPrimitive* primitive : scene.primitives)
            primitive->addToRayCaster(core.getRayCaster(), 0);
        // Only after all primitives have been added, and before the first ray of the frame.
        core.getRayCaster().JoinRegistered();
        completed = RenderFrame(progress);
        // Runs for a stopped frame too; otherwise its geometry would still be registered.
        // Primitives leave the caster before the node instances are deleted.
        for (GenericPrimitive* primitive : scene.primitives)
            primitive->removeFromRayCaster(core.getRayCaster(), 0);
        core.getRayCaster().LeaveAll();
        DeleteNodeInstances();
        SendEvent(RenderEvent::kFrameEnd);
        if (completed && sink)
            sink(frame, image, channels);
    }
    SendEvent(RenderEvent::kRenderEnd);
    return completed;
}

// Sends the event sequence without rendering: no geometry, image or channel set-up. Unlike Render,
// it goes through all frames even after a stop request, which only shortens the set-up inside
// SendEvent.
void GlimraRenderer::RunEvents(int first, int last, ProgressCallback* progress,
                               const std::function<void(int frame)>& duringFrame)
{
    const GlobalContextScope global(this);
    threadCount = ChooseThreadCount(settings);
    sequenceProgress = progress;
    core.BeginRender(threadCount);
    SendEvent(RenderEvent::kRenderBegin);
    for (frame = first; frame <= last; ++frame) {
        SendEvent(RenderEvent::kFrameBegin);
        if (duringFrame)
            duringFrame(frame);
        SendEvent(RenderEvent::kFrameEnd);
    }
    SendEvent(RenderEvent::kRenderEnd);
}

// A mesh that changes per frame is built anew: each node's source makes an
// instance for this frame alone.
void GlimraRenderer::MakeNodeInstances()
{
    for (const Scene::Node& node : scene.nodes) {
        auto* source = node.geometry ? dynamic_cast<StaticGeomSourceInterface*>(
                                           node.geometry->getInterface(InterfaceIds::kStaticGeomSource))
                                     : nullptr;
        if (!source)
            continue;
        InstanceArguments arguments;
        arguments.sourcePlugin = node.geometry;
        arguments.shadingObject = node.material;
        arguments.baseTransform = node.transform;
        PluginBase* instance = source->newInstance(arguments);
        if (!instance)
            continue;
        // The source is stored along with the instance because the same one has to delete it.
        // Instances without a static geometry part are recorded as well, so they are deleted too.
        nodeInstances.push_back(NodeInstance{source, instance});
        if (auto* geometry = dynamic_cast<GlimraStaticGeometry*>(instance)) {
            // A still node: the same transform at both ends of the shutter.
            const TraceTransform ends[2] = {node.transform, node.transform};
            void* const pointers[2] = {nullptr, nullptr};
            geometry->beginFrame(this, ends, pointers, 2);
        }
    }
}

// Mirrors MakeNodeInstances: endFrame first, while the instance still exists, then back to its
// source. Clearing the list keeps the next frame from deleting them again.
void GlimraRenderer::DeleteNodeInstances()
{
    for (const NodeInstance& made : nodeInstances) {
        if (auto* geometry = dynamic_cast<GlimraStaticGeometry*>(made.instance))
            geometry->endFrame(this, nullptr, nullptr);
        made.source->deleteInstance(made.instance);
    }
    nodeInstances.clear();
}

// Scene modifiers prepare a frame before the plug-ins' own frame begin and
// release it after their frame end; a stop skips the preparing still to come.
void GlimraRenderer::SendModifierEvent(RenderEvent event)
{
    // Only begin events can be cut short; end events go to every modifier.
    const bool setUp = event == RenderEvent::kRenderBegin || event == RenderEvent::kFrameBegin;
    for (PluginBase* plugin : scene.plugins) {
        if (setUp && StopRequested())
            break;
        GlimraSceneModifierInterface* modifier = ModifierPartOf(plugin);
        if (!modifier)
            continue;
        switch (event) {
        case RenderEvent::kRenderBegin: modifier->modifierConnect(this); break;
        case RenderEvent::kRenderEnd: modifier->modifierShutdown(this); break;
        case RenderEvent::kFrameBegin: modifier->modifierFrameBegin(this); break;
        case RenderEvent::kFrameEnd: modifier->modifierFrameEnd(this); break;
        case RenderEvent::kGeometryRegistration: break;
        }
    }
}

// A stop asked for during the set-up of a render or a frame skips the
// set-up of the plug-ins still to come (a scene of many plug-ins takes long
// to set up); their end events come all the same.
void GlimraRenderer::SendEvent(RenderEvent event)
{
    const bool modifiersFirst = event == RenderEvent::kRenderBegin || event == RenderEvent::kFrameBegin;
    if (modifiersFirst)
        SendModifierEvent(event);
    // Instances get each event even after a stop.
    for (RenderInstance* instance : scene.instances)
        instance->onRenderEvent(event, core);
    for (PluginBase* plugin : scene.plugins) {
        if (modifiersFirst && StopRequested())
            break;
        GlimraPluginInterface* part = PluginPartOf(plugin);
        if (!part)
            continue;
        switch (event) {
        case RenderEvent::kRenderBegin: part->renderBegin(this); break;
        case RenderEvent::kRenderEnd: part->renderEnd(this); break;
        case RenderEvent::kFrameBegin: part->frameBegin(this); break;
        case RenderEvent::kFrameEnd: part->frameEnd(this); break;
        case RenderEvent::kGeometryRegistration: break;
        }
    }
    if (!modifiersFirst)
        SendModifierEvent(event);
}

// Without a progress callback nothing can ask for a stop.
bool GlimraRenderer::StopRequested() const
{
    return sequenceProgress != nullptr && sequenceProgress->GetAbort() != 0;
}

bool GlimraRenderer::RenderFrame(ProgressCallback* progress)
{
    if (progress && progress->GetAbort())
        return false;
    image = Image(std::max(settings.width, 1), std::max(settings.height, 1));
    channels.Clear();
    // Rounds up so a partial tile at the edge counts: with 8-pixel tiles, 100 pixels need (100 +
    // 7) / 8 = 13.
    const int tilesX = (image.width + kTileSize - 1) / kTileSize;
    const int tilesY = (image.height + kTileSize - 1) / kTileSize;
    const int tiles = tilesX * tilesY;
    if (progress)
        progress->SetTotal(tiles);
    // Shared by all workers: each fetch_add hands out a tile number once, which spreads uneven
    // tiles without a lock.
    std::atomic<int> next{0};
    // No more threads than tiles. The result is 0 for a finished frame, positive when stopped and
    // negative when failed.
    const int result = TilePool::Run(
        std::min(threadCount, tiles),
        [&](int threadIndex, std::atomic<int32_t>& stop, std::atomic<int32_t>& done) {
            RenderTiles(tiles, next, threadIndex, stop, done);
        },
        progress);
    if (progress)
        progress->SetProgress(tiles);
    if (result != 0)
        RendererMessage("[Glimra] Frame %d %s\n", frame,
                        result > 0 ? "stopped" : outOfMemory.load() ? "failed: out of memory" : "failed");
    return result == 0;
}

// Takes tiles in order until none is left or the render is stopped.
void GlimraRenderer::RenderTiles(int tiles, std::atomic<int>& next, int threadIndex, std::atomic<int32_t>& stop,
                                 std::atomic<int32_t>& done)
{
    ThreadData* thread = core.getThreadData(threadIndex);
    // A negative stop value marks a failure rather than a user's stop, and makes the other workers
    // quit as well.
    if (!thread) {
        stop.store(-1);
        return;
    }
    for (int tile = next.fetch_add(1); tile < tiles; tile = next.fetch_add(1)) {
        if (stop.load() != 0)
            return;
        try {
            RenderTile(tile, *thread, stop);
        } catch (const std::bad_alloc&) {
            // A thread may not end by an exception: the frame fails.
            outOfMemory.store(true);
            // Stored after outOfMemory, so the flag is already set when the failure is reported.
            stop.store(-1);
            return;
        }
        done.fetch_add(1);
    }
}

// A stopped render leaves the tile between two samples: a sample of a tile
// can take long (many lights, many channels).
void GlimraRenderer::RenderTile(int tile, ThreadData& thread, const std::atomic<int32_t>& abortWord)
{
    const int tilesX = (image.width + kTileSize - 1) / kTileSize;
    // With 13 tiles across and 8-pixel tiles, tile 15 starts at x = 2 * 8 = 16 and y = 1 * 8 = 8.
    const int x0 = (tile % tilesX) * kTileSize, y0 = (tile / tilesX) * kTileSize;
    // subdivs counts per axis: 4 gives 16 samples, each weighted 0.0625, so the sums in image and
    // channels come out as averages.
    const int samples = std::max(settings.subdivs, 1) * std::max(settings.subdivs, 1);
    const float weight = 1.0f / float(samples);
    for (int s = 0; s < samples && abortWord.load(std::memory_order_relaxed) == 0; ++s)
        TraceBunch(x0, y0, s, thread, weight);
}

// One sample of every pixel of a tile, as one bunch of camera rays: the
// bunch is intersected at once, then each lane is shaded and traced on.
void GlimraRenderer::TraceBunch(int x0, int y0, int sample, ThreadData& thread, float weight)
{
    RayBunch bunch;
    RayBunchHits hits;
    hits.Clear();
    double tStart[RayBunch::kLanes], tEnd[RayBunch::kLanes];
    uint8_t active[RayBunch::kLanes];
    int count = 0;
    const int subdivs = std::max(settings.subdivs, 1);
    bunch.threadIndex = thread.threadIndex;
    for (int lane = 0; lane < RayBunch::kLanes; ++lane) {
        const int x = x0 + lane % kTileSize, y = y0 + lane / kTileSize;
        GlimraContext& c = thread.laneContexts[lane];
        // Reset and bound even for lanes outside the image, because activeLanes below exposes all
        // lanes to fillLaneContexts and old state must not show through.
        c = GlimraContext();
        c.init(&thread, &core);
        c.bunchLaneIndex = uint32_t(lane);
        // Tiles at the right and bottom edges can reach past the image; such lanes never enter
        // active.
        if (x >= image.width || y >= image.height)
            continue;
        // Built from pixel, sample and frame, so the random numbers do not depend on which thread
        // takes the tile.
        c.sampleSeed = PixelSampleSeed(x, y, sample, frame);
        // Jitters within one cell of a subdivs by subdivs grid. With subdivs 4, sample 6 falls in
        // column 2, row 1; hash values of 0.5 give 2.5 / 4 = 0.625 across and 1.5 / 4 = 0.375
        // down. The constants 1, 2 and 3 keep the two offsets and the ray time independent.
        const float jx = (float(sample % subdivs) + HashToUnit(HashCombine(c.sampleSeed, 1))) / float(subdivs);
        const float jy = (float(sample / subdivs) + HashToUnit(HashCombine(c.sampleSeed, 2))) / float(subdivs);
        c.screenX = x + jx;
        c.screenY = y + jy;
        c.rayTypeBits = RayType::kCamera;
        c.cacheStamp = thread.NewStamp();
        c.sampleCount[0] = c.sampleCount[1] = subdivs * subdivs;
        c.sampleIndex[0] = c.sampleIndex[1] = sample;
        // Spreads ray times evenly around the frame time: for a duration of 0.5, a hash value of
        // 0.75 adds 0.125.
        c.rayTime = settings.timeFreeze || !settings.motionBlur
                        ? FrameTime()
                        : FrameTime() + (HashToUnit(HashCombine(c.sampleSeed, 3)) - 0.5) * settings.motionBlurDuration;
        c.setRay(scene.camera.position, scene.camera.DirectionThrough(c.screenX, c.screenY, image.width, image.height),
                 0.0, 1e18);
        bunch.originX[lane] = c.rayOrigin.x;
        bunch.originY[lane] = c.rayOrigin.y;
        bunch.originZ[lane] = c.rayOrigin.z;
        bunch.dirX[lane] = c.rayDir.x;
        bunch.dirY[lane] = c.rayDir.y;
        bunch.dirZ[lane] = c.rayDir.z;
        bunch.time[lane] = c.GetRayTime();
        bunch.flags[lane] = c.rayTypeBits;
        bunch.lastHit[lane] = nullptr;
        bunch.stamp[lane] = int32_t(c.cacheStamp);
        bunch.entryIndex[lane] = uint16_t(c.cacheEntryIndex);
        tStart[lane] = c.rayStart;
        tEnd[count] = c.rayEnd;
        active[count++] = uint8_t(lane);
    }
    // Open only during the intersection, when code called from the caster may look up the lane
    // contexts; reset right after.
    thread.activeLanes = RayBunch::kLanes;
    core.getRayCaster().IntersectBunch(bunch, hits, tStart, tEnd, active, count);
    thread.activeLanes = 0;
    for (int k = 0; k < count; ++k) {
        const int lane = active[k];
        GlimraContext& c = thread.laneContexts[lane];
        const int x = x0 + lane % kTileSize, y = y0 + lane / kTileSize;
        // Both writers live for this pass only, so the context's pointers to them are cleared
        // before the pass ends.
        PixelChannelWriter writer(channels, x, y, weight);
        PixelFragmentWriter fragments(channels, x, y, weight);
        c.channelWriter = &writer;
        c.fragmentWriter = &fragments;
        Color colour = scene.background;
        if (hits.code[lane]) {
            RSRay ray;
            ray.origin = c.rayOrigin;
            ray.dir = c.rayDir;
            ray.tMin = c.rayStart;
            ray.tMax = c.rayEnd;
            ray.hitDistance = hits.distance[lane];
            ray.hitPrimitive = hits.primitive[lane];
            ray.secondHitPrimitive = hits.secondPrimitive[lane];
            ray.context = &c;
            // Lasts until the hit is shaded: setRayResult then replaces c.hit as a whole.
            c.hit.setIndex = int32_t(hits.setIndex[lane]);
            colour = core.traceFromHit(c, ray);
        } else if (core.hasVolumes()) {
            colour = core.trace(c);
        }
        c.channelWriter = nullptr;
        c.fragmentWriter = nullptr;
        image.At(x, y) += colour * weight;
    }
}

}  // namespace GlimraUtils

#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/Color.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/LightInterface.h"
#include "platform/glimra/sdk/MotionBlurParams.h"
#include "platform/glimra/sdk/PinholeCamera.h"
#include "platform/glimra/sdk/PluginBase.h"
#include "platform/glimra/sdk/PluginHost.h"
#include "platform/glimra/sdk/RenderSettings.h"
#include "platform/glimra/sdk/SceneRayCaster.h"
#include "platform/glimra/sdk/ThreadData.h"
#include "platform/glimra/sdk/VolumeList.h"

namespace GlimraUtils {

class ChannelCallback;
class RenderChannels;
struct Scene;

// Fills the per-lane contexts of the bunch a render thread is tracing
// (kBunchLaneContexts on the core).
class BunchLaneContexts : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kBunchLaneContexts; }
    PluginBase* getPlugin() override { return nullptr; }
    // Up to count lane contexts from lane first into out; answers how many.
    virtual int32_t fillLaneContexts(GlimraContext** out, int32_t first, int32_t count, int32_t threadIndex) = 0;
};

// The render channels a render keeps (kRenderChannelList on the core).
class RenderChannelList : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kRenderChannelList; }
    PluginBase* getPlugin() override { return nullptr; }
    virtual int32_t channelCount() = 0;
    virtual int32_t channelId(int32_t i) = 0;
    // The type number of channel i (a renderer channel's is its id); 0
    // outside the list.
    virtual int32_t channelType(int32_t i) = 0;
    // Appends a plug-in's channel for the whole render; answers its index,
    // under which fragment writers take its values. Call at render begin.
    virtual int32_t registerChannel(const char* name, int32_t type, const ChannelCallback* callback) = 0;
};

// The render core: what contexts and plug-ins reach during a render. It
// lives for one render; thread data are sized at render begin.
class GlimraCore {
public:
    GlimraCore(const Scene& scene, const RenderSettings& settings, RenderChannels& channels);
    GlimraCore(const GlimraCore&) = delete;
    GlimraCore& operator=(const GlimraCore&) = delete;

    // One ThreadData per render thread, from 1 to kMaxThreads.
    void BeginRender(int32_t threadCount);

    // Interface parts of the core: kBunchLaneContexts, kRenderChannelList,
    // kMotionBlurParams, kVolumeList, kPluginHost.
    PluginInterface* getInterface(InterfaceId id);
    // Null for an index outside the render's threads.
    ThreadData* getThreadData(int32_t threadIndex);
    int32_t getRenderThreadCount() const { return int32_t(threads.size()); }

    // The sampler: the next value in [0, 1) for the context's (sample
    // count, sample index) pair 0 or 1, stratified by the index.
    float getSample(GlimraContext& context, int32_t pair);
    const PinholeCamera& getCamera() const;
    // Light arriving at the hit from everything but the scene's lights.
    Color getIrradiance(const GlimraContext& context) const;
    // Traces the context's ray through every semi-transparent hit; the
    // colour is also left in the context's traced colour.
    Color trace(GlimraContext& context);
    // Traces a shadow ray; its occlusion is left in the context's traced
    // colour (0 lit, 1 blocked).
    void traceShadow(GlimraContext& context);
    // Shades the first hit of a camera ray's bunch lane, then traces on.
    Color traceFromHit(GlimraContext& context, const RSRay& firstHit);
    const std::vector<LightInterface*>& getLights() const;
    // The light parts of the scene's plug-ins, taken at render begin.
    const std::vector<LightInterface*>& getPluginLights() const { return pluginLights; }
    const RenderSettings& getSettings() const { return settings; }
    int32_t getTimeFreeze() const { return settings.timeFreeze; }
    RenderChannels& getChannels() { return channels; }
    // A sampling tag no other caller of this core got; samplers given
    // different tags draw from different sampling streams.
    int32_t newSamplingTag() { return nextSamplingTag++; }
    SceneRayCaster& getRayCaster() { return caster; }
    GeometryRegistry& getGeometryRegistry() { return caster; }
    bool hasVolumes() const { return !volumes.empty(); }

private:
    class LaneContexts final : public BunchLaneContexts {
    public:
        explicit LaneContexts(GlimraCore& core) : core(core) {}
        int32_t fillLaneContexts(GlimraContext** out, int32_t first, int32_t count, int32_t threadIndex) override;

    private:
        GlimraCore& core;
    };
    class MotionBlur final : public MotionBlurParams {
    public:
        explicit MotionBlur(GlimraCore& core) : core(core) {}
        float getShutterShape() override { return core.settings.shutterShape; }

    private:
        GlimraCore& core;
    };
    class ChannelList final : public RenderChannelList {
    public:
        explicit ChannelList(GlimraCore& core) : core(core) {}
        int32_t channelCount() override;
        int32_t channelId(int32_t i) override;
        int32_t channelType(int32_t i) override;
        int32_t registerChannel(const char* name, int32_t type, const ChannelCallback* callback) override;

    private:
        GlimraCore& core;
    };

    class Host final : public PluginHostInterface {
    public:
        explicit Host(GlimraCore& core) : core(core) {}
        ~Host() override;
        PluginBase* newPlugin(uint64_t typeId) override;
        int32_t deletePlugin(PluginBase* plugin) override;

    private:
        GlimraCore& core;
        std::vector<std::pair<PluginBase*, PluginDesc*>> made;
    };

    void CollectLights();
    RSRay RayOf(GlimraContext& context, double start) const;
    Color TraceOn(GlimraContext& context, RSRay ray, bool intersected);
    void ShadeHit(GlimraContext& context, const RSRay& ray);
    // Adds the velocity of the hit's object to the velocity channel.
    void WriteHitVelocity(GlimraContext& context);
    void MarchVolumes(GlimraContext& context, double start, double end, Color& result, Color& through);

    const Scene& scene;
    const RenderSettings& settings;
    RenderChannels& channels;
    SceneRayCaster caster;
    std::vector<ThreadData> threads;
    std::vector<LightInterface*> pluginLights;
    LaneContexts laneContexts{*this};
    ChannelList channelList{*this};
    MotionBlur motionBlur{*this};
    Host pluginHost{*this};
    RenderVolumeList volumes;
    std::atomic<int32_t> nextSamplingTag{1};
};

}  // namespace GlimraUtils

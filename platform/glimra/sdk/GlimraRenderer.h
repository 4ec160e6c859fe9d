#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/Image.h"
#include "platform/glimra/sdk/RenderChannels.h"
#include "platform/glimra/sdk/RenderSettings.h"
#include "platform/glimra/sdk/Scene.h"
#include "platform/glimra/sdk/SharedInterfaces.h"

namespace GlimraUtils {

class ProgressCallback;

// Renders a scene, frame by frame, with a multi-threaded tile loop. Every
// pixel's samples depend on the pixel, the sample and the frame only, so
// the image does not depend on the thread count.
class GlimraRenderer {
public:
    GlimraRenderer(const Scene& scene, const RenderSettings& settings);
    ~GlimraRenderer();
    GlimraRenderer(const GlimraRenderer&) = delete;
    GlimraRenderer& operator=(const GlimraRenderer&) = delete;

    using FrameSink = std::function<void(int frame, const Image& image, const RenderChannels& channels)>;

    // Renders frames first to last and hands each finished one to sink.
    // False when the progress callback asked to stop (the frame being
    // rendered then is not handed over) or a render thread failed.
    // frameSetUp, when given, is called with each frame once the plug-ins
    // have set it up, before it renders.
    bool Render(int first, int last, ProgressCallback* progress, const FrameSink& sink,
                const std::function<void(int frame)>& frameSetUp = nullptr);
    // The plug-ins' life cycle of Render without tracing a pixel: render
    // begin, per frame frame begin, duringFrame and frame end, render end.
    void RunEvents(int first, int last, ProgressCallback* progress, const std::function<void(int frame)>& duringFrame);

    // The render threads of the current render: settings.threads, or
    // GLIMRA_NUM_THREADS, or the processor count; at most 64.
    int32_t ThreadCount() const { return threadCount; }
    // The frame's time in frames.
    double FrameTime() const { return frame + double(settings.frameOffset); }
    GlimraCore& Core() { return core; }
    const RenderSettings& Settings() const { return settings; }
    // The progress callback of the sequence being rendered, through which
    // plug-ins report; Render sets it, a caller driving the events sets it.
    ProgressCallback* SequenceProgress() const { return sequenceProgress; }
    void SetSequenceProgress(ProgressCallback* progress) { sequenceProgress = progress; }

    // Interfaces the plug-ins share for the render, by id.
    SharedInterfaces& Shared() { return shared; }

    // True once a render thread ran out of memory; the frame then failed.
    bool OutOfMemory() const { return outOfMemory.load(); }

    // Tile edge in pixels: one 8 x 8 tile is one bunch of 64 camera rays.
    static constexpr int kTileSize = 8;

private:
    void SendEvent(RenderEvent event);
    // Every node's instance of the frame, made and registered; and deleted.
    void MakeNodeInstances();
    void DeleteNodeInstances();
    void SendModifierEvent(RenderEvent event);
    bool RenderFrame(ProgressCallback* progress);
    void RenderTiles(int tiles, std::atomic<int>& next, int threadIndex, std::atomic<int32_t>& stop,
                     std::atomic<int32_t>& done);
    void RenderTile(int tile, ThreadData& thread, const std::atomic<int32_t>& abortWord);
    bool StopRequested() const;
    void TraceBunch(int x0, int y0, int sample, ThreadData& thread, float weight);

    const Scene& scene;
    RenderSettings settings;
    RenderChannels channels;
    GlimraCore core;
    Image image;
    int32_t threadCount = 1;
    int32_t frame = 0;
    ProgressCallback* sequenceProgress = nullptr;
    SharedInterfaces shared;
    std::atomic<bool> outOfMemory{false};
    struct NodeInstance {
        StaticGeomSourceInterface* source;
        PluginBase* instance;
    };
    std::vector<NodeInstance> nodeInstances;
};

// The render's global context: the renderer whose render (or event run) is
// under way, with its sequence data (progress callback), settings and
// channels; null outside a render. With renders in several threads at once
// it is the one that began last.
GlimraRenderer* getRenderGlobalContext();

// Makes a renderer the global context for the scope's life, as a render
// does for its length, or a renderer inside a host from the render's
// opening to its closing; the one before comes back when the scope ends.
class GlobalContextScope {
public:
    explicit GlobalContextScope(GlimraRenderer* renderer);
    ~GlobalContextScope();
    GlobalContextScope(const GlobalContextScope&) = delete;
    GlobalContextScope& operator=(const GlobalContextScope&) = delete;

private:
    GlimraRenderer* previous;
};

}  // namespace GlimraUtils

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/Transform.h"
#include "platform/glimra/sdk/SceneModifierInterface.h"
#include "render/lights/KindralEmLights.h"
#include "shading/KindralParams.h"
#include "standalone/library/GeomTree.h"
#include "standalone/library/KindralPlugin.h"
#include "standalone/library/KindralRenderer.h"
#include "standalone/library/KindralSimInterface.h"

class KindralFrameData;

namespace GlimraUtils {
class GlimraRenderer;
class RenderChannels;
class ProgressCallback;
class TextureInterface;
}  // namespace GlimraUtils

namespace Kindral {

class KindralCachePlugin;
class WATER;

// "KindralisSim": a simulation as the renderer sees it. Once per render
// frame it loads the cache frame of the render time through its "cache"
// plug-in, fills the shader's tables from its ramps, places the grid in the
// world and prepares its volume renderer bridge, which the volumetric
// plug-in then reaches through KindralSimInterface.
class KindralSimPlugin final : public KindralPlugin<>, public KindralParams {
public:
    explicit KindralSimPlugin(KindralPluginDesc* descriptor);
    ~KindralSimPlugin() override;

    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;

    // --- Scene-modifier events.
    void FrameBegin(GlimraUtils::GlimraRenderer* renderer);
    // With null (destruction) the hit caches are freed instead of counted.
    void FrameEnd(GlimraUtils::GlimraRenderer* renderer);

    // --- The simulation interface.
    KindralFrameData* LoadFrameAtTicks(int32_t ticks);
    KindralFrameData* LoadFrameAtTime(double time);
    int32_t GetFrameTicks(double time, uint32_t flags, LoopBlend* out);
    // The bridge, once its volume is prepared for this frame; else null.
    CGlimraBridge::Bridge* GetRenderer(int32_t index);
    void SetNodeTransforms(const GlimraUtils::Transform& start, const GlimraUtils::Transform& end);
    int32_t IsVisible(GlimraUtils::GlimraContext& context);
    int32_t GetChannelArg(int32_t kind);
    const NodeFrames& Frames() const { return nodeFrames; }

    // Builds the fire's displacement maps once per frame, for the first
    // client asking; flags bit 0 asks for nothing.
    void PrepareDisplacement(int32_t flags);
    // The liquid surface of this frame's "sarg" channel, in simulator space;
    // zero counts without one. The arrays go to the caller (array delete).
    void GetKindralMesh(KindralMesh& mesh);
    // The surface record the liquid mesh is built with, for a grid of size
    // at time t; true when it displaces.
    bool PrepareWater(WATER& water, KindralRenderer* shader, const IntPoint& size, double t);
    // Whether the fire lights light the context's point this frame.
    bool LightsEnabledFor(GlimraUtils::GlimraContext& context);

    KindralRenderer& Bridge() { return bridge; }
    KindralEmLights& Lights() { return lights; }

    // --- The shading code's parameter queries.
    int GetParamInt(const wchar_t* name, double time, int index) override;
    float GetParamFloat(const wchar_t* name, double time, int index) override;
    void GetParamPoint3(GlimraUtils::Vector& out, const wchar_t* name, double time, int index) override;
    Texmap* GetParamMap(const wchar_t*, double, int) override { return nullptr; }
    INode* GetParamNode(const wchar_t*, double, int) override { return nullptr; }
    int GetParamCount(const wchar_t* name) override;
    float GetCoreTimeValue(double) override { return 1.0f; }
    float GetGridScale() override { return 1.0f; }

private:
    struct SimPart final : KindralSimInterface {
        explicit SimPart(KindralSimPlugin& s) : sim(s) {}
        PluginBase* getPlugin() override { return &sim; }
        const NodeFrames* getTransforms() override { return &sim.nodeFrames; }
        void setNodeTransforms(const GlimraUtils::Transform& s, const GlimraUtils::Transform& e) override
        {
            sim.SetNodeTransforms(s, e);
        }
        KindralFrameData* loadFrameAtTicks(int32_t ticks) override { return sim.LoadFrameAtTicks(ticks); }
        KindralFrameData* loadFrameAtTime(double time) override { return sim.LoadFrameAtTime(time); }
        CGlimraBridge::Bridge* getRenderer(int32_t index) override { return sim.GetRenderer(index); }
        int32_t isRenderable() override { return sim.render; }
        int32_t getChannelArg(int32_t kind) override { return sim.GetChannelArg(kind); }
        int32_t isVisible(GlimraUtils::GlimraContext& c) override { return sim.IsVisible(c); }
        int32_t getFrameTicks(double t, uint32_t f, LoopBlend* out) override { return sim.GetFrameTicks(t, f, out); }
        void prepareDisplacement(int32_t flags) override { sim.PrepareDisplacement(flags); }
        void getKindralMesh(KindralMesh& mesh) override { sim.GetKindralMesh(mesh); }
        KindralSimPlugin& sim;
    };
    struct ModifierPart final : GlimraUtils::GlimraSceneModifierInterface {
        explicit ModifierPart(KindralSimPlugin& s) : sim(s) {}
        PluginBase* getPlugin() override { return &sim; }
        void modifierFrameBegin(GlimraUtils::GlimraRenderer* r) override { sim.FrameBegin(r); }
        void modifierFrameEnd(GlimraUtils::GlimraRenderer* r) override { sim.FrameEnd(r); }
        KindralSimPlugin& sim;
    };

    // The fire lights as the renderer reaches them through this plug-in.
    struct LightPart final : KindralEmLights {
        explicit LightPart(KindralSimPlugin& s) : sim(s) {}
        PluginBase* getPlugin() override { return &sim; }
        bool IsActiveFor(GlimraUtils::GlimraContext& context) override { return sim.LightsEnabledFor(context); }
        KindralSimPlugin& sim;
    };

    // --- Plug-in events: the per-thread shading state and the fire lights.
    void renderBegin(GlimraUtils::GlimraRenderer* renderer) override;
    void renderEnd(GlimraUtils::GlimraRenderer* renderer) override;
    void frameBegin(GlimraUtils::GlimraRenderer* renderer) override;
    void frameEnd(GlimraUtils::GlimraRenderer* renderer) override;

    void BindParameters();
    static const char* FileNameOf(const KindralFrameData& data);
    void MakeLightSamplers(int32_t threads);
    void FreeLightSamplers();
    bool FireLightsWanted() const;
    void BuildFireLights(GlimraUtils::ProgressCallback* progress);
    void TakeLightSettings();
    void TakeLightChannels(const GlimraUtils::RenderChannels& channels);
    void ComputeDisplacement();
    static bool ChannelsDecode(const KindralFrameData& data, GlimraUtils::ProgressCallback* progress);
    bool VolumeFitsMemory(const KindralFrameData& data, double t, GlimraUtils::ProgressCallback* progress);
    KindralFrameData* LoadFromCache(double t, GlimraUtils::ProgressCallback* progress);
    void TakeTextures(double t);
    GlimraUtils::Transform NodeTransformAt(double t) const;
    void PlaceGrid(double t, bool motionBlur, const GlimraUtils::GlimraRenderer& renderer);
    void PrepareBridge(double t, bool motionBlur, const GlimraUtils::GlimraRenderer& renderer);
    void WarnOfBoundedDisplacement(double t, GlimraUtils::ProgressCallback* progress);
    void FeedVelocities(bool motionBlur);
    void TakeGizmo(double start, double end, const GlimraUtils::GlimraRenderer& renderer);
    float CellsPerUnit() const;

    KindralSimInterface* cacheInterface = nullptr;
    KindralCachePlugin* cachePlugin = nullptr;
    KindralFrameData* frame = nullptr;
    KindralRenderer bridge;
    LightPart lights{*this};
    NodeFrames nodeFrames;
    GeomTree gizmoTree;
    GlimraUtils::Transform nodeTransform{1};
    int32_t enabled = 1, render = 1, contentTime = -1, windFromMovement = 1, velocitiesFromUvw = 0;
    int32_t selfShadow = 0, cameraVisibility = 1, reflectionsVisibility = 1, refractionsVisibility = 1;
    int32_t giVisibility = 1, shadowsVisibility = 1, normalizedPositions = 1;
    // The fire lights' own settings.
    int32_t lightSampling = 0, lightSubdivs = 0, emissionSubdivs = 1000;
    float lightCutoff = 0.001f, emissionMult = 1.0f;
    GlimraUtils::GlimraRenderer* renderRenderer = nullptr;
    std::unique_ptr<KindralEmLights::PointShadowSampler[]> shadowSamplers;
    int32_t lightThreads = 0;
    bool fireLightsOn = false;
    // Cleared by every frame set-up; clients may ask from several threads.
    std::atomic<bool> displacementDone{false};
    float unitScale = 1.0f, frameDuration = 0.0f, velocityMult = 1.0f;
    SimPart simPart{*this};
    SimFrameReport frameReport{simPart};
    ModifierPart modifierPart{*this};
};

}  // namespace Kindral

#pragma once

#include <cstdint>
#include <vector>

#include "foundation/BBox.h"
#include "foundation/Transform.h"
#include "foundation/iArray.h"
#include "standalone/library/FoamRenderer.h"
#include "standalone/library/GeomTree.h"
#include "standalone/library/KindralPlugin.h"
#include "standalone/library/KindralSimInterface.h"

class KindralFrameData;

namespace GlimraUtils {
class GlimraRenderer;
class ProgressCallback;
class PerParticleDataSourceInterface;
class LightInterface;
}  // namespace GlimraUtils

namespace Kindral {

// "KindralisFoam": foam, splash and bubble particles of renderer particle
// sources (normally "KindralisPGroup"s) shaded by the foam shader, which
// the volumetric and geometry plug-ins reach through KindralSimInterface
// as they reach a simulator. Every frame begin collects and filters the
// particles, builds the fog grid in fog mode, optimises the sizes and
// builds the shader's tree; the frame end frees them.
class KindralFoamPlugin final : public KindralPlugin<> {
public:
    explicit KindralFoamPlugin(KindralPluginDesc* descriptor);
    ~KindralFoamPlugin() override;

    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;

    // Whether a ray of the context sees the foam.
    int32_t IsVisible(GlimraUtils::GlimraContext& context) const;
    FoamRenderer& Shader() { return shader; }
    const std::vector<float>& Ages() const { return ages; }
    bool Enabled() const { return enabled != 0; }
    bool Progressive() const { return progressive; }
    const std::vector<GlimraUtils::LightInterface*>& LightLinks() const { return lightLinks; }

protected:
    void renderBegin(GlimraUtils::GlimraRenderer* renderer) override;
    void renderEnd(GlimraUtils::GlimraRenderer* renderer) override;
    void frameBegin(GlimraUtils::GlimraRenderer* renderer) override;
    void frameEnd(GlimraUtils::GlimraRenderer* renderer) override;

private:
    struct SimPart final : KindralSimInterface {
        explicit SimPart(KindralFoamPlugin& f) : foam(f) {}
        PluginBase* getPlugin() override { return &foam; }
        KindralFrameData* loadFrameAtTicks(int32_t) override { return nullptr; }
        KindralFrameData* loadFrameAtTime(double) override { return nullptr; }
        CGlimraBridge::Bridge* getRenderer(int32_t index) override
        {
            return index == 0 && foam.enabled ? &foam.shader : nullptr;
        }
        int32_t isRenderable() override { return foam.enabled; }
        int32_t isVisible(GlimraUtils::GlimraContext& context) override { return foam.IsVisible(context); }
        KindralFoamPlugin& foam;
    };

    // The frame's liquid, when "useliquid" names one with a frame.
    struct Liquid {
        KindralSimInterface* sim = nullptr;
        KindralRenderer* bridge = nullptr;
        KindralFrameData* frame = nullptr;
        GlimraUtils::Transform worldToCells{1};
        GlimraUtils::Transform cellsToWorld{1};
        bool displaces = false;
        GlimraUtils::Vector up{0, 0, 1};
        GlimraUtils::Vector origin{0, 0, 0};
        float level = 0.0f, band = 1.0f;
        float OceanWeight(const GlimraUtils::Vector& p) const;
    };

    struct Collection;

    void BindParameters();
    void SetUp(GlimraUtils::GlimraRenderer& renderer, double t);
    void TakeLiquid(GlimraUtils::GlimraRenderer& renderer, double t);
    void TakeGeometry(GlimraUtils::GlimraRenderer& renderer, double start, double end);
    void TakeSettings(GlimraUtils::GlimraRenderer& renderer, double t);
    // False when the progress asked to stop.
    bool Collect(GlimraUtils::GlimraRenderer& renderer, double t);
    bool CollectSource(Collection& c, GlimraUtils::PerParticleDataSourceInterface& source, PluginBase* plugin,
                       int32_t count, const GlimraUtils::Transform* transform, double t);
    // False when the progress asked to stop.
    bool MakeFog(GlimraUtils::GlimraRenderer& renderer, double t);
    void Finish(GlimraUtils::GlimraRenderer& renderer);
    void Compact();
    void EmptyLists();
    void FreeFrame();
    void Message(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    FoamRenderer shader;
    GeomTree gizmoTree;
    GeomTree glassTree;
    Liquid liquid;
    GlimraUtils::GlimraRenderer* renderer = nullptr;
    std::vector<GlimraUtils::Transform> sourceTransforms;
    std::vector<float> ages;  // per record, while "part_age" is set
    std::vector<GlimraUtils::LightInterface*> lightLinks;  // "lightlinks"; null for a plug-in without a light
    iArray<int32_t> fogIndices{0, 4};
    BBox fogBox;
    GlimraUtils::Vector sceneOrigin{0, 0, 0};
    bool progressive = false;
    bool progressiveOff = false;
    bool motionBlur = false;
    bool velocityWanted = false;
    bool velocitiesValid = false;
    bool liquidLocked = false;
    float velocityFactor = 1.0f;

    // Parameters applied at frame begin.
    int32_t enabled = 1, geomMode = 0, ignoreSize = 0, renderStep = 50, optimize = 1, moblur = 0, mbLimit = 100;
    int32_t subgroup = 0, noLiquidShadows = 0, useReflMap = 0, useEnvMap = 0, useGizmo = 0, invGizmo = 0;
    int32_t useLiquid = 0, useGlass = 0, lightCache = 1, pmPrimary = 0, generateGI = 1, receiveGI = 1;
    int32_t generateCaustics = 1, receiveCaustics = 1, cameraVisibility = 1, reflectionsVisibility = 1;
    int32_t refractionsVisibility = 1, giVisibility = 1, shadowsVisibility = 1, useProgressive = 0;
    int32_t volZDepth = 0, partAge = 0, mode = 1, bounces = 0, scattering = 2;
    float reduction = 0.0f, pressureVariation = 0.5f, sizeMul = 1.0f, sizeAdd = 0.0f, sizeVariation = 0.0f;
    float sizeDistribution = 1.0f, fogResolution = 1.0f, fogMultiplier = 1.0f, sizeLimit = 1.0f, mbStep = 1.0f;
    float velocityMul = 1.0f, oceanLevel = 50.0f, genGIMul = 1.0f, recGIMul = 1.0f, minWeight = 0.01f;
    float refractiveIndex = 2.0f, diffuseMul = 1.0f, highlightWidth = 0.5f, highlightMul = 1.0f;

    SimPart simPart{*this};
    SimFrameReport frameReport{simPart};
};

}  // namespace Kindral

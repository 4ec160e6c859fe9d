#pragma once

#include <cstdint>
#include <memory>

#include "platform/glimra/sdk/BSDFInterface.h"
#include "platform/glimra/sdk/Shadeable.h"
#include "render/base/BunchPrimitive.h"
#include "render/bridge/GlimraGeomGenerator.h"
#include "render/bridge/HitCache.h"
#include "render/bridge/ShadeInst.h"
#include "render/bridge/WhiteBRDF.h"
#include "shading/VolumeShader.h"

namespace GlimraUtils {
class GlimraCore;
}

namespace CGlimraBridge {

// Hit codes of a per-ray intersection.
enum HitCode : int32_t { kNoHit = 0, kSurfaceHit = 1, kVolumeHit = 2 };

// The render events an owner forwards to OnRenderEvent.
enum RenderEventCode : int32_t {
    kRenderBegin = 0,
    kRenderEnd = 1,
    kFrameBegin = 2,
    kFrameEnd = 3,
    kGeometryRegistration = 4
};

// One simulator volume as the renderer sees it: a static-box primitive
// that answers single rays and bunches by ray-marching, a surface that
// shades the hits, the volume shader itself, and a source of white BSDFs.
// Render threads call it concurrently; per-ray state lives in the callers'
// contexts and in storage indexed by the render thread. The owner sets
// shadeData and renderCore before rendering and forwards its render
// instance's events to OnRenderEvent.
class Bridge : public GlimraUtils::BunchPrimitive<GlimraUtils::StaticBox>,
               public GlimraUtils::Shadeable,
               public VolumeShader,
               public GlimraUtils::BSDFInterface {
public:
    static constexpr uint32_t kPrimitiveTypeId = 0x4F5A2931;
    static constexpr int kLaneSets = 64;
    static constexpr int kRandomStates = 64;

    Bridge();
    ~Bridge() override;

    // --- Render events (control thread, no render thread inside).
    void OnRenderEvent(int32_t event, GlimraUtils::GlimraCore* core);
    // The world box of the grid at the frame start; call whenever the
    // grid transform changes.
    void UpdateBounds();

    // --- Primitive.
    int32_t intersectOne(GlimraUtils::RSRay& ray) override { return IntersectOne(ray); }
    uint32_t getPrimitiveTypeId() override { return kPrimitiveTypeId; }
    void getBox(float out[6]) override;
    int32_t isSplittable() override { return 1; }
    void splitBox(int32_t axis, float plane, float lower[6], float upper[6]) override;
    bool intersectBunch(const GlimraUtils::RayBunch& rays, GlimraUtils::RayBunchHits& hits, const double* tStart,
                        const double* tEnd, const uint8_t* active, int32_t count) override
    {
        return IntersectBunch(rays, hits, tStart, tEnd, active, count);
    }

    // The hooks a subclass may replace: surface-mode shading, the shade
    // gate (0 makes a hit invisible), and whether rays spawned from a hit
    // on this bridge ignore another bridge.
    virtual void ShadeSurface(GlimraUtils::GlimraContext& context);
    virtual int IsShadeable(GlimraUtils::GlimraContext& context);
    virtual int IgnoresShadowsOf(Bridge& other, GlimraUtils::GlimraContext& context);

    // --- Shadeable.
    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;
    void shade(GlimraUtils::GlimraContext& context) override { Shade(context); }
    const char* getName() override { return "KindralisGeom"; }
    void Shade(GlimraUtils::GlimraContext& context);

    // --- BSDF interface.
    PluginBase* getPlugin() override { return static_cast<GlimraUtils::Shadeable*>(this); }
    GlimraUtils::BRDFSampler* newBSDF(GlimraUtils::GlimraContext& context) override { return NewBSDF(context); }
    void releaseBSDF(GlimraUtils::GlimraContext& context, GlimraUtils::BRDFSampler* bsdf) override
    {
        ReleaseBSDF(context, bsdf);
    }
    // A white BRDF of the context's render thread, or null (logged).
    GlimraUtils::BRDFSampler* NewBSDF(GlimraUtils::GlimraContext& context);
    void ReleaseBSDF(GlimraUtils::GlimraContext& context, GlimraUtils::BRDFSampler* bsdf);
    void FreeBrdfPools();

    // --- Intersection. Keys: a context's cache stamp, or a pixel key.
    int32_t IntersectOne(GlimraUtils::RSRay& ray);
    bool IntersectBunch(const GlimraUtils::RayBunch& rays, GlimraUtils::RayBunchHits& hits, const double* tStart,
                        const double* tEnd, const uint8_t* active, int32_t count);
    int32_t IntersectRay(GlimraUtils::RSRay& ray, int32_t set, uint64_t key);
    int32_t IntersectOpacity(GlimraUtils::RSRay& ray, int32_t set, uint64_t key);
    // 1 with the record filled when the set holds it for the context.
    int FetchCachedRayData(int32_t set, const GlimraUtils::GlimraContext& context, RayRecord& out,
                           uint64_t key) const;
    void StoreRayData(int32_t set, const GlimraUtils::GlimraContext& context, const RayRecord& record, uint64_t key);
    // Resolves a surface hit against the liquid gizmo: 1 with the hit in the
    // record's interval end and normal, 0 for no hit.
    int ProcessGizmo(RayRecord& record, const GlimraUtils::RSRay& ray, int surfaceFound, int insideFlag);
    // The key of an opacity-march camera ray: its pixel.
    static uint64_t PixelKey(const GlimraUtils::GlimraContext& context);

    // A secondary ray from a hit on this bridge, through the renderer.
    struct HitOrigin {
        GlimraUtils::DVector point;
        GlimraUtils::Vector dir;
    };
    GlimraUtils::Color TraceFromHit(GlimraUtils::GlimraContext& context, const HitOrigin& hit,
                                    const GlimraUtils::Color& filter, int32_t level);

    const HitCacheSet& CacheSet(int32_t set) const { return hitCaches[set]; }
    int32_t BrdfPoolCount() const { return brdfPoolCount; }
    uint32_t RandomStateSeed(int32_t threadIndex) const { return randomStates[threadIndex]; }

    GlimraGeomGenerator geomGenerator{*this};
    ShadeInst shadeInst{*this};
    PluginBase* shadeData = nullptr;
    GlimraUtils::GlimraCore* renderCore = nullptr;

private:
    void AllocateCaches(int32_t threadCount);
    void MakeBrdfPools(int32_t threadCount);
    // The random state of a render thread; a thread beyond the states gets
    // a state of its own for the call.
    uint32_t& RandomState(int32_t threadIndex, uint32_t& spare);
    int32_t IntersectSurface(GlimraUtils::RSRay& ray, RayRecord& record, bool cached, int32_t set, uint64_t key);
    int32_t IntersectVolumeCached(GlimraUtils::RSRay& ray, RayRecord& record, int32_t set, uint64_t key);
    int32_t IntersectVolumeFresh(GlimraUtils::RSRay& ray, RayRecord& record, int32_t set, uint64_t key);
    int SurfaceStartSide(const GlimraUtils::RSRay& ray, RayRecord& record, float time, int& insideFlag);
    bool ToGridRay(const GlimraUtils::RSRay& ray, double hitLimit, GlimraUtils::RSRay& grid, double& far) const;
    bool IsVisibleSegment(const RayRecord& record) const;
    // How many visible steps one hit shows, so that a ray across the grid
    // box's diagonal passes the box within the render's transparency
    // levels: 1 unless the steps are too many for them.
    int32_t StepsPerSegment() const;
    int32_t Hit(GlimraUtils::RSRay& ray, int32_t code);
    void ScatterAtHit(RayRecord& record, GlimraUtils::Color& colour, const GlimraUtils::Color& opacity);
    GlimraUtils::Color HeatHazeContinuation(GlimraUtils::GlimraContext& context, const GlimraUtils::Color& opacity);

    uint32_t randomStates[kRandomStates];
    HitCacheSet hitCaches[kLaneSets];
    float box[6] = {0, 0, 0, 0, 0, 0};
    std::unique_ptr<WhiteBRDFPool[]> brdfPools;
    int32_t brdfPoolCount = 0;
};

// The thread index of a context, -1 without thread data.
int32_t ThreadIndexOf(const GlimraUtils::GlimraContext& context);

}  // namespace CGlimraBridge

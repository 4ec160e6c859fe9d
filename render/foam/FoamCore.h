#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/Transform.h"
#include "foundation/iArray.h"
#include "render/bridge/GlimraBridge.h"
#include "render/bridge/Illuminator.h"
#include "shading/RayData.h"
#include "render/foam/FoamRecords.h"
#include "render/foam/FoamTrees.h"
#include "render/foam/LCPointPool.h"
#include "render/foam/SpinLockable.h"

namespace GlimraUtils {
class ProgressCallback;
}

namespace foam {

// The foam's settings for a frame, written by its owner before BuildTree
// and read by the shading.
struct FoamSettings {
    RenderMode mode = RenderMode::Bubbles;
    float refractiveIndex = 1.33f;  // of the liquid, entering a particle
    float pointOpacity = 0.5f;      // reflectance of a soft point; BuildTree sets it
    float minimumWeight = 0.0f;     // secondary rays stop at this weight
    int32_t bounces = 0;            // passes through the foam before secondary rays stop
    float highlightWidth = 0.0f;
    float highlightMultiplier = 0.0f;
    GlimraUtils::Color colour{1, 1, 1};
    uint8_t flags = 0;  // FoamFlag bits
    CGlimraBridge::Bridge* liquid = nullptr;  // not owned
    const iKDTree* glass = nullptr;           // any triangle tree, not owned
    // The glass node's mesh-to-world transforms at frame start and end.
    GlimraUtils::Transform glassTm[2] = {GlimraUtils::Transform(0), GlimraUtils::Transform(0)};

    bool Has(FoamFlag f) const { return (flags & f) != 0; }
};

// Relaxed counters for the statistics line: approximate by nature, but
// free of races.
struct FoamStatistics {
    std::atomic<uint32_t> steps[2] = {0, 0};      // opacity-only, shading calls
    std::atomic<uint32_t> collected[2] = {0, 0};  // particles or points gathered

    void Reset();
    void Count(std::atomic<uint32_t>* pair, bool colour, uint32_t n = 1)
    {
        pair[colour ? 1 : 0].fetch_add(n, std::memory_order_relaxed);
    }
};

// Everything of the foam shader that does not depend on its bridge type:
// the frame's particles and points, their trees, the light caches and the
// operations on them. The bridge it shades for is the object it is part of.
class FoamCore : public SpinLockable {
public:
    using PRT = foam::PRT;
    using PointPRT = foam::PointPRT;
    using LCprt = foam::LCprt;
    using LCpoint = foam::LCpoint;
    using LCPointPool = foam::LCPointPool;
    using Tree = ParticleTree;
    using PointTree = foam::PointTree;

    explicit FoamCore(CGlimraBridge::Bridge& self);
    FoamCore(const FoamCore&) = delete;
    FoamCore& operator=(const FoamCore&) = delete;
    ~FoamCore() override;

    // Releases the frame's trees, arrays, light cache and volume buffers
    // and logs the statistics. Harmless twice.
    virtual void FreeFrameData();
    // Builds the tree of the render mode over the filled arrays and sets
    // up the base for rendering them.
    void BuildTree();
    // Drops particles inside larger ones and shrinks crowded ones; the
    // array is unchanged when progress reports a cancel.
    void OptimizeSizes(GlimraUtils::ProgressCallback* progress);
    // Non-zero when rays from this foam are to ignore other's hits: the
    // liquid with liquid shadows off.
    int IgnoresShadowsOf(const CGlimraBridge::Bridge& other) const;

    // The particles around a surface hit: the one the ray is in before the
    // hit, and the one it is in after it (-1: none). On entry candidate is
    // the particle of the previous hit.
    struct HitState {
        int32_t inside = -1;
        int32_t candidate = -1;
    };
    // The next visible sphere surface of the render mode before the
    // record's interval end: 1 with the hit point, the unit normal and the
    // march position at the hit; 0 when there is none.
    int NextHit(CGlimraBridge::RayData& rd, GlimraUtils::Vector& hit, GlimraUtils::Vector& normal, HitState& state,
                float time) const;
    // The particle whose cell holds p (rest positions), or -1.
    int FindContainingParticle(const GlimraUtils::Vector& p) const;

    // The march step of the surface and point modes: 1 with a segment at
    // the record's march position, 0 when nothing more lies along the ray.
    int MarchFoam(CGlimraBridge::RayData& rd, CGlimraBridge::Illuminator& illum, float time, int first);
    // The march step of the Point mode: gathers the points in spheres of
    // the pixel footprint along the ray.
    int PointShade(CGlimraBridge::RayData& rd, CGlimraBridge::Illuminator& illum, int first);
    class PointTC;
    // The hit triangle of a ray in the glass mesh's space, or -1; code
    // tells an entry (1) from an exit (2).
    static int IntersectGlass(const iKDTree& glass, GlimraUtils::RSRay& ray, float time, int& code);
    // Whether a point in the liquid's grid space lies in its liquid.
    bool IsInsideLiquid(const GlimraUtils::Vector& p, float time) const;
    // The render channels of a hit of rd with filter f, alpha a and light
    // L, then the deriving shader's own.
    void StoreRenderElements(CGlimraBridge::Illuminator& illum, const CGlimraBridge::RayData& rd,
                             const GlimraUtils::Color& f, float a, const GlimraUtils::Color& light) const;
    // The render elements a deriving shader adds for a sample of weight a.
    virtual void WriteOwnRenderElements(CGlimraBridge::Illuminator&, const CGlimraBridge::RayData&, float) const {}

    FoamSettings settings;
    PointTree pointTree;
    Tree tree;
    FoamStatistics stats;
    LCPointPool lcPool;
    iArray<PointPRT> points{0, 4};
    iArray<LCprt> lightCacheIndices{0, 4};
    iArray<PRT> particles{0, 4};
    iArray<GlimraUtils::Vector> pointVelocities{0, 4};  // per point, while channel 113 is rendered
    std::unique_ptr<float[]> fogGrid;

protected:
    // The point-mode camera, filled once per BuildTree by the first ray.
    const CGlimraBridge::CameraInfo& Camera(CGlimraBridge::Illuminator& illum);

    CGlimraBridge::Bridge& bridge;

private:
    struct Wall;
    struct Interface;
    // A surface hit's Fresnel terms: Dot(normal, ray direction), the
    // squared sine of the refracted angle over the relative index, the
    // refracted cosine (0 under total reflection) and the reflectance.
    struct Fresnel {
        float nd = 0.0f;
        float k = 0.0f;
        float s = 0.0f;
        float F = 1.0f;
    };
    // Where a hit reflects: the point, its normal and the mirror direction.
    struct Mirror {
        GlimraUtils::Vector hit;
        GlimraUtils::Vector normal;
        GlimraUtils::Vector direction;
    };
    // What the secondary rays of a hit bring back, and which were traced.
    struct Secondaries {
        GlimraUtils::Color reflected{0, 0, 0};
        GlimraUtils::Color refracted{0, 0, 0};
        bool reflectedRay = false;
        bool refractedRay = false;
    };
    // A surface hit as SurfaceShade found it, and what the ray may do there.
    struct SurfaceHit {
        GlimraUtils::Vector hit;
        GlimraUtils::Vector normal;
        HitState state;
        GlimraUtils::GlimraContext* context;
        uint8_t requests;  // the volume light query's channel requests
        bool colour;       // the ray wants a colour, not only its opacity
        bool restricted = false;  // an indirect ray
        bool secondaries = true;  // may spawn mirror and refracted rays
        int depth = 0;            // the foam's trace depth
    };
    int SurfaceShade(CGlimraBridge::RayData& rd, CGlimraBridge::Illuminator& illum, float time, int first);
    void BeginSurfaceRay(CGlimraBridge::RayData& rd, CGlimraBridge::Illuminator& illum);
    int ShadeHit(CGlimraBridge::RayData& rd, CGlimraBridge::Illuminator& illum, const SurfaceHit& at, Interface& face);
    // Sets the ray's opacity to the reflectance; under total reflection
    // also ends the ray and stops face's refraction.
    Fresnel FresnelAt(CGlimraBridge::RayData& rd, const GlimraUtils::Vector& normal, Interface& face) const;
    Secondaries TraceSecondaries(CGlimraBridge::RayData& rd, GlimraUtils::GlimraContext& context, int depth,
                                 const Mirror& mirror, const Fresnel& fresnel, const Interface& face, float w,
                                 float Q);
    void AddHighlight(GlimraUtils::Color& sum, const GlimraUtils::Color& L, const GlimraUtils::Vector& M,
                      const GlimraUtils::Vector& lightDir, float Q) const;
    // The liquid around a hit decides whether the surface shows: false
    // hides it; entered and n may change for a bubble in the liquid.
    bool LiquidAllows(const GlimraUtils::Vector& hit, float time, const HitState& state, int previous,
                      bool wantsContext, Interface& face) const;
    int FoamDepth(const GlimraUtils::GlimraContext& context) const;
    // A ray that starts inside the glass sees what lies beyond it, past
    // the foam: true with the segment filled.
    bool PassThroughGlass(CGlimraBridge::RayData& rd, GlimraUtils::GlimraContext& context, float time);
    float Footprint(const CGlimraBridge::CameraInfo& camera, const GlimraUtils::Vector& p, bool colour) const;
    // The light at point i through a white filter, from its light-cache
    // entry, made with the point's own samples when missing.
    GlimraUtils::Color PointLight(int i, CGlimraBridge::Illuminator& illum);
    int LitGather(CGlimraBridge::RayData& rd, CGlimraBridge::Illuminator& illum, const PointTC& gather,
                  bool lighting, bool cached, bool deferred);
    int Absorbed(CGlimraBridge::RayData& rd, CGlimraBridge::Illuminator& illum, const GlimraUtils::Vector& c,
                 bool lighting, bool deferred);
    // The light of particle i at its centre through filter f: from its
    // cache when cached, else queried with the particle's own samples.
    GlimraUtils::Color ParticleLight(int i, CGlimraBridge::Illuminator& illum, const GlimraUtils::Color& f,
                                     bool cached, GlimraUtils::Vector& direction);
    GlimraUtils::Color HitLight(const HitState& state, CGlimraBridge::Illuminator& illum,
                                const GlimraUtils::Color& f, bool cached, GlimraUtils::Vector& direction);
    int Traverse(CGlimraBridge::RayData& rd, float time, int& code) const;
    bool InsideAnotherDroplet(const iKDTree::KDNode& leaf, int exited, const GlimraUtils::Vector& p,
                              float time) const;
    bool NearestWall(const CGlimraBridge::RayData& rd, const iKDTree::KDNode& leaf, int cell, int previous,
                     double t0, float time, Wall& wall) const;
    void BuildPointTree();
    void BuildParticleTree();

    CGlimraBridge::CameraInfo camera;
    std::unique_ptr<std::once_flag> cameraOnce = std::make_unique<std::once_flag>();
};

}  // namespace foam

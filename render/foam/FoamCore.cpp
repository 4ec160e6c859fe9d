/*
 * Prepares and releases what the foam shader needs for one frame. The owner fills the settings and
 * the particle or point array, then calls BuildTree, which clears the previous frame's caches,
 * builds the tree of the render mode and passes its box and ready flag to the bridge. Shading
 * threads read these results and share one camera, filled on first use. FreeFrameData logs the
 * counters and empties the trees, arrays and light cache.
 */
#include "render/foam/FoamCore.h"

#include <cstdint>

#include "foundation/Log.h"
#include "render/foam/FoamOptics.h"
#include "render/foam/PointSpacing.h"
#include "render/foam/SizeOptimizer.h"

namespace foam {

namespace {

// The low word of an address, for the log lines that name a shader.
uint32_t AddressWord(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

void FoamStatistics::Reset()
{
    for (int k = 0; k < 2; ++k) {
        steps[k].store(0, std::memory_order_relaxed);
        collected[k].store(0, std::memory_order_relaxed);
    }
}

FoamCore::FoamCore(CGlimraBridge::Bridge& self) : bridge(self)
{
    // The trees refer to the arrays in place, so after an array changes its tree must be built
    // again.
    tree.items = &particles;
    tree.progressSink = &self;
    pointTree.items = &points;
    pointTree.progressSink = &self;
}

// A virtual call from a destructor does not reach a deriving class, so one with frame data of its
// own must free it in its own destructor.
FoamCore::~FoamCore() { FoamCore::FreeFrameData(); }

void FoamCore::FreeFrameData()
{
    LogPrintf("# shader%x stats\n steps:%u/%u collected prt:%u/%u\n", AddressWord(this), stats.steps[0].load(),
              stats.steps[1].load(), stats.collected[0].load(), stats.collected[1].load());
    tree.Clear();
    pointTree.Clear();
    particles.Free();
    points.Free();
    lightCacheIndices.Free();
    bridge.FreeVolume();
    lcPool.Clear();
    fogGrid.reset();
}

int FoamCore::IgnoresShadowsOf(const CGlimraBridge::Bridge& other) const
{
    // Without a liquid the pointer is null and matches no bridge, so the answer is 0.
    return (&other == settings.liquid && bridge.Has(VolumeShader::volumeListOn)) ? 1 : 0;
}

void FoamCore::OptimizeSizes(GlimraUtils::ProgressCallback* progress)
{
    SizeOptimizer::Shared().Optimize(particles, progress, *this);
}

void FoamCore::BuildTree()
{
    // Fog has no tree, and none of the resets below happen in that mode.
    if (settings.mode == RenderMode::Fog)
        return;
    LogPrintf("#build tree %x\n", AddressWord(this));
    lcPool.Clear();
    camera.valid = 0;
    // A once_flag cannot be rearmed, so each build makes a new one. No thread may be in Camera()
    // meanwhile.
    cameraOnce = std::make_unique<std::once_flag>();
    stats.Reset();
    bridge.lightQuery.marchVelocity = 1;
    const GlimraUtils::Transform identity(1);
    bridge.SetTransforms(identity, nullptr);
    if (settings.mode == RenderMode::Point)
        BuildPointTree();
    else
        BuildParticleTree();
    bridge.UpdateBounds();
}

void FoamCore::BuildPointTree()
{
    // The reflectance seen head on, about 0.02 for an index of 1.33.
    settings.pointOpacity = FresnelDielectric(1.0f, settings.refractiveIndex);
    const int n = points.Count();
    if (n == 0) {
        bridge.flags &= ~uint32_t(VolumeShader::volumeReady);
        return;
    }
    pointTree.Build(n, false, true, true);
    const BBox box = pointTree.Root().box;
    bridge.boxMin = box.min;
    bridge.boxMax = box.max;
    const PointSpacing spacing = EstimatePointSpacing(pointTree, n, box);
    settings.flags = spacing.compact ? (settings.flags | kCompactCloud) : (settings.flags & ~kCompactCloud);
    bridge.stepSize = float(spacing.spacing);
    LogPrintf("# point mode spec. n:%d step:%f compact:%d\n", n, spacing.spacing, spacing.compact ? 1 : 0);
    bridge.flags |= VolumeShader::volumeReady | VolumeShader::diffuseOn;
    if (bridge.Has(VolumeShader::lightCacheOn)) {
        const LCprt none{-1};
        // Going through a count of 0 makes all n entries new, so each starts at -1 and none keeps
        // an index into the pool BuildTree has cleared.
        lightCacheIndices.SetCount(0);
        lightCacheIndices.SetCount(n, &none, true);
    }
}

void FoamCore::BuildParticleTree()
{
    const int n = particles.Count();
    tree.Build(n, bridge.Has(VolumeShader::motionBlurOn), true, false);
    // An empty tree has no root to ask, so the box shrinks to the origin.
    const BBox box = n ? tree.Root().box : BBox(GlimraUtils::Vector(0, 0, 0), GlimraUtils::Vector(0, 0, 0));
    bridge.boxMin = box.min;
    bridge.boxMax = box.max;
    if (n)
        bridge.flags |= VolumeShader::volumeReady;
    else
        bridge.flags &= ~uint32_t(VolumeShader::volumeReady);
}

const CGlimraBridge::CameraInfo& FoamCore::Camera(CGlimraBridge::Illuminator& illum)
{
    // The first thread fills the camera while others wait; later illuminators are not asked.
    std::call_once(*cameraOnce, [&] {
        illum.GetCameraInfo(camera);
        camera.valid = 1;
    });
    return camera;
}

}  // namespace foam

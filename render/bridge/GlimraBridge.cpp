/*
 * Manages the storage that render threads reach by their thread index, namely hit caches, BSDF
 * pools and random states, and answers the renderer about the volume's box and interfaces. Render
 * begin makes caches and pools, frame begin clears or enlarges them, geometry registration hands
 * over the generator, and render end frees the caches. Between these events NewBSDF and
 * ReleaseBSDF work on the pool of the calling thread alone, without a lock here. Events must
 * therefore not overlap with render threads at work.
 */
#include "render/bridge/GlimraBridge.h"

#include <algorithm>
#include <new>

#include "foundation/Log.h"
#include "foundation/Random.h"
#include "foundation/Transform.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/ThreadData.h"

using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;

namespace CGlimraBridge {

namespace {

// Elements of a new block of a thread's BSDF pool.
// The no-scatter setting ("noscatter") that disables scattering.
constexpr int32_t kNoScatterDisabled = 1;

}  // namespace

int32_t ThreadIndexOf(const GlimraContext& context)
{
    // The -1 fails the range checks of NewBSDF and ReleaseBSDF, and RandomState answers it with
    // the spare state.
    return context.threadData ? context.threadData->threadIndex : -1;
}

Bridge::Bridge()
{
    // One stream per render thread: streams seeded alike would repeat each
    // other's numbers.
    for (int i = 0; i < kRandomStates; ++i)
        SeedFromIndex(randomStates[i], uint32_t(i));
}

Bridge::~Bridge()
{
    FreeBrdfPools();
    for (HitCacheSet& set : hitCaches)
        set.Free();
}

void Bridge::OnRenderEvent(int32_t event, GlimraUtils::GlimraCore* core)
{
    // A null core counts as zero threads: render begin then leaves no BSDF pools, and NewBSDF
    // returns null.
    const int32_t threads = core ? core->getRenderThreadCount() : 0;
    switch (event) {
    case kRenderBegin:
        AllocateCaches(threads);
        MakeBrdfPools(threads);
        break;
    case kRenderEnd:
        // The BSDF pools stay, so a BSDF given back after this event still finds its pool.
        for (HitCacheSet& set : hitCaches)
            set.Free();
        break;
    case kFrameBegin:
        // Records of the last frame are stale; a thread count that grew
        // since render begin gets caches for the new threads.
        for (HitCacheSet& set : hitCaches) {
            if (!set.Allocated() || set.Count() < threads)
                set.Allocate(threads);
            else
                set.Invalidate();
        }
        // Rebuilding drops the old pools first. A BSDF taken before this must not be released
        // afterwards, since its element belonged to a pool that is gone.
        if (brdfPoolCount < threads)
            MakeBrdfPools(threads);
        break;
    case kGeometryRegistration:
        if (core) {
            GlimraUtils::GeometryRegistry& registry = core->getGeometryRegistry();
            const int32_t first = registry.nextIndex();
            // registerWith hands this index to the ray caster, so it is set before the generator
            // is registered.
            geomGenerator.registrationIndex = registry.nextIndex();
            registry.registerGenerator(first, &geomGenerator, &geomGenerator);
        }
        break;
    default:
        break;
    }
}

void Bridge::AllocateCaches(int32_t threadCount)
{
    for (HitCacheSet& set : hitCaches) {
        // A shortfall is only logged, and the render goes on with the caches that were made.
        const int32_t made = set.Allocate(threadCount);
        if (made < threadCount)
            LogPrintf("CGlimraBridge: %d of %d hit caches could be made\n", made, threadCount);
    }
}

// One pool per render thread, made while no render thread asks for BSDFs.
void Bridge::MakeBrdfPools(int32_t threadCount)
{
    FreeBrdfPools();
    if (threadCount <= 0)
        return;
    brdfPools.reset(new (std::nothrow) WhiteBRDFPool[size_t(threadCount)]);
    if (!brdfPools) {
        LogPrintf("CGlimraBridge: no memory for %d BSDF pools\n", threadCount);
        return;
    }
    // Set last, once the array exists. After a failed allocation the count stays 0 from
    // FreeBrdfPools, and the range checks keep threads off the null array.
    brdfPoolCount = threadCount;
}

void Bridge::FreeBrdfPools()
{
    brdfPools.reset();
    brdfPoolCount = 0;
}

GlimraUtils::BRDFSampler* Bridge::NewBSDF(GlimraContext& context)
{
    const int32_t thread = ThreadIndexOf(context);
    if (thread < 0 || thread >= brdfPoolCount) {
        LogPrintf("CGlimraBridge: no BSDF pool for render thread %d\n", thread);
        return nullptr;
    }
    GlimraUtils::PoolElement<MyWhiteBRDF2>* element = nullptr;
    // An exception from the pool becomes a null element, so both kinds of failure are logged and
    // returned as null and nothing is thrown into the renderer.
    try {
        element = brdfPools[thread].Get();
    } catch (...) {
        element = nullptr;
    }
    if (!element) {
        LogPrintf("[_SequenceBlock] Could not allocate memory\n");
        return nullptr;
    }
    MyWhiteBRDF2& brdf = element->item;
    // The BSDF remembers its pool element so that ReleaseBSDF can return it; the fields below are
    // set anew because elements are reused.
    brdf.element = element;
    brdf.diffuse = GlimraUtils::Color(1, 1, 1);
    brdf.currentShadow = brdf.totalShadow = GlimraUtils::Color(0, 0, 0);
    brdf.scatterWeight = noScatter == kNoScatterDisabled ? 0.0f : 1.0f;
    return &brdf;
}

void Bridge::ReleaseBSDF(GlimraContext& context, GlimraUtils::BRDFSampler* bsdf)
{
    auto* brdf = dynamic_cast<MyWhiteBRDF2*>(bsdf);
    // The pool is chosen by the releasing context, so a BSDF has to be released on the thread that
    // took it.
    const int32_t thread = ThreadIndexOf(context);
    if (!brdf || !brdf->element || thread < 0 || thread >= brdfPoolCount)
        return;
    GlimraUtils::PoolElement<MyWhiteBRDF2>* element = brdf->element;
    // Cleared before the element goes back, so a repeated release stops at the check above until
    // NewBSDF hands the element out again.
    brdf->element = nullptr;
    brdfPools[thread].Release(element);
}

uint32_t& Bridge::RandomState(int32_t threadIndex, uint32_t& spare)
{
    if (threadIndex >= 0 && threadIndex < kRandomStates)
        return randomStates[threadIndex];
    // The spare is seeded again on each such call, and the returned reference lives only as long
    // as the caller's variable.
    SeedFromIndex(spare, uint32_t(threadIndex));
    return spare;
}

void Bridge::UpdateBounds()
{
    GlimraUtils::Transform toWorld;
    GetTransform(0.0f, toWorld, 1);
    for (int corner = 0; corner < 8; ++corner) {
        // Under rotation any corner can become an extreme, so all eight are tried. The bits pick
        // the sides: corner 5 (binary 101) takes the maximum of x and z and the minimum of y.
        const Vector p((corner & 1) ? boxMax.x : boxMin.x, (corner & 2) ? boxMax.y : boxMin.y,
                       (corner & 4) ? boxMax.z : boxMin.z);
        const Vector w = toWorld.PointTransform(p);
        const float c[3] = {w.x, w.y, w.z};
        for (int a = 0; a < 3; ++a) {
            // The first corner overwrites the old box; otherwise the bounds could only grow from
            // one update to the next.
            box[a] = corner == 0 ? c[a] : std::min(box[a], c[a]);
            box[a + 3] = corner == 0 ? c[a] : std::max(box[a + 3], c[a]);
        }
    }
}

void Bridge::getBox(float out[6]) { std::copy(box, box + 6, out); }

void Bridge::splitBox(int32_t axis, float plane, float lower[6], float upper[6])
{
    std::copy(box, box + 6, lower);
    std::copy(box, box + 6, upper);
    // For an axis out of range both halves stay the whole box. Axis 1 would set lower[4] and
    // upper[1] to the plane.
    if (axis < 0 || axis > 2)
        return;
    lower[axis + 3] = plane;
    upper[axis] = plane;
}

void Bridge::ShadeSurface(GlimraContext&) {}

int Bridge::IsShadeable(GlimraContext&) { return 1; }

int Bridge::IgnoresShadowsOf(Bridge&, GlimraContext&) { return 0; }

PluginInterface* Bridge::getInterface(GlimraUtils::InterfaceId id)
{
    // BSDFs are offered only while the volume scatters light.
    if (id == GlimraUtils::InterfaceIds::kBSDF)
        return Has(diffuseOn) ? static_cast<GlimraUtils::BSDFInterface*>(this) : nullptr;
    return PluginBase::getInterface(id);
}

uint64_t Bridge::PixelKey(const GlimraContext& context)
{
    // Bit 63 keeps pixel keys apart from the renderer's 32-bit stamps.
    const uint64_t x = uint32_t(int32_t(context.screenX));
    const uint64_t y = uint32_t(int32_t(context.screenY));
    // The mask keeps the sign bit of a negative y out of bit 63. Pixel (3, 2) gives
    // 0x8000000200000003.
    return (uint64_t(1) << 63) | ((y & 0x7FFFFFFFu) << 32) | x;
}

}  // namespace CGlimraBridge

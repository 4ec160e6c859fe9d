/*
 * Connects the simulator's grid to the host renderer: it samples texture maps at grid points,
 * derives how the grid moves during a frame, and answers the renderer's shading queries.
 * BindRenderer has to come before any texture sampling, since it creates one shading context and
 * one ray time for each render thread. A thread names its index with SetCallingThread and its time
 * with SetRayTime; SampleTexture then picks that context and EvaluateTexture moves the point to
 * world space for the map. Progress calls go to the bound renderer's callback and do nothing
 * without one.
 */
#include "standalone/library/KindralRenderer.h"

#include <algorithm>
#include <cmath>

#include "foundation/ProgressCallback.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "render/bridge/RayRecord.h"
#include "standalone/library/KindralInstance.h"
#include "standalone/library/KindralSimInterface.h"
#include "standalone/objectmodel/KindBases.h"

using GlimraUtils::AColor;

using GlimraUtils::GlimraContext;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace Kindral {

namespace {

// -1 marks a thread that has named no render index; SampleTexture sends such threads through a
// lock.
thread_local int32_t callingThread = -1;

// Below this rotation estimate the estimate itself is the rotation.
constexpr float kLeastRotation = 1e-4f;
// A frame shorter than this has no movement of its own to take out.
constexpr float kLeastFrameDuration = 1e-4f;

// Leaves the part of v at right angles to n, which must have unit length.
Vector WithoutComponent(const Vector& v, const Vector& n) { return v - n * Dot(v, n); }

}  // namespace

// Half the sum of the axis cross products points along the rotation axis, but for rigid axes its
// length is the sine of the angle. It therefore serves as the direction, and the angle is measured
// again below. A turn of 30 degrees gives an estimate of length 0.5, which becomes 0.5236 radians.
GridMotion DeriveGridMotion(const Transform& startInverse, const Transform& endInverse)
{
    const Vector* a = startInverse.matrix.axis;
    const Vector* b = endInverse.matrix.axis;
    GridMotion motion;
    motion.translation = endInverse.offset - startInverse.offset;
    Vector w(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        const float lengthSquared = b[i].LengthSquared();
        // A collapsed axis has no direction to compare and would divide by zero.
        if (lengthSquared > 0.0f)
            w += Cross(a[i], b[i]) / lengthSquared;
    }
    w *= 0.5f;
    const float length = w.Length();
    // For tiny angles sine and angle agree, and normalising so short a vector would mostly amplify
    // rounding.
    if (length >= kLeastRotation) {
        const Vector n = w / length;
        float sine = 0.0f, cosine = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const Vector ai = WithoutComponent(a[i], n), bi = WithoutComponent(b[i], n);
            sine += Dot(n, Cross(ai, bi));
            cosine += Dot(ai, bi);
        }
        // atan2 needs only the ratio of the two sums, so the length of the axes cancels out.
        w = n * std::atan2(sine, cosine);
    }
    motion.axis = w;
    // To first order, each axis changes by the cross product of the rotation vector with it.
    for (int i = 0; i < 3; ++i)
        motion.rotation.axis[i] = Cross(w, a[i]);
    return motion;
}

// Solves v = a * x + b * y for the screen derivatives x and y at time t and returns (a, -b, 0).
// With x = (1, 0, 0), y = (0, 1, 0) and v = (3, 2, 0) the result is (3, -2, 0). A part of v along
// the normal of x and y has no effect.
Vector ProjectVectorToScreen(const GlimraContext& context, double t, const Vector& v)
{
    const Vector* d = context.rayDerivs;
    const float tf = float(t);
    const Vector x = d[0] + d[2] * tf, y = d[1] + d[3] * tf;
    const double n[3] = {double(x.y) * y.z - double(x.z) * y.y, double(x.z) * y.x - double(x.x) * y.z,
                         double(x.x) * y.y - double(x.y) * y.x};
    const Vector nf{float(n[0]), float(n[1]), float(n[2])};
    const double nn = n[0] * nf.x + n[1] * nf.y + n[2] * nf.z;
    // Parallel or zero derivatives span no plane. Written as a negation, the test also catches
    // NaN.
    if (!(nn > 0.0))
        return Vector(0, 0, 0);
    const auto along = [&](const Vector& axis) {
        const Vector c = Cross(v, axis);
        return float((double(c.x) * nf.x + double(c.y) * nf.y + double(c.z) * nf.z) / nn);
    };
    return Vector(along(y), along(x), 0.0f);
}

KindralRenderer::KindralRenderer() = default;

KindralRenderer::~KindralRenderer() { ReleaseContexts(); }

void KindralRenderer::FindClearCells()
{
    // The marks of an earlier channel are never taken for this one.
    clearCellsSearch.Drop();
    ClearCellsInput input;
    // When the search accepts the input, TakeClearCells collects the marks later; otherwise they
    // are made here at once. clearCellsOf names the channel the marks belong to, so it is set only
    // once they exist.
    if (!BeginClearCells(input) || clearCellsSearch.Start(input))
        return;
    if (MarkClearCells(input, clearCells))
        clearCellsOf = input.transparency;
}

void KindralRenderer::TakeClearCells()
{
    if (const float* channel = clearCellsSearch.Finish(clearCells))
        clearCellsOf = channel;
}

void KindralRenderer::BindRenderer(GlimraUtils::GlimraRenderer* r)
{
    // Releasing first makes a second call a clean rebind, and a call with null an unbind.
    ReleaseContexts();
    if (!r)
        return;
    renderer = r;
    GlimraUtils::GlimraCore& core = r->Core();
    // A negative thread count would turn into a huge array size in the cast below.
    contextCount = std::max(core.getRenderThreadCount(), 0);
    contexts = std::make_unique<GlimraContext[]>(size_t(contextCount));
    rayTimes = std::make_unique<double[]>(size_t(contextCount));
    for (int32_t i = 0; i < contextCount; ++i) {
        contexts[i].init(core.getThreadData(i), &core);
        contexts[i].rayTime = 0.0;
        contexts[i].currentObject = &shadeInst;
        // Marks the contexts as point evaluations in space for the textures.
        contexts[i].modeWord = 2;
        rayTimes[i] = 0.0;
    }
}

void KindralRenderer::ReleaseContexts()
{
    contexts.reset();
    rayTimes.reset();
    // With the count at 0, SetRayTime ignores every index, so the freed arrays are not touched.
    contextCount = 0;
    renderer = nullptr;
}

// The index belongs to the thread that makes this call, not to one renderer object, so each render
// thread has to set its own.
void KindralRenderer::SetCallingThread(int32_t index) { callingThread = index; }

int32_t KindralRenderer::CallingThread() { return callingThread; }

void KindralRenderer::SetRayTime(int32_t thread, double time)
{
    if (thread >= 0 && thread < contextCount)
        rayTimes[thread] = time;
}

bool KindralRenderer::SetGridTransforms(const Transform& start, const Transform* end)
{
    // The motion is derived only from accepted transforms; after a refusal the previous gridMotion
    // stays.
    if (!SetTransforms(start, end))
        return false;
    gridMotion = DeriveGridMotion(gridInvTm[0], gridInvTm[1]);
    return true;
}

GlimraUtils::ProgressCallback* KindralRenderer::Progress() const
{
    return renderer ? renderer->SequenceProgress() : nullptr;
}

void KindralRenderer::SetProgressText(const char* caption)
{
    if (GlimraUtils::ProgressCallback* progress = Progress()) {
        progress->Begin();
        progress->SetText(caption);
    }
}

int KindralRenderer::ReportProgress(int done, int total)
{
    GlimraUtils::ProgressCallback* progress = Progress();
    // 0 means carry on, so work without a callback is never aborted.
    if (!progress)
        return 0;
    progress->SetTotal(total);
    progress->SetProgress(done);
    return progress->GetAbort();
}

void KindralRenderer::EndProgress()
{
    if (GlimraUtils::ProgressCallback* progress = Progress())
        progress->End();
}

GlimraUtils::ProgressCallback* KindralRenderer::BeginProgress() { return Progress(); }

bool KindralRenderer::HasMap(int map) const { return map >= 0 && map < kTextureSlots && textures[map] != nullptr; }

// Takes p in cells. The method is const but writes to the thread's context, so two threads must
// not use one index at the same time. thread must be 0 or more, which SampleTexture ensures.
AColor KindralRenderer::EvaluateTexture(int map, const Vector& p, int32_t thread) const
{
    if (!renderer || thread >= contextCount || !HasMap(map))
        return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    const double time = rayTimes[thread];
    Transform cellsToWorld;
    GetTransform(float(time), cellsToWorld, 1);
    const Vector world = cellsToWorld.PointTransform(p);
    GlimraContext& context = contexts[thread];
    context.rayTime = time;
    context.shadingPoint = GlimraUtils::DVector(world.x, world.y, world.z);
    context.rayOrigin = context.shadingPoint;
    // Stepping the counter gives each evaluation its own odd seed: a counter of 0 becomes 1 and
    // gives 3, the next gives 5.
    ++context.dmcCounter;
    context.sampleSeed = context.dmcCounter * 2 + 1;
    const GlimraUtils::AColor c = textures[map]->getTexColor(context);
    return c;
}

// Uses the caller's context as it stands, with no change to its point, time or seed.
AColor KindralRenderer::EvaluateTextureOn(int map, GlimraContext& context) const
{
    return HasMap(map) ? textures[map]->getTexColor(context) : AColor(0.0f, 0.0f, 0.0f, 0.0f);
}

AColor KindralRenderer::SampleTexture(int map, const Vector&, const Vector& p) const
{
    const int32_t calling = CallingThread();
    // Threads without an index share context 0 and take turns on it. The lock is declared outside
    // the test so that it lasts to the end of the method.
    std::unique_lock<std::mutex> outside;
    if (calling < 0)
        outside = std::unique_lock<std::mutex>(outsideSampling);
    const int32_t thread = std::max(calling, 0);
    AColor c = EvaluateTexture(map, p, thread);
    const bool displacementMap = map >= kFirstDisplacementMap && map <= kRenderDisplacementMap;
    if (!displacementMap)
        return c;
    if (axisMode == 1)
        std::swap(c.g, c.b);
    // In solid mode the displacement is turned from world space into cells, as a direction without
    // the grid's offset, and the alpha becomes 1.
    if (Has(solidMode)) {
        const float time = thread < contextCount ? float(rayTimes[thread]) : 0.0f;
        Transform worldToCells;
        GetTransform(time, worldToCells, 0);
        const Vector v = worldToCells.VectorTransform(Vector(c.r, c.g, c.b));
        c = AColor(v.x, v.y, v.z, 1.0f);
    }
    return c;
}

// The frame's velocity channel comes first, then the velocity map, then no motion. A point where
// the channel yields no sample also falls through to the map. velocityMultiplier applies to the
// channel only.
Vector KindralRenderer::GetCellMotion(const Vector& p) const
{
    if (frame && frame->HasChannel(GridChannel::kVelocityX)) {
        float v[3] = {0, 0, 0};
        const float position[3] = {p.x, p.y, p.z};
        if (frame->SampleTrilinear(position, GridChannel::kVelocityX, 3, v) > 0) {
            Vector motion = Vector(v[0], v[1], v[2]) * motionScale;
            if (windFromMovement && frameDuration > kLeastFrameDuration && velocityFromSource)
                motion -= gridMotion.VelocityAt(p);
            return motion * velocityMultiplier;
        }
    }
    if (HasMap(kVelocityMap)) {
        const AColor c = SampleTexture(kVelocityMap, p, p);
        // The map's value is divided by the cells per unit, with 1 in place of 0: a value of 8 at
        // 4 cells per unit gives 2.
        const float scale = cellsPerUnit != 0.0f ? cellsPerUnit : 1.0f;
        return Vector(c.r, c.g, c.b) / scale;
    }
    return Vector(0, 0, 0);
}

bool KindralRenderer::CachedRayShadeFlag(const GlimraContext& context) const
{
    // Solid mode and heat haze set the flag without looking at the cached ray.
    if (Has(solidMode) || Has(heatHazeOn))
        return true;
    CGlimraBridge::RayRecord record;
    const int32_t set = context.hit.setIndex;
    if (set < 0 || set >= kLaneSets || !FetchCachedRayData(set, context, record, context.cacheStamp))
        return false;
    // The mean of the three channels has to exceed the threshold: opacities of 0.2, 0.1 and 0.3
    // average 0.2 and pass a threshold of 0.1.
    const GlimraUtils::Color& opacity = record.march.opacity;
    return (opacity.r + opacity.g + opacity.b) / 3.0f > skipTransparency;
}

void KindralRenderer::CopyCameraData(GlimraUtils::GlimraRenderer& r)
{
    const GlimraUtils::PinholeCamera& view = r.Core().getCamera();
    const GlimraUtils::RenderSettings& settings = r.Settings();
    camera.sceneOrigin = GlimraUtils::DVector(0, 0, 0);
    camera.position = view.position.ToFloat();
    // At least one pixel each way, so an unset image size still gives a usable centre ray.
    const int width = std::max(settings.width, 1), height = std::max(settings.height, 1);
    camera.direction = view.DirectionThrough(0.5 * width, 0.5 * height, width, height);
    // The image's downward step: the ray one row below the centre, less the
    // centre ray, along the image plane.
    Vector below = view.DirectionThrough(0.5 * width, 0.5 * height + 1.0, width, height) - camera.direction;
    const float length = below.Length();
    // If both rays coincide there is no direction to normalise, and straight down along y is used.
    camera.down = length > 0.0f ? below / length : Vector(0, -1, 0);
    camera.width = width;
    camera.height = float(height);
    camera.fieldOfView = view.fieldOfView;
}

void KindralRenderer::ShadeSurface(GlimraContext& context)
{
    if (renderInstance)
        renderInstance->ShadeData().shade(context);
}

PluginInterface* KindralRenderer::getInterface(GlimraUtils::InterfaceId id)
{
    // In solid mode the instance alone answers for the BSDF; without an instance the answer is
    // null and the bridge is not asked.
    if (id == GlimraUtils::InterfaceIds::kBSDF && Has(solidMode))
        return renderInstance ? renderInstance->bsdfSource() : nullptr;
    return Bridge::getInterface(id);
}

int KindralRenderer::IsShadeable(GlimraContext& context)
{
    return simInterface && simInterface->isVisible(context) ? 1 : 0;
}

}  // namespace Kindral
